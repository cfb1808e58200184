#include "engine/Gain.h"

#include "core/Vector.h"

#include <cmath>

Gain::Gain() = default;

// 10^(dB / 20) = exp (dB x ln (10) / 20)
void Gain::decibelsToGain (const float* decibels, float* gains, int n) noexcept
{
    vec::multiply (decibels, 0.115129254758358f, gains, n);
    vec::exp (gains, gains, n);
}

void Gain::process (float* samples, int n, const GainParameters& parameters)
{
    if (n <= 0)
        return;

    if (parameters.gain.hasBuffer)
    {
        decibelsToGain (parameters.gain.buffer, work, n);
        vec::multiply (samples, work.data, n);
    }
    else
    {
        const auto factor = (float) std::exp ((double) parameters.gain.value * 0.11512925464970002);

        if (factor != 1.0f)
            vec::multiply (samples, factor, n);
    }
}
