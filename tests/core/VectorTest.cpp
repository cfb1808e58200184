/*
 * Checks the vec float-array primitives against plain scalar loops and the C library. It covers
 * element-wise maths, in-place and aliased forms, fills, conversion, special values, ulp accuracy,
 * rounding, clamps and thresholds, reductions, finiteness checks, interpolated table reads,
 * allocation and page residency, fmod, phase-wrap search, running sums and the fused modulation
 * helpers. Arena supplies aligned storage padded with guard values, so any write past n is caught.
 * randomValues gives seeded, repeatable inputs, and close chooses between a relative tolerance and
 * exact equality. Most checks compare exact values or raw bits, so a change in a primitive's
 * rounding order fails a test.
 */
#include "core/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/PageFaults.h"

#include <gtest/gtest.h>

namespace
{
    // Used as inputs and expected results; NaN can only be checked with isnan, because EXPECT_EQ
    // on NaN always fails.
    constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    // Lengths around the vector widths, and offsets that break 64-byte alignment.
    const int lengths[] = { 0, 1, 7, 8, 9, 31, 4096 };
    // One float is 4 bytes, so offsets 1 and 3 move the start 4 and 12 bytes past an aligned base.
    // Offset 0 keeps the aligned case.
    const int offsets[] = { 0, 1, 3 };

    // Aligned storage with guard values after the used range.
    struct Arena
    {
        // Allocates count + 64 floats and fills every slot with guard, which replaces makeBuffer's
        // zeroing. For example, Arena (8 + 3) holds 75 floats: 3 leading, 8 used and 64 trailing
        // guards.
        explicit Arena (int count) : buffer (vec::makeBuffer<float> ((size_t) count + 64)), size (count + 64)
        {
            std::fill (buffer.get(), buffer.get() + size, guard);
        }

        // Returns a pointer offset floats into the buffer, with no bounds check; callers keep
        // offset + n within size.
        float* at (int offset) { return buffer.get() + offset; }

        vec::Buffer<float> buffer;
        int size;
        // Compared with exact equality after each call, so any value other than this one in the
        // guard area counts as a write past n.
        static constexpr float guard = 12345.0f;
    };

    // The same seed always gives the same engine sequence. std::uniform_real_distribution is
    // implementation-defined, so values are repeatable on one standard library. n = 0 gives an
    // empty vector.
    std::vector<float> randomValues (int n, float low, float high, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> distribution (low, high);
        std::vector<float> values ((size_t) n);

        for (auto& v : values)
            v = distribution (random);

        return values;
    }

    using Unary = std::function<void (const float*, float*, int)>;
    using Binary = std::function<void (const float*, const float*, float*, int)>;

    // One element-wise primitive with its scalar reference. Inputs are drawn from [low, high),
    // chosen so every input lies in the reference's domain.
    struct UnaryCase
    {
        std::string name;
        Unary function;
        std::function<float (float)> reference;
        float low, high;
        float relativeTolerance; // 0: bit-exact
    };

    // Has no tolerance field; the binary test picks the tolerance from the case name.
    struct BinaryCase
    {
        std::string name;
        Binary function;
        std::function<float (float, float)> reference;
        float low, high;
    };

    // NaN must meet NaN. An infinite expectation needs exact equality, because inf - inf is NaN
    // and the tolerance test would always fail. Otherwise the error bound is relative above
    // magnitude 1 and absolute below it. For example, at tolerance 1e-6, expected 100 allows 1e-4
    // and expected 0.5 allows 1e-6.
    bool close (float actual, float expected, float relativeTolerance)
    {
        if (std::isnan (expected))
            return std::isnan (actual);

        if (relativeTolerance == 0.0f || std::isinf (expected))
            return actual == expected;

        return std::abs (actual - expected) <= relativeTolerance * std::max (1.0f, std::abs (expected));
    }
}

