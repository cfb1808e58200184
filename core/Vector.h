#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

// The engine's vector layer: element-wise primitives on 32-bit floats.
//
// Every loop is compiled twice, for baseline x86-64 and for x86-64-v3 (AVX2), and the program
// picks the faster one when it loads; the transcendental functions run on glibc's vectorised
// maths. Arithmetic gives the same results on both paths (no contraction into fused
// multiply-adds); the transcendental functions may differ in the last bit. Nothing here
// allocates except allocate(), so every primitive is safe on the audio thread.
//
// Conventions:
// - n is a number of elements; n <= 0 does nothing.
// - Out-of-place functions take their sources first and the destination last. The destination
//   may be one of the sources (the same pointer), which makes them work in place.
// - In-place functions take the destination first: add (dst, 0.5f, n) is dst += 0.5.
// - Comparisons are the plain IEEE ones: where a function does not say otherwise, a NaN fails
//   every test and passes through unchanged.
namespace vec
{
    constexpr size_t alignment = 64;

    // CPU feature set-up; safe to call repeatedly (the processor calls it in prepare).
    void initialise();

    //==============================================================================
    // Memory

    // 64-byte aligned, zero-filled storage; release with release().
    void* allocateBytes (size_t bytes);
    void release (void* p) noexcept;

    template <typename T = float>
    T* allocate (size_t n)
    {
        static_assert (std::is_trivial<T>::value, "aligned storage holds plain values only");
        return static_cast<T*> (allocateBytes (n * sizeof (T)));
    }

    // Page-aligned storage that reads as zero but takes memory only where it is written: the
    // operating system hands the pages over zeroed and nothing here writes them. The first
    // touch of each page faults it in, which the audio thread must never take: pages it will
    // use are faulted in beforehand with prefault(). Release with releaseUntouched().
    void* allocateUntouchedBytes (size_t bytes);
    void releaseUntouched (void* p, size_t bytes) noexcept;

    // Faults in the pages that hold [p, p + bytes) for writing, without writing them: another
    // thread may be reading and writing them meanwhile. Off the audio thread.
    void prefault (void* p, size_t bytes) noexcept;

    // As prefault(), and writes each page once too, keeping its contents (an atomic add of
    // zero): where a hypervisor tracks the first write to a page, that costs several
    // microseconds, which are better not left to the audio thread. For memory that no other
    // thread writes meanwhile. Off the audio thread.
    void prefaultAndWrite (void* p, size_t bytes) noexcept;

    // Gives the whole pages within [p, p + bytes) of storage from allocateUntouchedBytes() back:
    // they read as zero again and take memory again only once touched. Off the audio thread,
    // while no other thread uses the range.
    void releasePages (void* p, size_t bytes) noexcept;

    // Reserves room for n elements and writes each of its pages once: a list the audio thread
    // fills later then touches no new page, wherever the heap placed it. Off the audio thread.
    template <typename T>
    void reserveWritten (std::vector<T>& list, size_t n)
    {
        list.reserve (n);
        prefaultAndWrite (list.data(), list.capacity() * sizeof (T));
    }

    struct Releaser
    {
        size_t untouchedBytes = 0;   // the size of storage from allocateUntouchedBytes(), else 0

        void operator() (void* p) const noexcept
        {
            if (untouchedBytes > 0)
                releaseUntouched (p, untouchedBytes);
            else
                release (p);
        }
    };

    // Owning handle for storage from allocate() or allocateUntouchedBytes().
    template <typename T = float>
    using Buffer = std::unique_ptr<T[], Releaser>;

    template <typename T = float>
    Buffer<T> makeBuffer (size_t n) { return Buffer<T> (allocate<T> (n)); }

    // Storage for a capacity that is mostly unused (see allocateUntouchedBytes()).
    template <typename T = float>
    Buffer<T> makeUntouchedBuffer (size_t n)
    {
        static_assert (std::is_trivial<T>::value, "untouched storage holds plain values only");
        const auto bytes = std::max<size_t> (n, 1) * sizeof (T);
        return Buffer<T> (static_cast<T*> (allocateUntouchedBytes (bytes)), Releaser { bytes });
    }

    //==============================================================================
    // Fill, copy and convert

    void fill (float* dst, float value, int n) noexcept;
    void zero (float* dst, int n) noexcept;
    void zero (double* dst, int n) noexcept;
    // The ranges may overlap.
    void copy (const float* src, float* dst, int n) noexcept;
    // Doubles to floats, rounded to nearest.
    void convert (const double* src, float* dst, int n) noexcept;

