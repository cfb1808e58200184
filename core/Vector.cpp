#include "core/Vector.h"

#include "core/VectorDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

void vec::initialise()
{
    // The clones are chosen by the loader; this only makes sure the CPU model is read before
    // the audio thread first needs it.
    __builtin_cpu_init();
}

//==============================================================================
void* vec::allocateBytes (size_t bytes)
{
    const auto rounded = ((std::max<size_t> (bytes, 1) + alignment - 1) / alignment) * alignment;
    auto* p = std::aligned_alloc (alignment, rounded);

    if (p == nullptr)
        throw std::bad_alloc();

    // One call faults the pages in for far less than a fault per page as the zeroing reaches
    // them.
    if (rounded >= 16384)
        prefault (p, rounded);

    std::memset (p, 0, rounded);
    return p;
}

void vec::release (void* p) noexcept { std::free (p); }

void* vec::allocateUntouchedBytes (size_t bytes)
{
    // A private anonymous mapping is zero-filled page by page on first touch.
    auto* p = mmap (nullptr, std::max<size_t> (bytes, 1), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (p == MAP_FAILED)
        throw std::bad_alloc();

    // Where huge pages are on for every mapping, one touch would make a whole 2 MB resident.
    madvise (p, std::max<size_t> (bytes, 1), MADV_NOHUGEPAGE);
    return p;
}

void vec::releaseUntouched (void* p, size_t bytes) noexcept
{
    if (p != nullptr)
        munmap (p, std::max<size_t> (bytes, 1));
}

namespace
{
    uintptr_t pageSize() noexcept
    {
        static const auto size = (uintptr_t) sysconf (_SC_PAGESIZE);
        return size;
    }

    // Adds zero to one byte of each page, atomically: a write that changes nothing, even
    // beside a writer of the same byte.
    void writeEachPage (uintptr_t p, uintptr_t end) noexcept
    {
        for (auto page = p & ~(pageSize() - 1); page < end; page += pageSize())
            __atomic_fetch_add (reinterpret_cast<char*> (std::max (page, p)), (char) 0, __ATOMIC_RELAXED);
    }

    // The kernel faults the whole range in at once (Linux 5.14 on), far more cheaply than a
    // fault per page.
    bool populate (uintptr_t p, uintptr_t end) noexcept
    {
        const auto first = p & ~(pageSize() - 1);
        return madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE) == 0;
    }
}

void vec::prefault (void* p, size_t bytes) noexcept
{
    if (p == nullptr || bytes == 0)
        return;

    const auto start = (uintptr_t) p, end = start + bytes;

    // Where the kernel can't, each page is written instead.
    if (! populate (start, end))
        writeEachPage (start, end);
}

void vec::prefaultAndWrite (void* p, size_t bytes) noexcept
{
    if (p == nullptr || bytes == 0)
        return;

    const auto start = (uintptr_t) p, end = start + bytes;
    populate (start, end);
    writeEachPage (start, end);
}

void vec::releasePages (void* p, size_t bytes) noexcept
{
    const auto first = ((uintptr_t) p + pageSize() - 1) & ~(pageSize() - 1);
    const auto end = ((uintptr_t) p + bytes) & ~(pageSize() - 1);

    if (p != nullptr && end > first)
        madvise (reinterpret_cast<void*> (first), end - first, MADV_DONTNEED);
}

//==============================================================================
VEC_DISPATCH void vec::fill (float* dst, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = value;
}

void vec::zero (float* dst, int n) noexcept
{
    if (n > 0)
        std::memset (dst, 0, (size_t) n * sizeof (float));
}

void vec::zero (double* dst, int n) noexcept
{
    if (n > 0)
        std::memset (dst, 0, (size_t) n * sizeof (double));
}

void vec::copy (const float* src, float* dst, int n) noexcept
{
    if (n > 0 && src != dst)
        std::memmove (dst, src, (size_t) n * sizeof (float));
}

VEC_DISPATCH void vec::convert (const double* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = (float) src[i];
}