// Every element-wise primitive against a scalar loop, out of place and in place, at lengths
// around the vector widths and from unaligned starts; nothing past n is written.
TEST (Vector, UnaryPrimitivesMatchScalarReferences)
{
    // Ranges keep inputs valid: squareRoot and pow start at 0, log at 1e-6, and the
    // constant-over-vector case at 0.5, away from division by zero. A tolerance of 0 means the
    // vector code must round each element exactly as the scalar expression does.
    const std::vector<UnaryCase> cases {
        { "square", vec::square, [] (float x) { return x * x; }, -100.0f, 100.0f, 0.0f },
        { "squareRoot", vec::squareRoot, [] (float x) { return std::sqrt (x); }, 0.0f, 1000.0f, 0.0f },
        { "abs", vec::abs, [] (float x) { return std::abs (x); }, -100.0f, 100.0f, 0.0f },
        { "multiply by constant", [] (const float* s, float* d, int n) { vec::multiply (s, 3.0f, d, n); }, [] (float x) { return x * 3.0f; }, -10.0f, 10.0f, 0.0f },
        { "add constant", [] (const float* s, float* d, int n) { vec::add (s, 0.25f, d, n); }, [] (float x) { return x + 0.25f; }, -10.0f, 10.0f, 0.0f },
        { "divide by constant", [] (const float* s, float* d, int n) { vec::divide (s, 3.0f, d, n); }, [] (float x) { return x / 3.0f; }, -10.0f, 10.0f, 0.0f },
        { "constant over vector", [] (const float* s, float* d, int n) { vec::divide (7.0f, s, d, n); }, [] (float x) { return 7.0f / x; }, 0.5f, 10.0f, 0.0f },
        { "exp", vec::exp, [] (float x) { return std::exp (x); }, -80.0f, 80.0f, 1.0e-6f },
        { "log", vec::log, [] (float x) { return std::log (x); }, 1.0e-6f, 1.0e6f, 1.0e-6f },
        { "log10", vec::log10, [] (float x) { return std::log10 (x); }, 1.0e-6f, 1.0e6f, 1.0e-6f },
        { "sin", vec::sin, [] (float x) { return std::sin (x); }, -100.0f, 100.0f, 1.0e-6f },
        { "cos", vec::cos, [] (float x) { return std::cos (x); }, -100.0f, 100.0f, 1.0e-6f },
        { "tanh", vec::tanh, [] (float x) { return std::tanh (x); }, -20.0f, 20.0f, 1.0e-6f },
        { "atan", vec::atan, [] (float x) { return std::atan (x); }, -1000.0f, 1000.0f, 1.0e-6f },
        { "pow 1.5", [] (const float* s, float* d, int n) { vec::pow (s, 1.5f, d, n); }, [] (float x) { return std::pow (x, 1.5f); }, 0.0f, 100.0f, 1.0e-6f },
        { "fraction", vec::fraction, [] (float x) { return x - std::trunc (x); }, -1000.0f, 1000.0f, 0.0f },
        { "round", vec::round, [] (float x) { return std::round (x); }, -1000.0f, 1000.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        for (const int n : lengths)
        {
            for (const int offset : offsets)
            {
                // The seed depends only on n, so every offset for one n sees identical inputs.
                const auto input = randomValues (n, c.low, c.high, (unsigned) n + 17u);
                // Sized to n + offset so the 64 guard slots begin right after the last element
                // used.
                Arena src (n + offset), dst (n + offset);
                std::copy (input.begin(), input.end(), src.at (offset));

                c.function (src.at (offset), dst.at (offset), n);

                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (close (dst.at (offset)[i], c.reference (input[(size_t) i]), c.relativeTolerance))
                        << c.name << " n " << n << " offset " << offset << " x " << input[(size_t) i]
                        << " got " << dst.at (offset)[i] << " expected " << c.reference (input[(size_t) i]);

                // Scans from n + offset to the end of the arena, covering all 64 trailing guards.
                for (int i = n + offset; i < dst.size; ++i)
                    ASSERT_EQ (dst.buffer[(size_t) i], Arena::guard) << c.name << " wrote past n " << n;

                // In place: the destination is the source.
                c.function (src.at (offset), src.at (offset), n);

                // Exact equality with the out-of-place result from the same input: reading and
                // writing the same array must not change any element's rounding.
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (src.at (offset)[i], dst.at (offset)[i]) << c.name << " in place, n " << n;
            }
        }
    }
}

TEST (Vector, BinaryPrimitivesMatchScalarReferences)
{
    // divide and pow draw from 0.5 upward, so there is no zero divisor and no negative base. Every
    // case except pow is compared bit-exactly.
    const std::vector<BinaryCase> cases {
        { "add", [] (const float* a, const float* b, float* d, int n) { vec::add (a, b, d, n); }, std::plus<float>(), -10.0f, 10.0f },
        { "subtract", vec::subtract, std::minus<float>(), -10.0f, 10.0f },
        { "multiply", [] (const float* a, const float* b, float* d, int n) { vec::multiply (a, b, d, n); }, std::multiplies<float>(), -10.0f, 10.0f },
        { "divide", [] (const float* a, const float* b, float* d, int n) { vec::divide (a, b, d, n); }, std::divides<float>(), 0.5f, 10.0f },
        { "min", vec::min, [] (float a, float b) { return std::min (a, b); }, -10.0f, 10.0f },
        { "pow", [] (const float* a, const float* b, float* d, int n) { vec::pow (a, b, d, n); }, [] (float a, float b) { return std::pow (a, b); }, 0.5f, 4.0f },
        { "scaleAdd", [] (const float* a, const float* c, float* d, int n) { vec::scaleAdd (a, -1.5f, c, d, n); }, [] (float a, float c) { return a * -1.5f + c; }, -10.0f, 10.0f },
    };

    for (const auto& c : cases)
    {
        for (const int n : lengths)
        {
            // Fixed seeds that do not depend on n. The sources stay in std::vector, and only the
            // destination is placed off alignment.
            const auto a = randomValues (n, c.low, c.high, 1u);
            const auto b = randomValues (n, c.low, c.high, 2u);
            // The output starts one float into the arena, so it is never aligned. The check at 164
            // looks only at the slot right after it.
            Arena dst (n + 1);
            c.function (a.data(), b.data(), dst.at (1), n);

            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (close (dst.at (1)[i], c.reference (a[(size_t) i], b[(size_t) i]), c.name == "pow" ? 1.0e-6f : 0.0f))
                    << c.name << " n " << n << " at " << i;

            EXPECT_EQ (dst.at (1)[n], Arena::guard) << c.name;

            // Either source may be the destination.
            auto first = a, second = b;
            // first now holds f(a, b), written over its own a-side input.
            c.function (first.data(), second.data(), first.data(), n);
            // Uses the untouched a with second as both the b-side source and the destination, so
            // second also ends as f(a, b).
            c.function (a.data(), second.data(), second.data(), n);

            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (first[(size_t) i], dst.at (1)[i]) << c.name;
                ASSERT_EQ (second[(size_t) i], dst.at (1)[i]) << c.name;
            }
        }
    }
}

