#pragma once

#include "core/ProcessBlock.h"
#include "engine/BiquadFilter.h"

struct WaveshaperParameters
{
    BlockParameter strength;           // 0..1
    BlockParameter harmonicAmount;
    BlockParameter harmonicFrequency;
    BlockParameter offset;             // percent, added before shaping
};

// The voice's drive shapes. Types: 0 hard clip, 1 soft (cubic) clip, 2 tanh, 3 exponential
// soft clip, 4 sine fold, 5..8 Chebyshev polynomials T2..T5, 9 rational bend (towards the
// sign flag's side), 10 power curve, 11 asymmetric arctangent, 12 soft knee around 0 dBFS
// (strength = knee half-width in dB). Another type leaves the signal unshaped.
class Waveshaper : public MultiChannelProcessBlock<WaveshaperParameters>
{
public:
    Waveshaper();

    void prepare (int channels, double rate) override;
    void reset() override;
    void process (float* samples, int n, int channel, const WaveshaperParameters& parameters) override;

    int type = 0;
    bool harmonics = false;
    bool dcBlocker = false;
    bool sign = false;

private:
    void shape (float* x, int n, const BlockParameter& strength) noexcept;

    WorkBuffer p, a, b, c, d, e;
    BiquadFilter dcFilter { BiquadFilter::highpass, 1 };
};