VEC_DISPATCH void vec::slope (float* dst, float offset, float slope, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = offset + slope * (float) i;
}

//==============================================================================
VEC_DISPATCH void vec::add (float* dst, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] += value;
}

VEC_DISPATCH void vec::add (const float* src, float value, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] + value;
}

VEC_DISPATCH void vec::multiply (float* dst, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] *= value;
}

VEC_DISPATCH void vec::multiply (const float* src, float value, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * value;
}

VEC_DISPATCH void vec::divide (float* dst, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] /= value;
}

VEC_DISPATCH void vec::divide (const float* src, float value, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] / value;
}

VEC_DISPATCH void vec::divide (float value, const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = value / src[i];
}

//==============================================================================
VEC_DISPATCH void vec::add (float* dst, const float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] += src[i];
}

VEC_DISPATCH void vec::add (const float* a, const float* b, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] + b[i];
}

VEC_DISPATCH void vec::subtract (const float* a, const float* b, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] - b[i];
}

VEC_DISPATCH void vec::multiply (float* dst, const float* src, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] *= src[i];
}

VEC_DISPATCH void vec::multiply (const float* a, const float* b, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i];
}

VEC_DISPATCH void vec::divide (const float* a, const float* b, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] / b[i];
}

VEC_DISPATCH void vec::min (const float* a, const float* b, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = b[i] < a[i] ? b[i] : a[i];
}

VEC_DISPATCH void vec::multiplyAdd (const float* a, const float* b, const float* c, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * b[i] + c[i];
}

VEC_DISPATCH void vec::scaleAdd (const float* a, float s, const float* c, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = a[i] * s + c[i];
}

VEC_DISPATCH void vec::square (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * src[i];
}

VEC_DISPATCH void vec::squareRoot (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = __builtin_sqrtf (src[i]);
}

VEC_DISPATCH void vec::abs (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = __builtin_fabsf (src[i]);
}

//==============================================================================
VEC_DISPATCH void vec::thresholdBelow (float* dst, float level, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] < level ? level : dst[i];
}

VEC_DISPATCH void vec::thresholdAbove (float* dst, float level, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] > level ? level : dst[i];
}

VEC_DISPATCH void vec::clamp (float* dst, float low, float high, int n) noexcept
{
    if (! (low <= high))
    {
        for (int i = 0; i < n; ++i)
            dst[i] = dst[i] < low ? low : (dst[i] > high ? high : dst[i]);

        return;
    }

    // With low <= high the same as the nested test, NaN kept; written in the operand order of
    // the vector units' max and min, so that each compiles to one instruction.
    for (int i = 0; i < n; ++i)
    {
        const float raised = low > dst[i] ? low : dst[i];
        dst[i] = high < raised ? high : raised;
    }
}

VEC_DISPATCH void vec::replaceBelow (float* dst, float level, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] < level ? value : dst[i];
}

VEC_DISPATCH void vec::replaceAbove (float* dst, float level, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] > level ? value : dst[i];
}

VEC_DISPATCH void vec::squareAroundLevel (float level, float height, float* buffer, int n) noexcept
{
    const float upper = level + std::numeric_limits<float>::min();

    for (int i = 0; i < n; ++i)
    {
        const float below = buffer[i] < level ? -height : buffer[i];
        buffer[i] = below > upper ? height : below;
    }
}

//==============================================================================
// The reductions keep eight running results in one vector: the loops then vectorise without
// reordering rules the compiler may not assume. A NaN fails every comparison and is never taken.
namespace
{
    using Lanes = vec::Float8;
    constexpr int laneCount = (int) (sizeof (Lanes) / sizeof (float));

    enum class Reduction { minimum, maximum, maximumAbsolute };