// Tests the overloads that read and write one array. The fill, slope and zero checks also cover n
// = 0.
TEST (Vector, InPlaceAndFillForms)
{
    for (const int n : lengths)
    {
        auto x = randomValues (n, -5.0f, 5.0f, 3u);
        const auto y = randomValues (n, -5.0f, 5.0f, 4u);
        const auto original = x;

        vec::add (x.data(), 2.0f, n);
        vec::multiply (x.data(), -3.0f, n);
        vec::divide (x.data(), 7.0f, n);
        vec::add (x.data(), y.data(), n);
        vec::multiply (x.data(), y.data(), n);

        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            // The reference applies the same five operations in the same order, each rounded to
            // float, so each in-place call must behave as one float operation per element.
            ASSERT_EQ (x[k], ((original[k] + 2.0f) * -3.0f / 7.0f + y[k]) * y[k]);
        }

        Arena a (n + 3);
        vec::fill (a.at (3), -0.5f, n);
        // Writes start + step * i over the first min(n, 4) elements: 1, 1.25, 1.5, 1.75. For n = 1
        // it writes only 1; for n = 0 it writes nothing, and the rest keeps the -0.5 fill.
        vec::slope (a.at (3) + 0, 1.0f, 0.25f, std::min (n, 4));

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (a.at (3)[i], i < 4 ? 1.0f + 0.25f * (float) i : -0.5f);

        EXPECT_EQ (a.at (3)[n], Arena::guard);
        vec::zero (a.at (3), n);
        EXPECT_EQ (std::count (a.at (3), a.at (3) + n, 0.0f), n);

        // A sentinel 1.0 at index n checks that the double overload of zero clears exactly n
        // elements.
        std::vector<double> d ((size_t) n + 1, 1.0);
        vec::zero (d.data(), n);
        EXPECT_EQ (d[(size_t) n], 1.0);
    }
}

// The destination may be any of the three inputs or a separate array. 37 elements leaves a
// remainder after any power-of-two vector width.
TEST (Vector, MultiplyAddAllowsAnyArrayAsDestination)
{
    const auto a = randomValues (37, -2.0f, 2.0f, 5u);
    const auto b = randomValues (37, -2.0f, 2.0f, 6u);
    const auto c = randomValues (37, -2.0f, 2.0f, 7u);

    for (int destination = 0; destination < 4; ++destination)
    {
        // Fresh copies each pass, because the previous pass overwrote one of them.
        auto x = a, y = b, z = c;
        std::vector<float> out (37);
        float* dst[] = { x.data(), y.data(), z.data(), out.data() };
        vec::multiplyAdd (x.data(), y.data(), z.data(), dst[destination], 37);

        // Exact equality with a * b + c from the untouched originals: the result must not depend
        // on which input is overwritten.
        for (size_t i = 0; i < 37; ++i)
            ASSERT_EQ (dst[destination][i], a[i] * b[i] + c[i]) << "destination " << destination;
    }
}

TEST (Vector, ConvertsDoublesAndCopiesOverlappingRanges)
{
    // 2.5e-40 is below the smallest normal float, so the conversion must match the cast for a
    // subnormal result as well.
    const std::vector<double> d { 0.1, -1.0e10, 1.0 / 3.0, 2.5e-40, 1.0e300 };
    std::vector<float> f (d.size());
    vec::convert (d.data(), f.data(), (int) d.size());

    for (size_t i = 0; i < d.size(); ++i)
        EXPECT_EQ (f[i], (float) d[i]);

    std::vector<float> v { 1, 2, 3, 4, 5, 6 };
    // Source and destination overlap, with the destination one element ahead. The expected {1, 1,
    // 2, 3, 4, 5} is a move of the old values. A forward element-by-element copy would instead
    // spread the first value into every slot.
    vec::copy (v.data(), v.data() + 1, 5);
    EXPECT_EQ (v, (std::vector<float> { 1, 1, 2, 3, 4, 5 }));
}

// The transcendental functions on special values, as callers expect from the C library.
TEST (Vector, SpecialValues)
{
    // Indices: 0 is +0, 1 is -0, 2 is +inf, 3 is -inf, 4 is NaN, 5 is a subnormal, 6 is 100 and 7
    // is -100.
    const std::vector<float> x { 0.0f, -0.0f, inf, -inf, notANumber, 1.0e-40f, 100.0f, -100.0f };
    std::vector<float> y (x.size());

    vec::exp (x.data(), y.data(), (int) x.size());
    EXPECT_EQ (y[0], 1.0f); // a gain of 0 dB stays exactly unity
    // exp(100) at index 6 is above the float range, so it must overflow to inf; exp(-inf) at index
    // 3 must be exactly 0.
    EXPECT_EQ (y[2], inf);
    EXPECT_EQ (y[3], 0.0f);
    EXPECT_TRUE (std::isnan (y[4]));
    EXPECT_EQ (y[6], inf);

    // log(0) is -inf; log of -inf (index 3) must be NaN, not a finite value.
    vec::log (x.data(), y.data(), (int) x.size());
    EXPECT_EQ (y[0], -inf);
    EXPECT_EQ (y[2], inf);
    EXPECT_TRUE (std::isnan (y[3]));
    EXPECT_TRUE (std::isnan (y[4]));

    // tanh(100) is within rounding of 1, so it must read exactly 1, like the infinities.
    vec::tanh (x.data(), y.data(), (int) x.size());
    EXPECT_EQ (y[2], 1.0f);
    EXPECT_EQ (y[3], -1.0f);
    EXPECT_EQ (y[6], 1.0f);
    EXPECT_TRUE (std::isnan (y[4]));

    vec::sin (x.data(), y.data(), (int) x.size());
    EXPECT_EQ (y[0], 0.0f);
    EXPECT_TRUE (std::isnan (y[2]));

    vec::squareRoot (x.data(), y.data(), (int) x.size());
    EXPECT_EQ (y[2], inf);
    EXPECT_TRUE (std::isnan (y[3]));
}

