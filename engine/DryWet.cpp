#include "engine/DryWet.h"

#include "core/Vector.h"

VornixDSP::DryWet::DryWet() = default;

void VornixDSP::DryWet::mix (const float* dry, const float* wet, float* output, int n, const float* mixPercent) noexcept
{
    if (n <= 0)
        return;

    vec::multiply (mixPercent, 0.01f, mixFraction, n);
    vec::clamp (mixFraction, 0.0f, 1.0f, n);

    if (plateauLaw)
    {
        // wet = min (2m, 1), dry = min (2 - 2m, 1)
        vec::multiply (mixFraction.data, 2.0f, wetGain, n);
        vec::multiply (mixFraction.data, -2.0f, dryGain, n);
        vec::add (dryGain.data, 2.0f, n);
        vec::clamp (wetGain, 0.0f, 1.0f, n);
        vec::clamp (dryGain, 0.0f, 1.0f, n);

        if (powerCurve)
        {
            // g^1.5 as g sqrt (g)
            vec::squareRoot (wetGain, mixFraction, n);
            vec::multiply (wetGain.data, mixFraction.data, n);
            vec::squareRoot (dryGain, mixFraction, n);
            vec::multiply (dryGain.data, mixFraction.data, n);
        }
    }
    else
    {
        vec::copy (mixFraction, wetGain, n);
        vec::multiply (mixFraction.data, -1.0f, dryGain, n);
        vec::add (dryGain.data, 1.0f, n);
    }

    vec::multiply (wet, wetGain, wetGain, n);
    vec::multiply (dry, dryGain, output, n);
    vec::add (output, wetGain.data, n);
}