    template <Reduction kind>
    inline float reduce (const float* src, int n) noexcept
    {
        if (n <= 0)
            return 0.0f;

        constexpr float start = kind == Reduction::minimum ? std::numeric_limits<float>::infinity()
                              : kind == Reduction::maximum ? -std::numeric_limits<float>::infinity()
                                                           : 0.0f;
        const auto better = [] (float x, float best) { return kind == Reduction::minimum ? x < best : x > best; };
        const auto prepare = [] (float x) { return kind == Reduction::maximumAbsolute ? __builtin_fabsf (x) : x; };

        Lanes best = Lanes {} + start;
        int i = 0;

        for (; i + laneCount <= n; i += laneCount)
        {
            Lanes x;
            std::memcpy (&x, src + i, sizeof (x));

            if constexpr (kind == Reduction::maximumAbsolute)
                x = (Lanes) ((__attribute__ ((vector_size (32))) unsigned) x & 0x7fffffffu);

            if constexpr (kind == Reduction::minimum)
                best = x < best ? x : best;
            else
                best = x > best ? x : best;
        }

        float result = start;

        for (int k = 0; k < laneCount; ++k)
            result = better (best[k], result) ? best[k] : result;

        for (; i < n; ++i)
            result = better (prepare (src[i]), result) ? prepare (src[i]) : result;

        return result;
    }
}

VEC_DISPATCH float vec::findMinimum (const float* src, int n) noexcept
{
    return reduce<Reduction::minimum> (src, n);
}

VEC_DISPATCH float vec::findMaximum (const float* src, int n) noexcept
{
    return reduce<Reduction::maximum> (src, n);
}

VEC_DISPATCH float vec::findMaximumAbsolute (const float* src, int n) noexcept
{
    return reduce<Reduction::maximumAbsolute> (src, n);
}

VEC_DISPATCH bool vec::allFinite (const float* src, int n) noexcept
{
    // An all-ones exponent marks NaN and infinity; an integer OR reduction vectorises.
    uint32_t nonFinite = 0;

    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, src + i, sizeof (bits));
        nonFinite |= (uint32_t) ((bits & 0x7f800000u) == 0x7f800000u);
    }

    return nonFinite == 0;
}

//==============================================================================
namespace
{
    // A table read vectorises (as gathers) only when the output is known not to overlap the
    // table or the positions; interpolatedRead passes positions through a local copy, so the
    // caller may still read and write one buffer.
    inline void readChunk (const float* __restrict positions, const float* __restrict table, size_t tableSize,
                           float* __restrict out, int n) noexcept
    {
        const float first = table[0];
        const float lastValue = table[tableSize - 1];
        const float last = (float) (tableSize - 1);
        const int lastPair = (int) (tableSize - 2);

        for (int i = 0; i < n; ++i)
        {
            const float x = positions[i];
            // Positions outside (and NaN) still read a valid pair, so the loop needs no branch.
            const float below = x < last ? x : last;
            const float xi = below > 0.0f ? below : 0.0f;
            const int k = std::min ((int) xi, lastPair);
            const float f = xi - (float) k;
            const float value = (float) ((double) table[k] * (1.0 - (double) f) + (double) (f * table[k + 1]));
            const float outside = x < 0.0f ? first : lastValue;
            out[i] = (x >= 0.0f) & (x < last) ? value : outside;
        }
    }
}

VEC_DISPATCH void vec::interpolatedRead (const float* positions, const float* table, size_t tableSize,
                                         float* out, int n) noexcept
{
    if (n <= 0)
        return;

    if (tableSize < 2)
    {
        fill (out, tableSize == 1 ? table[0] : 0.0f, n);
        return;
    }

    constexpr int chunk = 256;
    float local[chunk];

    for (int i = 0; i < n; i += chunk)
    {
        const int length = std::min (chunk, n - i);
        std::memcpy (local, positions + i, (size_t) length * sizeof (float));
        readChunk (local, table, tableSize, out + i, length);
    }
}

//==============================================================================
// Delay-memory reads and phase ramps
namespace
{
    constexpr int delayChunk = 64;

