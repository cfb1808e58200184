#include "core/Vector.h"

#include "core/VectorDispatch.h"

#include <cmath>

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
    __attribute__ ((simd ("notinbranch"))) float tanhf (float) noexcept;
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
    for (int i = 0; i < n; ++i)
        dst[i] = tanhf (src[i]);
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
