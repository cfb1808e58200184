#include "engine/VelocityCurve.h"

#include "core/Vector.h"

void velocityCurve (const float* velocity, float amountPercent, float* curve, int n) noexcept
{
    // Worked on the MIDI scale: x is the level (of 127) that velocity 0 still gives.
    const auto x = (float) (127.0 - (double) amountPercent * 1.27);

    vec::multiply (velocity, 127.0f - x, curve, n);
    vec::add (curve, x, n);
    vec::multiply (curve, 1.0f / 127.0f, n);
}