    // One block of reads from its taps (t0 the newest) and fractions. The consecutive and the
    // gathered reads both end here, so that they give the same values.
    template <bool cubic>
    inline void interpolateTaps (const float* __restrict t0, const float* __restrict t1, const float* __restrict t2,
                                 const float* __restrict t3, const float* __restrict fraction, float* __restrict dst,
                                 int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float f = fraction[i];
            const float x0 = t0[i] + 0.0f;
            const float x1 = t1[i] + 0.0f;

            if constexpr (cubic)
            {
                const float x2 = t2[i] + 0.0f;
                const float x3 = t3[i] + 0.0f;
                float a = (x1 - x2) * 3.0f + (x3 - x0);
                a = a * f;
                a = x0 * 2.0f + a;
                a = x1 * -3.0f + a;
                a = a + x3;
                const float c = (f * -1.0f + 1.0f) / 6.0f;
                a = a * c;
                dst[i] = ((x2 - x1) - a) * f + x1;
            }
            else
            {
                dst[i] = (x1 - x0) * f + x0;
            }
        }
    }

    inline void interpolateTaps (bool cubic, const float* t0, const float* t1, const float* t2, const float* t3,
                                 const float* fraction, float* dst, int n) noexcept
    {
        if (cubic)
            interpolateTaps<true> (t0, t1, t2, t3, fraction, dst, n);
        else
            interpolateTaps<false> (t0, t1, t2, t3, fraction, dst, n);
    }

    // Tap k of every read: the entry at position - k, held inside the memory (NaN reads the
    // last entry). The indices come first, so that their arithmetic vectorises.
    inline void gatherTap (const float* __restrict memory, int lastIndex, const float* __restrict positions, int k,
                           float* __restrict tap, int n) noexcept
    {
        const auto last = (float) lastIndex;
        int32_t index[delayChunk];

        for (int i = 0; i < n; ++i)
        {
            const float x = positions[i] - (float) k;
            index[i] = (int32_t) (x < 0.0f ? 0.0f : (x < last ? x : last));
        }

        for (int i = 0; i < n; ++i)
            tap[i] = memory[index[i]];
    }

    // Reads from..to - 1 straight from the memory when their positions climb by one (known
    // from the ends, for reads with one whole part of the delay); false (and nothing written)
    // when the memory wraps within them or a tap would lie outside it.
    inline bool readConsecutive (const vec::DelayRead& read, const float* position, const float* fraction, float* dst,
                                 int from, int to) noexcept
    {
        const float start = position[from];
        const float end = start + (float) (to - from - 1);

        if (! (position[to - 1] == end && start >= (read.cubic ? 3.0f : 1.0f) && end <= (float) read.lastIndex))
            return false;

        const float* t0 = read.memory + (int) start;
        const float* t1 = t0 - 1;
        interpolateTaps (read.cubic, t0, t1, read.cubic ? t0 - 2 : t1, read.cubic ? t0 - 3 : t1, fraction + from,
                         dst + from, to - from);
        return true;
    }
}