// sin, cos and tanh over their whole useful range, from denormal-sized arguments up: within
// a couple of ulps of the exact values where those are not tiny, and within about one ulp of
// full scale where they are (near the zeros of sin and cos).
TEST (Vector, SineCosineAndTanhStayWithinAFewUlps)
{
    // frexp writes |y| as m * 2^e with m in [0.5, 1). A float carries 24 significant bits, so its
    // ulp there is 2^(e - 24). For example, 0.75 gives e = 0 and an ulp of 2^-24, about 5.96e-8.
    // The 1e-38 floor stops a zero input from giving a meaningless exponent.
    const auto ulpOf = [] (double y)
    {
        int exponent = 0;
        std::frexp (std::max (std::abs (y), 1.0e-38), &exponent);
        return std::ldexp (1.0, exponent - 24);
    };

    struct Case
    {
        const char* name;
        // The pointer type is noexcept, so the listed vec functions must be declared noexcept to
        // convert to it.
        void (*function) (const float*, float*, int) noexcept;
        double (*exact) (double);
        double highest, ulps;
    };

    const Case cases[] = {
        { "tanh", vec::tanh, [] (double x) { return std::tanh (x); }, 30.0, 2.5 },
        { "sin", vec::sin, [] (double x) { return std::sin (x); }, 1.0e6, 2.0 },
        { "cos", vec::cos, [] (double x) { return std::cos (x); }, 1.0e6, 2.0 },
    };

    for (const auto& c : cases)
    {
        std::vector<float> x;

        // A geometric sweep with ratio 1.002 and both signs. For sin and cos, up to 1e6, this
        // gives about 83,000 inputs.
        for (double v = 1.0e-30; v < c.highest; v *= 1.002)
            for (const double sign : { 1.0, -1.0 })
                x.push_back ((float) (sign * v));

        // A dense linear sweep that puts many points near the zeros of sin and cos, where the
        // absolute bound applies.
        for (double v = 0.0; v < 50.0; v += 0.0013)
            x.push_back ((float) v);

        std::vector<float> y (x.size());

        // Calls are made in chunks of 1000, so each call has a vector body and usually a tail; the
        // last chunk is shorter.
        for (size_t i = 0; i < x.size(); i += 1000)
            c.function (x.data() + i, y.data() + i, (int) std::min<size_t> (1000, x.size() - i));

        for (size_t i = 0; i < x.size(); ++i)
        {
            const double exact = c.exact ((double) x[i]);
            const double error = std::abs ((double) y[i] - exact);
            // Above 1e-3 the bound is ulps times the ulp of the exact value: for example, 0.5 with
            // 2 ulps allows about 1.19e-7. Below 1e-3 it is a fixed 1.2e-7, close to the float ulp
            // at 1 (2^-23).
            const double allowed = std::abs (exact) > 1.0e-3 ? c.ulps * ulpOf (exact) : 1.2e-7;
            ASSERT_LE (error, allowed) << c.name << " (" << x[i] << ") = " << y[i] << ", exactly " << exact;
        }
    }

    // Signed zeros keep their sign.
    const std::vector<float> zeros { 0.0f, -0.0f };
    std::vector<float> out (2);

    // The braced list deduces a list of plain function pointers, so one loop checks both
    // functions.
    for (auto* function : { vec::sin, vec::tanh })
    {
        function (zeros.data(), out.data(), 2);
        EXPECT_FALSE (std::signbit (out[0]));
        EXPECT_TRUE (std::signbit (out[1]));
    }
}

TEST (Vector, RoundsHalvesAwayFromZeroLikeStdRound)
{
    std::vector<float> x;

    // Quarter steps are exact in float, so every x.5 half from -63.5 to 63.5 is tested.
    for (float v = -64.0f; v <= 64.0f; v += 0.25f)
        x.push_back (v);

    // 0.49999997 is the float just below 0.5: adding 0.5 to it in float gives 1.0, but std::round
    // gives 0. From 8388608 (2^23) upward every float is an integer; 8388607.5 is the last value
    // with a half.
    for (const float v : { 0.49999997f, -0.49999997f, 0.5f, -0.5f, 2.4999998f, 8388607.5f, 8388608.0f,
                           16777215.0f, 1.0e20f, -1.0e20f, 1.0e-30f, -0.0f, inf, -inf })
        x.push_back (v);

    std::vector<float> y (x.size());
    vec::round (x.data(), y.data(), (int) x.size());

    for (size_t i = 0; i < x.size(); ++i)
    {
        EXPECT_EQ (y[i], std::round (x[i])) << x[i];
        // x = -0.25 rounds to -0, and -0 == +0 passes EXPECT_EQ, so the sign is checked on its
        // own.
        EXPECT_EQ (std::signbit (y[i]), std::signbit (std::round (x[i]))) << x[i];
    }

    const float n = notANumber;
    float r;
    vec::round (&n, &r, 1);
    EXPECT_TRUE (std::isnan (r));
}

TEST (Vector, FractionKeepsTheSign)
{
    const std::vector<float> x { 1.25f, -1.25f, 0.0f, 3.0f, -0.75f, 1.0e9f };
    std::vector<float> y (x.size());
    vec::fraction (x.data(), y.data(), (int) x.size());
    // 1e9 is an integer in float, so its fraction is 0. -1.25 keeps its sign and gives -0.25.
    EXPECT_EQ (y, (std::vector<float> { 0.25f, -0.25f, 0.0f, 0.0f, -0.75f, 0.0f }));
}

