#include "engine/Gain.h"

#include "core/Vector.h"

#include <algorithm>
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

    if (parameters.gain.hasBuffer && parameters.gain.steady)
    {
        // One gain for the block, worked out as the block's values are (vec::exp on a full
        // vector); 0 dB leaves the samples as they are.
        constexpr int width = 16;
        float values[width];
        std::fill (values, values + width, parameters.gain.buffer[0]);
        decibelsToGain (values, values, width);

        if (values[0] != 1.0f)
            vec::multiply (samples, values[0], n);
    }
    else if (parameters.gain.hasBuffer)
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
