#include "engine/Gain.h"

#include "core/Vector.h"

#include <cmath>

Gain::Gain() = default;

void Gain::process (float* samples, int n, const GainParameters& parameters)
{
    if (n <= 0)
        return;

    // 10^(dB / 20) = exp (dB x ln (10) / 20)
    if (parameters.gain.hasBuffer)
    {
        vec::multiply (parameters.gain.buffer, 0.115129254758358f, work, n);
        vec::exp (work, work, n);
        vec::multiply (samples, work.data, n);
    }
    else
    {
        const auto factor = (float) std::exp ((double) parameters.gain.value * 0.11512925464970002);

        if (factor != 1.0f)
            vec::multiply (samples, factor, n);
    }
}