    // dst[i] = offset + slope * i
    void slope (float* dst, float offset, float slope, int n) noexcept;

    //==============================================================================
    // Arithmetic with a constant

    void add (float* dst, float value, int n) noexcept;
    void add (const float* src, float value, float* dst, int n) noexcept;
    void multiply (float* dst, float value, int n) noexcept;
    void multiply (const float* src, float value, float* dst, int n) noexcept;
    // True division (not a multiplication by the reciprocal).
    void divide (float* dst, float value, int n) noexcept;
    void divide (const float* src, float value, float* dst, int n) noexcept;
    // dst[i] = value / src[i]
    void divide (float value, const float* src, float* dst, int n) noexcept;

    //==============================================================================
    // Element-wise arithmetic

    void add (float* dst, const float* src, int n) noexcept;
    void add (const float* a, const float* b, float* dst, int n) noexcept;
    // dst = a - b
    void subtract (const float* a, const float* b, float* dst, int n) noexcept;
    void multiply (float* dst, const float* src, int n) noexcept;
    void multiply (const float* a, const float* b, float* dst, int n) noexcept;
    // dst = a / b
    void divide (const float* a, const float* b, float* dst, int n) noexcept;
    // dst = min (a, b); a NaN in b gives a.
    void min (const float* a, const float* b, float* dst, int n) noexcept;
    // dst = a * b + c, rounded after the product and after the sum; any array may be dst.
    void multiplyAdd (const float* a, const float* b, const float* c, float* dst, int n) noexcept;
    // dst = a * s + c
    void scaleAdd (const float* a, float s, const float* c, float* dst, int n) noexcept;

    void square (const float* src, float* dst, int n) noexcept;
    void squareRoot (const float* src, float* dst, int n) noexcept;
    void abs (const float* src, float* dst, int n) noexcept;

    //==============================================================================
    // Limits

    // dst = max (dst, level)
    void thresholdBelow (float* dst, float level, int n) noexcept;
    // dst = min (dst, level)
    void thresholdAbove (float* dst, float level, int n) noexcept;
    // dst = clamp (dst, low, high)
    void clamp (float* dst, float low, float high, int n) noexcept;
    // Values below level become value.
    void replaceBelow (float* dst, float level, float value, int n) noexcept;
    // Values above level become value.
    void replaceAbove (float* dst, float level, float value, int n) noexcept;

    // In place: values below level become -height, then values above level + the smallest
    // normal float become +height; values equal to level stay.
    void squareAroundLevel (float level, float height, float* buffer, int n) noexcept;

    // Reductions; NaNs are skipped, and n <= 0 gives 0.
    float findMinimum (const float* src, int n) noexcept;
    float findMaximum (const float* src, int n) noexcept;
    float findMaximumAbsolute (const float* src, int n) noexcept;

    // True when every value of the block is the same: the cheap path for steady settings.
    inline bool isConstant (const float* src, int n) noexcept { return findMinimum (src, n) == findMaximum (src, n); }

    // True when no element is NaN or infinite (n <= 0 gives true).
    bool allFinite (const float* src, int n) noexcept;

    //==============================================================================
    // Transcendental functions: glibc's vectorised maths, a few ulp from the exact result, with
    // NaN and infinity as the C library defines them.

    void exp (const float* src, float* dst, int n) noexcept;
    // Natural logarithm.
    void log (const float* src, float* dst, int n) noexcept;
    void log10 (const float* src, float* dst, int n) noexcept;
    void pow (const float* base, float exponent, float* dst, int n) noexcept;
    void pow (const float* base, const float* exponent, float* dst, int n) noexcept;
    void sin (const float* src, float* dst, int n) noexcept;
    void cos (const float* src, float* dst, int n) noexcept;
    void tanh (const float* src, float* dst, int n) noexcept;
    void atan (const float* src, float* dst, int n) noexcept;

    // x - trunc (x): keeps the sign of x (-1.25 gives -0.25).
    void fraction (const float* src, float* dst, int n) noexcept;
    // Nearest integer, halves away from zero (as std::round).
    void round (const float* src, float* dst, int n) noexcept;

    //==============================================================================
    // Table read

    // out[i] = table at the fractional position positions[i], linearly interpolated:
    // below 0 the first entry, from tableSize - 1 on (or NaN) the last. With k = floor (x) and
    // f = x - k, the value is table[k] (1 - f) + f table[k + 1] with 1 - f and the first product
    // in double precision, the second product in single and the sum in double, rounded to float.
    // An empty table gives zeros.
    void interpolatedRead (const float* positions, const float* table, size_t tableSize, float* out, int n) noexcept;
}

