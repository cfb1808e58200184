/*
 * Works out per-sample dry and wet gains from a mix in percent and sums the two signals with them.
 * mix turns the percent into a fraction, gains() turns that fraction in place into the wet gain
 * and also writes the dry gain, and the two products are added. A block whose mix holds one value
 * takes a path that works out a single pair of gains.
 */
#include "engine/DryWet.h"

#include "core/Vector.h"

#include <initializer_list>

VornixDSP::DryWet::DryWet() = default;

void VornixDSP::DryWet::gains (float* fraction, float* dry, int n) const noexcept
{
    vec::clamp (fraction, 0.0f, 1.0f, n);

    // Worked example: mix 25 % gives fraction 0.25, so wet = min (0.5, 1) = 0.5 and dry = min
    // (1.5, 1) = 1; the power curve then makes wet 0.5 x sqrt (0.5), about 0.354.
    if (plateauLaw)
    {
        // wet = min (2m, 1), dry = min (2 - 2m, 1)
        vec::multiply (fraction, -2.0f, dry, n);
        vec::add (dry, 2.0f, n);
        vec::multiply (fraction, 2.0f, n);
        vec::clamp (fraction, 0.0f, 1.0f, n);
        vec::clamp (dry, 0.0f, 1.0f, n);

        if (powerCurve)
        {
            // g^1.5 as g sqrt (g)
            for (float* g : { fraction, dry })
                for (int i = 0; i < n; ++i)
                    g[i] *= __builtin_sqrtf (g[i]);
        }
    }
    else
    {
        vec::multiply (fraction, -1.0f, dry, n);
        vec::add (dry, 1.0f, n);
    }
}

void VornixDSP::DryWet::mix (const float* dry, const float* wet, float* output, int n, const float* mixPercent) noexcept
{
    if (n <= 0)
        return;

    // A mix that holds one value: one pair of gains for the block, worked out as every sample's.
    if (vec::isConstant (mixPercent, n))
    {
        // The one-element gains() call runs the same clamp, law and curve as the per-sample path.
        float wetGainValue = mixPercent[0] * 0.01f;
        float dryGainValue = 0.0f;
        gains (&wetGainValue, &dryGainValue, 1);

        for (int i = 0; i < n; ++i)
            output[i] = dry[i] * dryGainValue + wet[i] * wetGainValue;

        return;
    }

    // The wet product goes to wetGain before output is written, so output may be the same memory
    // as wet or dry.
    vec::multiply (mixPercent, 0.01f, mixFraction, n);
    gains (mixFraction, dryGain, n);
    vec::multiply (wet, mixFraction, wetGain, n);
    vec::multiply (dry, dryGain, output, n);
    vec::add (output, wetGain.data, n);
}
