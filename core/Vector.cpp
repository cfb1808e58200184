#include "core/Vector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

void vec::initialise() {}

float* vec::allocate (size_t n)
{
    const auto bytes = ((std::max<size_t> (n, 1) * sizeof (float) + alignment - 1) / alignment) * alignment;
    auto* p = static_cast<float*> (std::aligned_alloc (alignment, bytes));

    if (p == nullptr)
        throw std::bad_alloc();

    std::memset (p, 0, bytes);
    return p;
}

void vec::release (float* p) noexcept { std::free (p); }

void vec::fill (float* dst, float value, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = value;
}

void vec::zero (float* dst, int n) noexcept
{
    if (n > 0)
        std::memset (dst, 0, (size_t) n * sizeof (float));
}

void vec::copy (const float* src, float* dst, int n) noexcept
{
    if (n > 0 && src != dst)
        std::memmove (dst, src, (size_t) n * sizeof (float));
}

void vec::slope (float* dst, float offset, float slope, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = offset + slope * (float) i;
}

void vec::thresholdBelow (float* dst, float level, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] < level ? level : dst[i];
}

void vec::thresholdAbove (float* dst, float level, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] > level ? level : dst[i];
}

void vec::clamp (float* dst, float low, float high, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = dst[i] < low ? low : (dst[i] > high ? high : dst[i]);
}