TEST (Vector, LimitsKeepNaNAndReplaceByComparison)
{
    std::vector<float> x { -2.0f, -0.5f, 0.0f, 0.5f, 2.0f, notANumber };

    auto clamped = x;
    vec::clamp (clamped.data(), -1.0f, 1.0f, (int) x.size());
    // The NaN element is left out of the vector comparison and checked with isnan instead.
    EXPECT_EQ (std::vector<float> (clamped.begin(), clamped.end() - 1), (std::vector<float> { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f }));
    EXPECT_TRUE (std::isnan (clamped.back()));

    // Vector bodies and tails alike, signed zeros and an inverted range: the bits of the
    // plain nested test.
    const auto bits = [] (float v) { uint32_t b; std::memcpy (&b, &v, sizeof (b)); return b; };

    // In the range (-0, +0), -0 < 0 is false, so which zero is kept depends on the comparison. In
    // the inverted range (1, -1), 0.37 becomes 1 (below low) and 2 becomes -1 (not below low,
    // above high).
    for (const auto& [low, high] : { std::pair { 0.0f, 1.0f }, std::pair { -0.0f, 0.0f }, std::pair { 1.0f, -1.0f } })
        for (int n : { 1, 8, 13, 40 })
        {
            std::vector<float> values ((size_t) n);

            for (int i = 0; i < n; ++i)
                values[(size_t) i] = i % 4 == 0 ? notANumber : (i % 4 == 1 ? -0.0f : 0.37f * (float) (i - n / 2));

            auto actual = values;
            vec::clamp (actual.data(), low, high, n);

            for (int i = 0; i < n; ++i)
            {
                const float v = values[(size_t) i];
                ASSERT_EQ (bits (actual[(size_t) i]), bits (v < low ? low : (v > high ? high : v))) << low << ".." << high << " at " << i;
            }
        }

    auto below = x;
    // Values below 0 are raised to 0 (-2 becomes 0), and 2 is left alone. thresholdAbove does the
    // reverse.
    vec::thresholdBelow (below.data(), 0.0f, (int) x.size());
    EXPECT_EQ (below[0], 0.0f);
    EXPECT_EQ (below[4], 2.0f);

    auto above = x;
    vec::thresholdAbove (above.data(), 0.0f, (int) x.size());
    EXPECT_EQ (above[0], -2.0f);
    EXPECT_EQ (above[4], 0.0f);

    auto replacedBelow = x;
    vec::replaceBelow (replacedBelow.data(), 0.0f, 9.0f, (int) x.size());
    // 0 is not below 0, so it stays 0; only -2 and -0.5 become 9.
    EXPECT_EQ (std::vector<float> (replacedBelow.begin(), replacedBelow.end() - 1), (std::vector<float> { 9.0f, 9.0f, 0.0f, 0.5f, 2.0f }));

    auto replacedAbove = x;
    vec::replaceAbove (replacedAbove.data(), 0.0f, 9.0f, (int) x.size());
    EXPECT_EQ (std::vector<float> (replacedAbove.begin(), replacedAbove.end() - 1), (std::vector<float> { -2.0f, -0.5f, 0.0f, 9.0f, 9.0f }));
    EXPECT_TRUE (std::isnan (replacedAbove.back()));

    const float a[] = { 1.0f, notANumber }, b[] = { notANumber, 1.0f };
    float smaller[2];
    // Gives the same result as std::min(a, b), which returns a unless b < a. So min(1, NaN) is 1
    // and min(NaN, 1) is NaN.
    vec::min (a, b, smaller, 2);
    EXPECT_EQ (smaller[0], 1.0f);
    EXPECT_TRUE (std::isnan (smaller[1]));
}

TEST (Vector, SquareAroundLevel)
{
    std::vector<float> x { 0.0f, 0.25f, 0.4999999f, 0.5f, 0.5000001f, 0.75f, 1.0f };
    // Values below 0.5 become -1, values above become +1, and 0.5 itself stays 0.5. The
    // neighbouring values 0.4999999 and 0.5000001 show the comparison has no margin.
    vec::squareAroundLevel (0.5f, 1.0f, x.data(), (int) x.size());
    EXPECT_EQ (x, (std::vector<float> { -1.0f, -1.0f, -1.0f, 0.5f, 1.0f, 1.0f, 1.0f }));
}

TEST (Vector, ReductionsSkipNaNAndHandleEveryLength)
{
    for (const int n : lengths)
    {
        auto x = randomValues (n, -3.0f, 3.0f, 9u);

        // For n > 2, one NaN sits in the middle, inside the vector body for the longer lengths.
        if (n > 2)
            x[(size_t) n / 2] = notANumber;

        // The starting values are the expected results for n = 0, so an empty input must give 0
        // from all three reductions.
        float lowest = 0.0f, highest = 0.0f, largest = 0.0f;
        bool any = false;

        for (const float v : x)
        {
            if (std::isnan (v))
                continue;

            // The first non-NaN value seeds the minimum and maximum, so all-positive or
            // all-negative inputs are not pulled toward 0.
            lowest = any ? std::min (lowest, v) : v;
            highest = any ? std::max (highest, v) : v;
            largest = std::max (largest, std::abs (v));
            any = true;
        }

        EXPECT_EQ (vec::findMinimum (x.data(), n), lowest) << n;
        EXPECT_EQ (vec::findMaximum (x.data(), n), highest) << n;
        EXPECT_EQ (vec::findMaximumAbsolute (x.data(), n), largest) << n;
    }

    const float peak[] = { 0.5f, -0.75f, 0.25f };
    // The result is the magnitude 0.75, not the signed -0.75.
    EXPECT_EQ (vec::findMaximumAbsolute (peak, 3), 0.75f);
}

