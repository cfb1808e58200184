#pragma once

#include "core/ProcessBlock.h"

#include <limits>

struct GainParameters
{
    BlockParameter gain; // dB
};

// Scales samples by a gain in decibels, one value per call or one per sample.
class Gain : public MonoProcessBlock<GainParameters>
{
public:
    Gain();

    void process (float* samples, int n, const GainParameters& parameters) override;

    // Linear gains of n levels in decibels; gains may be decibels.
    static void decibelsToGain (const float* decibels, float* gains, int n) noexcept;

private:
    WorkBuffer work;
    float steadyDecibels = std::numeric_limits<float>::quiet_NaN();   // the last steady level (none yet)
    float steadyGain = 1.0f;
};