VEC_DISPATCH void vec::readDelay (const DelayRead& read, const float* delays, float* dst, int n) noexcept
{
    const float scale = read.scale;
    const float shortest = read.shortest;
    const float longest = read.longest;
    const float head = read.head;
    const float wrap = read.wrap;
    const auto limited = [=] (float delay) { return delay < shortest ? shortest : (delay > longest ? longest : delay); };

    float fraction[delayChunk];
    float position[delayChunk];
    float taps[4][delayChunk];

    for (int start = 0; start < n; start += delayChunk)
    {
        const int m = std::min (delayChunk, n - start);
        const float* delay = delays + start;
        float* out = dst + start;
        const float firstDelay = delay[0];
        int wrapped = 0;
        int changes = 0;

        for (int i = 0; i < m; ++i)
        {
            changes += delay[i] != firstDelay ? 1 : 0;
            const float d = limited (delay[i] * scale);
            const float f = d - __builtin_truncf (d);
            const float p = (head + 1.0f * (float) (start + i)) - (d - f);
            fraction[i] = f;
            position[i] = p < 3.0f ? p + wrap : p;
            wrapped += p < 3.0f ? 1 : 0;
        }

        // Where the whole part of the delay holds (a steady or slowly moving delay), the
        // positions climb by one and the taps lie side by side in the memory: such runs read
        // straight from it. Reads that skip about (a fast-moving delay) gather their taps.
        // (The steps are found on the delays, not on the positions just stored: reading those
        // one float off would stall on the stores.)
        int steps = 0;
        int firstStep = m;
        int lastStep = 0;

        if (changes > 0)
        {
            for (int i = 1; i < m; ++i)
            {
                const bool step = __builtin_truncf (limited (delay[i] * scale)) != __builtin_truncf (limited (delay[i - 1] * scale));
                const int first = step ? i : m;
                const int last = step ? i : 0;
                steps += step ? 1 : 0;
                firstStep = first < firstStep ? first : firstStep; // (std::min would not vectorise)
                lastStep = last > lastStep ? last : lastStep;
            }
        }

        bool consecutive = false;

        if (steps == 0)
        {
            // One run, except that the first `wrapped` positions came round from the end.
            consecutive = (wrapped == 0 || readConsecutive (read, position, fraction, out, 0, wrapped))
                       && (wrapped == m || readConsecutive (read, position, fraction, out, wrapped, m));
        }
        else if (steps <= 2)
        {
            // Two or three runs, between the steps.
            consecutive = readConsecutive (read, position, fraction, out, 0, firstStep)
                       && (lastStep == firstStep || readConsecutive (read, position, fraction, out, firstStep, lastStep))
                       && readConsecutive (read, position, fraction, out, lastStep, m);
        }

        if (consecutive)
            continue;

        const int tapCount = read.cubic ? 4 : 2;

        for (int k = 0; k < tapCount; ++k)
            gatherTap (read.memory, read.lastIndex, position, k, taps[k], m);

        interpolateTaps (read.cubic, taps[0], taps[1], taps[2], taps[3], fraction, out, m);
    }
}

VEC_DISPATCH void vec::phaseRamp (double start, double step, double offset, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double x = (start + step * (double) i) + offset;
        dst[i] = (float) (x - __builtin_floor (x));
    }
}

//==============================================================================
// Scans for the per-block bookkeeping

namespace
{
    // A group at a time while no value matches (a count of matches, which vectorises), then
    // one by one from the group that holds the first match.
    template <typename Match>
    inline __attribute__ ((always_inline)) int findFirstMatch (const float* src, int n, Match matches) noexcept
    {
        constexpr int group = 32;
        int i = 0;

        for (; i + group <= n; i += group)
        {
            int count = 0;

            for (int k = 0; k < group; ++k)
                count += matches (src[i + k]) ? 1 : 0;

            if (count != 0)
                break;
        }

        for (; i < n; ++i)
            if (matches (src[i]))
                return i;

        return n;
    }
}

VEC_DISPATCH int vec::findFirstNotEqual (const float* src, float value, int n) noexcept
{
    return findFirstMatch (src, n, [value] (float x) { return x != value; });
}

VEC_DISPATCH int vec::findFirstEqual (const float* src, float value, int n) noexcept
{
    return findFirstMatch (src, n, [value] (float x) { return x == value; });
}

VEC_DISPATCH int vec::findFirstNotBelow (const float* src, float value, int n) noexcept
{
    return findFirstMatch (src, n, [value] (float x) { return ! (x < value); });
}

//==============================================================================
// Helpers for the grain and voice paths

VEC_DISPATCH void vec::fmod (float* dst, float divisor, int n) noexcept
{
    int inRange = 1;

    for (int i = 0; i < n; ++i)
        inRange &= (dst[i] > -divisor) & (dst[i] < 2.0f * divisor);

    if (inRange == 0)
    {
        for (int i = 0; i < n; ++i)
            dst[i] = std::fmod (dst[i], divisor);

        return;
    }

    // Below the divisor fmod returns the value itself; from divisor to twice it, value - divisor,
    // which is exact (the operands are within a factor of two of each other).
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] >= divisor ? dst[i] - divisor : dst[i];
}