// Every length, with the odd value at each place in turn (the vector body and the tail).
TEST (Vector, AllFiniteFindsNaNAndInfinityAnywhere)
{
    // The largest finite float and the smallest subnormal must both count as finite.
    const float biggest = std::numeric_limits<float>::max();
    const float smallest = std::numeric_limits<float>::denorm_min();

    for (const int n : lengths)
    {
        auto x = randomValues (n, -3.0f, 3.0f, 4u);

        if (n > 1)
        {
            x[0] = biggest;
            x[(size_t) n - 1] = smallest;
        }

        EXPECT_TRUE (vec::allFinite (x.data(), n)) << n;

        std::vector<int> places;

        // For n up to 31, every index is tested. For 4096 every 997th is tested (0, 997, 1994,
        // 2991, 3988), and the last index, 4095, is added at 500.
        for (int i = 0; i < n; i += n > 31 ? 997 : 1)
            places.push_back (i);

        if (n > 31)
            places.push_back (n - 1);

        for (const float odd : { notANumber, inf, -inf })
            for (const int i : places)
            {
                // Each odd value is placed alone in a fresh copy, so a detection cannot come from
                // an earlier placement.
                auto y = x;
                y[(size_t) i] = odd;
                EXPECT_FALSE (vec::allFinite (y.data(), n)) << n << " at " << i;
            }
    }
}

TEST (Vector, InterpolatedReadEdgesAndPrecision)
{
    // Worked values: 0.5 gives (1 + 3) / 2 = 2. 1.25 gives 3 * 0.75 + -1 * 0.25 = 2. 2.999 gives
    // -1 * 0.001 + 0.5 * 0.999 = 0.4985. Positions at or past 3, including inf and 1e12, read the
    // last entry; negative positions and -inf read the first.
    const std::vector<float> table { 1.0f, 3.0f, -1.0f, 0.5f };
    const std::vector<float> positions { -5.0f, -0.0f, 0.0f, 0.5f, 1.0f, 1.25f, 2.999f, 3.0f, 4.0f, 1.0e12f, notANumber, inf, -inf };
    std::vector<float> out (positions.size());
    vec::interpolatedRead (positions.data(), table.data(), table.size(), out.data(), (int) out.size());

    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], 1.0f);
    EXPECT_EQ (out[2], 1.0f);
    EXPECT_EQ (out[3], 2.0f);
    EXPECT_EQ (out[4], 3.0f);
    EXPECT_EQ (out[5], 2.0f);
    EXPECT_NEAR (out[6], 0.4985f, 1.0e-6f);
    EXPECT_EQ (out[7], 0.5f);
    EXPECT_EQ (out[8], 0.5f);
    EXPECT_EQ (out[9], 0.5f);
    EXPECT_EQ (out[10], 0.5f); // NaN reads the last entry
    EXPECT_EQ (out[11], 0.5f);
    EXPECT_EQ (out[12], 1.0f);

    // Each edge reads the same in every lane of a vector and in the scalar tail.
    for (int shift = 0; shift < 8; ++shift)
    {
        // A prefix of 0 to 7 copies of 1.25 moves each edge position through every lane of an
        // 8-wide vector and into the tail.
        std::vector<float> shifted ((size_t) shift, 1.25f);
        shifted.insert (shifted.end(), positions.begin(), positions.end());
        std::vector<float> read (shifted.size());
        vec::interpolatedRead (shifted.data(), table.data(), table.size(), read.data(), (int) read.size());
        EXPECT_TRUE (std::equal (out.begin(), out.end(), read.begin() + shift)) << "shift " << shift;
    }

    // The rounding recipe: 1 - f and table[k] (1 - f) in double, f table[k + 1] in float.
    const auto ramp = randomValues (1000, -1.0f, 1.0f, 11u);
    // The range covers both edges: below 0 reads the first entry, and 999 or more reads the last
    // entry of the 1000-entry ramp.
    auto reads = randomValues (4096, -10.0f, 1010.0f, 12u);
    std::vector<float> expected (reads.size());

    for (size_t i = 0; i < reads.size(); ++i)
    {
        const float x = reads[i];

        if (x < 0.0f)
            expected[i] = ramp.front();
        else if (x < 999.0f)
        {
            // For example, x = 2.5 gives k = 2 and f = 0.5, so the result is ramp[2] * 0.5 in
            // double plus 0.5 * ramp[3] rounded in float.
            const auto k = (size_t) std::floor (x);
            const float f = x - (float) k;
            expected[i] = (float) ((double) ramp[k] * (1.0 - (double) f) + (double) (f * ramp[k + 1]));
        }
        else
            expected[i] = ramp.back();
    }

    // The output may be the position buffer.
    vec::interpolatedRead (reads.data(), ramp.data(), ramp.size(), reads.data(), (int) reads.size());
    // Exact equality, so the primitive must follow this rounding recipe bit for bit while writing
    // over its own positions.
    EXPECT_EQ (reads, expected);

    const float one = 7.0f;
    // A one-entry table returns that entry for every position, including NaN and the infinities.
    vec::interpolatedRead (positions.data(), &one, 1, out.data(), (int) out.size());
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 7.0f; }));

    // An empty table, passed as a null pointer with size 0, returns 0 for every position.
    vec::interpolatedRead (positions.data(), nullptr, 0, out.data(), (int) out.size());
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));
}

TEST (Vector, AllocationIsAlignedAndZeroed)
{
    // Sizes include 0 and an odd 100003, so alignment and zeroing cannot depend on the size.
    for (const size_t n : { (size_t) 0, (size_t) 1, (size_t) 4096, (size_t) 100003 })
    {
        auto floats = vec::makeBuffer<float> (n);
        auto doubles = vec::makeBuffer<double> (n);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (floats.get()) % vec::alignment, 0u);
        EXPECT_EQ (reinterpret_cast<uintptr_t> (doubles.get()) % vec::alignment, 0u);
        EXPECT_TRUE (std::all_of (floats.get(), floats.get() + n, [] (float v) { return v == 0.0f; }));
        EXPECT_TRUE (std::all_of (doubles.get(), doubles.get() + n, [] (double v) { return v == 0.0; }));
    }
}

