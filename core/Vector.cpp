#include "core/Vector.h"

#include "core/VectorDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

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

    std::memset (p, 0, rounded);
    return p;
}

void vec::release (void* p) noexcept { std::free (p); }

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
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] < low ? low : (dst[i] > high ? high : dst[i]);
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
