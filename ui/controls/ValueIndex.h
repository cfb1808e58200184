#pragma once

#include <cmath>

// The list index a parameter or display value selects: the value rounded to the nearest
// integer (halves away from zero). Values that select nothing in a list of `count`
// entries (outside it, or not finite) give -1.
inline int indexForValue (float value, int count) noexcept
{
    if (! std::isfinite (value) || value <= -0.5f || value >= (float) count - 0.5f)
        return -1;

    return (int) std::lround (value);
}

// A display value as drawn: a value that is not finite counts as none (the fallback).
inline float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