// Capacity that is mostly unused costs nothing until written: the pages come zeroed from the
// system, a write makes its own page resident, and prefault() makes a range resident without
// changing what it holds.
TEST (Vector, UntouchedStorageTakesMemoryOnlyWhereItIsWritten)
{
    constexpr size_t n = 1 << 20;   // 4 MB
    constexpr size_t bytes = n * sizeof (float);
    constexpr size_t few = 64 * 1024;   // a page, or a small group of them
    // Unlike makeBuffer, this call is expected to leave the pages untouched until first written.
    auto floats = vec::makeUntouchedBuffer<float> (n);

    EXPECT_EQ (reinterpret_cast<uintptr_t> (floats.get()) % vec::alignment, 0u);
    EXPECT_EQ (residentBytes (floats.get(), bytes), 0u);

    // Index 500000 is byte 2,000,000, well inside the buffer, so only the pages around it should
    // become resident.
    floats[500000] = 1.0f;
    EXPECT_GT (residentBytes (floats.get(), bytes), 0u);
    EXPECT_LE (residentBytes (floats.get(), bytes), few);

    // Covers floats 400000 to 599999 (800,000 bytes), which includes the element written above.
    vec::prefault (floats.get() + 400000, 200000 * sizeof (float));
    EXPECT_GE (residentBytes (floats.get() + 400000, 200000 * sizeof (float)), 200000 * sizeof (float));
    // The whole buffer may hold at most the prefaulted bytes plus two spans of slack, allowing for
    // page rounding at each end.
    EXPECT_LE (residentBytes (floats.get(), bytes), 200000 * sizeof (float) + 2 * few);

    // Every other element reads 0, so prefault left the contents unchanged, including the 1.0
    // written earlier.
    for (size_t i = 0; i < n; ++i)
        ASSERT_EQ (floats[i], i == 500000 ? 1.0f : 0.0f) << i;
}

TEST (Vector, FmodMatchesTheLibraryInsideAndOutsideTheExactRange)
{
    const float divisor = 1000.5f;
    const auto bits = [] (float v) { uint32_t b; std::memcpy (&b, &v, sizeof (b)); return b; };
    // 2001.0 is exactly twice the divisor, and -1000.5 is the negated divisor, whose remainder is
    // -0. Each block is a separate call.
    const std::vector<std::vector<float>> blocks {
        { 0.0f, -0.0f, 3.25f, 1000.4999f, 1000.5f, 1500.75f, 2000.9999f, -999.0f },   // the exact path
        { 0.5f, 2001.0f, 5000.25f, -1000.5f, -3000.0f, 12.0f, 1.0e9f, 7.0f },          // the library's
        { 1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f },
    };

    for (const auto& block : blocks)
    {
        auto values = block;
        vec::fmod (values.data(), divisor, (int) values.size());

        for (size_t i = 0; i < block.size(); ++i)
        {
            // Bits are compared against std::fmod, so the sign of a zero result must match:
            // fmod(-0, d) and fmod(-1000.5, 1000.5) are both -0.
            const float expected = std::fmod (block[i], divisor);

            if (std::isnan (expected))
                EXPECT_TRUE (std::isnan (values[i]));
            else
                EXPECT_EQ (bits (values[i]), bits (expected)) << block[i];
        }
    }
}

TEST (Vector, FindPhaseWrapFindsTheFirstWrapWhereverItFalls)
{
    // A rising phase that wraps at `at` (or holds 0 at `at - 1`), in blocks of 1..40 samples,
    // searched from every start: the result is the first wrap at or after the start.
    const auto firstWrap = [] (const std::vector<float>& phases, float before, int from)
    {
        for (int i = from; i < (int) phases.size(); ++i)
        {
            // At index 0, the previous value is the before value from the preceding block.
            const float previous = i == 0 ? before : phases[(size_t) i - 1];

            if (phases[(size_t) i] <= previous || previous == 0.0f)
                return i;
        }

        return (int) phases.size();
    };

    for (int n = 1; n <= 40; ++n)
        for (int at = 0; at <= n; ++at)
            for (const bool zeroBefore : { false, true })
            {
                std::vector<float> phases ((size_t) n);

                // The phase rises by 0.01 from 0.1 and restarts at 0.1 at index at. For example, n
                // = 5 and at = 3 gives 0.1, 0.11, 0.12, 0.1, 0.11, with the wrap at 3. When at
                // equals n there is no restart.
                for (int i = 0; i < n; ++i)
                    phases[(size_t) i] = 0.1f + 0.01f * (float) (i < at ? i : i - at);

                // The zero at at - 1 is itself a wrap (it is not above its predecessor). It also
                // makes at a wrap through previous == 0, so a search starting at at still stops
                // there.
                if (zeroBefore && at > 0 && at < n)
                    phases[(size_t) at - 1] = 0.0f;

                // 0.05 is below the first phase, so there is no wrap at 0. A before of 0, or 0.5
                // (above 0.1), makes index 0 a wrap. A start of n must return n.
                for (const float before : { 0.05f, 0.0f, 0.5f })
                    for (int from = 0; from <= n; ++from)
                        EXPECT_EQ (vec::findPhaseWrap (phases.data(), before, from, n), firstWrap (phases, before, from))
                            << "n " << n << " at " << at << " from " << from << " before " << before;
            }
}

