#pragma once

#include <cmath>

// The curve shared by key positions, per-note values and controller curves:
// v' = (v - v a) / (a - 2 |v| a + 1). a = 0 passes v unchanged, a > 0 bends values
// toward 0 and a < 0 away from it; -1, 0 and 1 map to themselves.
inline float applyBipolarCurve (float v, float a) noexcept
{
    return (v - v * a) / (a - 2.0f * std::abs (v) * a + 1.0f);
}
