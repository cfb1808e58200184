#include "core/Vector.h"

#include "core/VectorDispatch.h"

#include <cmath>
#include <cstdint>

// glibc's vector variants (libmvec) are reached through these declarations: a loop over a
// function declared "simd" calls the variant for the clone's instruction set, four or eight
// values at a time. glibc declares them so only under -ffast-math, which would also drop the
// NaN tests that the engine relies on.
extern "C"
{
    __attribute__ ((simd ("notinbranch"))) float expf (float) noexcept;
    __attribute__ ((simd ("notinbranch"))) float logf (float) noexcept;
    __attribute__ ((simd ("notinbranch"))) float log10f (float) noexcept;
    __attribute__ ((simd ("notinbranch"))) float powf (float, float) noexcept;
    __attribute__ ((simd ("notinbranch"))) float sinf (float) noexcept;
    __attribute__ ((simd ("notinbranch"))) float cosf (float) noexcept;
    __attribute__ ((simd ("notinbranch"))) float atanf (float) noexcept;
}

VEC_DISPATCH void vec::exp (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = expf (src[i]);
}

VEC_DISPATCH void vec::log (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = logf (src[i]);
}

VEC_DISPATCH void vec::log10 (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = log10f (src[i]);
}

VEC_DISPATCH void vec::pow (const float* base, float exponent, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = powf (base[i], exponent);
}

VEC_DISPATCH void vec::pow (const float* base, const float* exponent, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = powf (base[i], exponent[i]);
}

namespace
{
    inline float asFloat (uint32_t bits) noexcept { return __builtin_bit_cast (float, bits); }
    inline uint32_t asBits (float value) noexcept { return __builtin_bit_cast (uint32_t, value); }

    // Adding 1.5 * 2^23 rounds a float below 2^22 in magnitude to a whole number, which the
    // sum's low mantissa bits then hold.
    constexpr float roundingShift = 12582912.0f;
}

VEC_DISPATCH void vec::sin (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = sinf (src[i]);
}

VEC_DISPATCH void vec::cos (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = cosf (src[i]);
}

VEC_DISPATCH void vec::tanh (const float* src, float* dst, int n) noexcept
{
    // tanh |x| = m / (m + 2) with m = e^(2 |x|) - 1, and 2 |x| = k ln 2 + r with |r| <= ln 2 / 2:
    // m = 2^k (e^r - 1) + (2^k - 1), with e^r - 1 from its Taylor series, which keeps small
    // arguments exact to the last bits. From 2 |x| = 18.2 on the quotient rounds to 1.
    constexpr float log2e = 1.44269504f, ln2High = 0.693145751953125f, ln2Low = 1.42860677e-6f;

    for (int i = 0; i < n; ++i)
    {
        const float x = src[i];
        const float a = std::fabs (x);
        const float t = 2.0f * (a > 9.1f ? 9.1f : a); // NaN stays NaN
        const float shifted = t * log2e + roundingShift;
        const float k = shifted - roundingShift;
        const float r = (t - k * ln2High) - k * ln2Low;
        const float series = 0.5f + r * (1.0f / 6.0f + r * (1.0f / 24.0f + r * (1.0f / 120.0f + r * (1.0f / 720.0f + r * (1.0f / 5040.0f)))));
        const float expMinusOne = r + (r * r) * series;
        const float scale = asFloat ((asBits (shifted) - asBits (roundingShift) + 127u) << 23);
        const float m = scale * expMinusOne + (scale - 1.0f);
        dst[i] = std::copysign (m / (m + 2.0f), x);
    }
}

VEC_DISPATCH void vec::atan (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = atanf (src[i]);
}

VEC_DISPATCH void vec::fraction (const float* src, float* dst, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] - __builtin_truncf (src[i]);
}

VEC_DISPATCH void vec::round (const float* src, float* dst, int n) noexcept
{
    // Adding just under one half before truncating rounds halves away from zero without
    // pushing values just below a half over: x.5 - ulp stays below x + 1. From 2^23 on every
    // float is whole and the sum rounds back to x.
    constexpr float justUnderHalf = 0.49999997f;

    for (int i = 0; i < n; ++i)
        dst[i] = __builtin_truncf (src[i] + __builtin_copysignf (justUnderHalf, src[i]));
}

//==============================================================================
VEC_DISPATCH void vec::hannWindow (const float* phases, float* dst, int n) noexcept
{
    constexpr float twoPi = 6.2831855f;

    for (int i = 0; i < n; ++i)
        dst[i] = (cosf ((phases[i] + -0.5f) * twoPi) + 1.0f) * 0.5f;
}

//==============================================================================
VEC_DISPATCH void vec::sineOfPhase (const float* phases, float* dst, int n) noexcept
{
    constexpr float twoPi = 6.2831855f;
    constexpr float halfPi = 1.5707964f;

    for (int i = 0; i < n; ++i)
        dst[i] = sinf (phases[i] * twoPi + -halfPi);
}