TEST (Vector, AccumulateRoundsEveryStepAsTheRunningSumDoes)
{
    // The running sum, one rounded addition at a time.
    const auto serial = [] (float start, float step, int n, std::vector<float>& out)
    {
        // Each output gets the sum before the step is added, so out[0] is start and the returned
        // sum has n rounded additions.
        float sum = start;

        for (int i = 0; i < n; ++i)
        {
            out[(size_t) i] = sum;
            sum += step;
        }

        return sum;
    };

    const auto bits = [] (float v) { uint32_t b; std::memcpy (&b, &v, sizeof (b)); return b; };
    // The spacing of floats in [1, 2), 2^-23; the steps below are fractions and multiples of it.
    const float ulpAtOne = std::numeric_limits<float>::epsilon();

    struct Case { float start, step; int n; };
    std::vector<Case> cases {
        { 0.0f, 0.7f / 48000.0f, 4096 },            // from a restart, through many powers of two
        { 0.9999f, 3.0f / 48000.0f, 512 },          // across 1
        { 0.25f - 1.0e-6f, 1.0e-6f / 3.0f, 64 },    // across a power of two in small steps
        { 1.0f, 1.5f * ulpAtOne, 64 },              // halfway between two grid points
        { 1.0f, 2.5f * ulpAtOne, 64 },
        { 0.5f, 0.2f * ulpAtOne, 64 },              // too small to move the sum
        { 0.5f, 0.6f * ulpAtOne, 64 },              // rounds up to a whole grid step
        { -0.5f, 0.001f, 2048 },                    // through zero
        { 0.5f, -0.001f, 2048 },                    // falling
        { 1.0e-40f, 1.0e-41f, 64 },                 // below the normal range
        { 0.3f, 0.0f, 9 },
        { 0.3f, 1.0e30f, 9 },
        { 0.3f, std::numeric_limits<float>::infinity(), 3 },
        { notANumber, 0.001f, 3 },
    };

    std::mt19937 random (17);
    std::uniform_real_distribution<float> starts (0.0f, 2.0f);
    std::uniform_real_distribution<float> steps (0.0f, 0.002f);

    // 2000 more cases: every fifth starts at 0, steps stay under 0.002, and lengths cycle from 1
    // to 700.
    for (int k = 0; k < 2000; ++k)
        cases.push_back ({ k % 5 == 0 ? 0.0f : starts (random), steps (random), 1 + k % 700 });

    for (const auto& c : cases)
    {
        std::vector<float> expected ((size_t) c.n), actual ((size_t) c.n);
        const float expectedSum = serial (c.start, c.step, c.n, expected);
        const float actualSum = vec::accumulate (actual.data(), c.start, c.step, c.n);

        // The returned sum is compared by bits too, including the NaN start case, so it must equal
        // the serial loop's final value exactly.
        ASSERT_EQ (bits (actualSum), bits (expectedSum)) << c.start << " + " << c.step << " x " << c.n;

        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ (bits (actual[(size_t) i]), bits (expected[(size_t) i])) << c.start << " + " << c.step << " at " << i;
    }
}

// The modulation helpers fold a chain of block operations into one pass: the same bits as the
// chain, for values inside, on and outside the clamps, at lengths that leave vector tails.
TEST (Vector, ModulationHelpersMatchTheChainTheyReplace)
{
    const auto bits = [] (float v) { uint32_t b; std::memcpy (&b, &v, sizeof (b)); return b; };
    std::mt19937 random (7);
    std::uniform_real_distribution<float> wide (-3.0f, 3.0f);
    const float low = -0.75f, high = 2.5f, scale = 0.01f;

    for (int n : { 1, 7, 9, 31, 512 })
    {
        std::vector<float> source ((size_t) n), amount ((size_t) n), values ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            source[(size_t) i] = wide (random);
            amount[(size_t) i] = 20.0f * wide (random);
            // Every fifth value sits exactly on a clamp: low at even indices (0, 10, ...) and high
            // at odd ones (5, 15, ...).
            values[(size_t) i] = i % 5 == 0 ? (i % 2 == 0 ? low : high) : wide (random);

        // NaN passes the clamps; -0 stays -0.
        if (n > 8)
        {
            values[3] = notANumber;
            values[6] = -0.0f;
            source[7] = notANumber;
        }
        }

        auto product = source;
        // source * scale is rounded on its own first, and the fused helper must round at the same
        // point.
        vec::multiply (product.data(), scale, n);

        auto expected = values, actual = values;
        // The chain is: the product times amount, added to the value, then clamped.
        // addScaledProductClamped must give the same bits in one pass.
        vec::multiplyAdd (product.data(), amount.data(), expected.data(), expected.data(), n);
        vec::clamp (expected.data(), low, high, n);
        vec::addScaledProductClamped (source.data(), scale, amount.data(), low, high, actual.data(), n);

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (bits (actual[(size_t) i]), bits (expected[(size_t) i])) << "clamped, " << n << " at " << i;

        // The on-the-line chain maps the value into 0..1, adds the modulation, clamps, and maps
        // back. With low -0.75 and high 2.5, span is 3.25, and the value 0.875 maps to (0.875 +
        // 0.75) * (1 / 3.25) = 0.5.
        const float span = high - low;
        expected = values;
        actual = values;
        vec::clamp (expected.data(), low, high, n);
        vec::add (expected.data(), -low, n);
        // Multiplies by a precomputed reciprocal rather than dividing. The helper is passed the
        // same 1 / span, so both round identically.
        vec::multiply (expected.data(), 1.0f / span, n);
        vec::multiplyAdd (product.data(), amount.data(), expected.data(), expected.data(), n);
        vec::clamp (expected.data(), 0.0f, 1.0f, n);
        vec::multiply (expected.data(), span, n);
        vec::add (expected.data(), low, n);
        // The final clamp is part of the chain, so the helper must include it as well.
        vec::clamp (expected.data(), low, high, n);
        vec::addScaledProductOnLine (source.data(), scale, amount.data(), low, high, 1.0f / span, span,
                                     actual.data(), n);

        for (int i = 0; i < n; ++i)
            ASSERT_EQ (bits (actual[(size_t) i]), bits (expected[(size_t) i])) << "on the line, " << n << " at " << i;
    }
}
