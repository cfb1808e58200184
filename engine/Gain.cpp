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
        // vector), and again only when the level changes; 0 dB leaves the samples as they are.
        const float decibels = parameters.gain.buffer[0];

        if (! (decibels == steadyDecibels))
        {
            constexpr int width = 16;
            float values[width];
            std::fill (values, values + width, decibels);
            decibelsToGain (values, values, width);
            steadyDecibels = decibels;
            steadyGain = values[0];
        }

        if (steadyGain != 1.0f)
            vec::multiply (samples, steadyGain, n);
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