VEC_DISPATCH int vec::findPhaseWrap (const float* phases, float before, int from, int n) noexcept
{
    int i = std::max (from, 0);

    if (i == 0 && n > 0)
    {
        if (phases[0] <= before || before == 0.0f)
            return 0;

        i = 1;
    }

    // Eight samples at a time up to the group holding the wrap, then sample by sample.
    const Float8 zero {};

    for (; i + 8 <= n; i += 8)
    {
        Float8 now, previous;
        std::memcpy (&now, phases + i, sizeof (Float8));
        std::memcpy (&previous, phases + i - 1, sizeof (Float8));
        const auto wraps = (now <= previous) | (previous == zero);

        uint64_t lanes[4];
        std::memcpy (lanes, &wraps, sizeof (lanes));

        if ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0)
            break;
    }

    for (; i < n; ++i)
        if (phases[i] <= phases[i - 1] || phases[i - 1] == 0.0f)
            return i;

    return n;
}

//==============================================================================
// Helpers for the LFOs.
float vec::accumulate (float* dst, float start, float step, int n) noexcept
{
    // Between two powers of two every sum lies on one grid (its ulp), and adding step moves a
    // sum by step rounded to that grid, the same amount each time: up to the next power of two
    // the sums are the ramp sum + j d, exact in float arithmetic, filled as a slope. The
    // addition that crosses a power of two runs as the loop's, as does every case outside the
    // rule: a sum that is negative, zero or below the normal range, a step that is not
    // positive, or a step that lies halfway between two grid points (its rounding then depends
    // on the sum).
    const bool ramps = step > 0.0f && step <= std::numeric_limits<float>::max();
    float sum = start;
    int i = 0;

    while (i < n)
    {
        int count = 0;

        if (ramps && sum >= std::numeric_limits<float>::min() && sum <= std::numeric_limits<float>::max())
        {
            int exponent = 0;
            std::frexp (sum, &exponent); // sum in [2^(exponent - 1), 2^exponent)
            const double perUnit = std::ldexp (1.0, 24 - exponent); // grid units per 1
            const double stepUnits = (double) step * perUnit;
            const double whole = std::floor (stepUnits);

            if (stepUnits < 0x1p23 && stepUnits - whole != 0.5)
            {
                const auto moveUnits = (int64_t) whole + (stepUnits - whole > 0.5 ? 1 : 0);
                const auto roomUnits = (int64_t) 0x1000000 - (int64_t) ((double) sum * perUnit);
                count = moveUnits == 0 ? n - i
                                       : (int) std::min ((int64_t) (n - i), (roomUnits + moveUnits - 1) / moveUnits);
                slope (dst + i, sum, (float) ((double) moveUnits / perUnit), count);
                sum = dst[i + count - 1] + step;
                i += count;
            }
        }

        if (count == 0)
        {
            dst[i++] = sum;
            sum += step;
        }
    }

    return sum;
}

//==============================================================================
// Helpers for modulation.
namespace
{
    // vec::clamp's result for low <= high (NaN passes), written as a min then a max so that it
    // compiles to two instructions instead of compares and blends.
    inline float clampValue (float x, float low, float high) noexcept
    {
        const float below = high < x ? high : x;
        return low > below ? low : below;
    }
}

VEC_DISPATCH void vec::addScaledProductClamped (const float* a, float s, const float* b, float low, float high,
                                                float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = clampValue (a[i] * s * b[i] + dst[i], low, high);
}

VEC_DISPATCH void vec::addScaledProductOnLine (const float* a, float s, const float* b, float low, float high,
                                               float toUnit, float span, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float unit = (clampValue (dst[i], low, high) + -low) * toUnit;
        const float sum = a[i] * s * b[i] + unit;
        dst[i] = clampValue (clampValue (sum, 0.0f, 1.0f) * span + low, low, high);
    }
}