//==============================================================================
// Delay-memory reads and phase ramps, for the effects.
namespace vec
{
    // Where a block of reads stands in a circular memory, and how it reads.
    struct DelayRead
    {
        const float* memory = nullptr; // lastIndex + 1 floats; entries 0..3 repeat wrap .. wrap + 3
        int lastIndex = 0;
        float wrap = 0.0f;             // the circular length
        float head = 0.0f;             // whole-sample position of the first read at no delay
        float scale = 1.0f;            // delays[i] x scale = the delay in samples
        float shortest = 0.0f;         // the delay's limits, in samples
        float longest = 0.0f;
        bool cubic = true;             // four-point Lagrange, else linear
    };

    // dst[i] = the memory read at the delay d = clamp (delays[i] x scale, shortest, longest): from
    // the whole-sample position p = head + i - trunc (d) (plus wrap where that is below 3) and the
    // fraction f = d - trunc (d), the taps t0..t3 at p, p - 1, p - 2, p - 3 (below 0 the first
    // entry, from lastIndex on or NaN the last; each tap plus 0, so -0 reads as +0) give
    // linear: (t1 - t0) f + t0
    // cubic (Lagrange between t1 and t2): t1 + f ((t2 - t1) - c a), c = (1 - f) / 6,
    //        a = f (3 (t1 - t2) + t3 - t0) + 2 t0 - 3 t1 + t3, rounded in that order.
    // Where the whole part of the delay holds (a steady or slowly moving delay) the taps come
    // straight from the memory, elsewhere they are gathered: both give the same values.
    void readDelay (const DelayRead& read, const float* delays, float* dst, int n) noexcept;

    // dst[i] = x - floor (x) with x = (start + step i) + offset in double precision, rounded to
    // float: a phase that wraps into 0..1 whatever the number of turns.
    void phaseRamp (double start, double step, double offset, float* dst, int n) noexcept;
}

//==============================================================================
// Scans for the per-block bookkeeping
namespace vec
{
    // The index of the first of the n values that is not exactly value, or n when all are
    // (a NaN equals nothing, so it ends the scan).
    int findFirstNotEqual (const float* src, float value, int n) noexcept;

    // The index of the first of the n values that equals value (0 and -0 are equal), or n
    // when none does.
    int findFirstEqual (const float* src, float value, int n) noexcept;

    // The index of the first of the n values that is not below value (a NaN is not), or n
    // when all are.
    int findFirstNotBelow (const float* src, float value, int n) noexcept;
}

//==============================================================================
// Helpers for the grain and voice paths.
namespace vec
{
    // dst = std::fmod (dst, divisor), bit for bit, for divisor > 0: values within (-divisor,
    // 2 divisor) take an exact vector path, any other block the library's.
    void fmod (float* dst, float divisor, int n) noexcept;

    // The first index i in [from, n) at which a cyclic phase wraps: phases[i] <= the phase
    // before it (phases[i - 1], or `before` at i = 0), or the phase before it is 0. n if none.
    int findPhaseWrap (const float* phases, float before, int from, int n) noexcept;

    // A Hann window over a cycle: dst = (cos ((phase - 0.5) 2 pi) + 1) / 2, rounded step by
    // step in that order, for phases 0..1.
    void hannWindow (const float* phases, float* dst, int n) noexcept;
}

//==============================================================================
// Helpers for the LFOs.
namespace vec
{
    // dst = sin (phase 2 pi - pi / 2), the product, the sum and the sine each rounded to float
    // in that order: a sine cycle from -1, for phases 0..1.
    void sineOfPhase (const float* phases, float* dst, int n) noexcept;

    // dst[i] = start with step added i times, rounded after every addition as a loop that adds
    // step to a running sum would; returns the sum after n additions.
    float accumulate (float* dst, float start, float step, int n) noexcept;
}

//==============================================================================
// Helpers for modulation: one pass instead of a chain of block operations, with the same
// roundings in the same order. Ranges need low <= high.
namespace vec
{
    // dst = clamp (a * s * b + dst, low, high): as multiply (a, s), multiplyAdd with b and
    // dst, then clamp.
    void addScaledProductClamped (const float* a, float s, const float* b, float low, float high, float* dst,
                                  int n) noexcept;

    // The same sum taken on the straight line from low to high: dst is clamped to low..high,
    // moved to 0..1 (+ -low, * toUnit), the product added, then clamped to 0..1 and moved
    // back (* span, + low) and clamped to low..high.
    void addScaledProductOnLine (const float* a, float s, const float* b, float low, float high, float toUnit,
                                 float span, float* dst, int n) noexcept;
}
