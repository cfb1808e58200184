#pragma once

#include "core/ProcessBlock.h"

namespace VornixDSP
{
    // Dry/wet mixer. With the plateau law both signals stay at full level up to the middle
    // (mix 50 % gives dry 1 and wet 1) and fade out over the other half; the power curve then
    // raises both gains to the power 1.5. Without the plateau law the mix is linear.
    class DryWet : public ProcessBlock
    {
    public:
        DryWet();

        // output = dry x dry gain + wet x wet gain, mix in percent per sample; output may be dry
        // or wet.
        void mix (const float* dry, const float* wet, float* output, int n, const float* mixPercent) noexcept;

        static constexpr float powerExponent = 1.5f;

        bool plateauLaw = true;
        bool powerCurve = true;

    private:
        // The dry and wet gains of mix fractions, in place (fraction in, wet gain out).
        void gains (float* fraction, float* dry, int n) const noexcept;

        WorkBuffer mixFraction;
        WorkBuffer dryGain;
        WorkBuffer wetGain;
    };
}
