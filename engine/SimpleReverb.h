#pragma once

#include "engine/BiquadFilter.h"
#include "engine/DelayLine.h"
#include "engine/Lfo.h"
#include "engine/Reverb.h"

// Blocks of per-sample values, each holding the block's n samples.
struct SimpleReverbParameters
{
    const float* preDelay;         // ms
    const float* lowCut;           // Hz
    const float* length;           // s
    const float* colour;           // Hz
    const float* roomSize;         // 0..100
    const float* modulationRate;   // Hz
    const float* modulationAmount; // 0..100
};

// The master reverb: low cut, pre-delay, then the shimmer reverb's network with its line
// times set by the room size and swayed by four LFOs a quarter cycle apart. Renders the wet
// signal only (which carries the pre-delayed input at a lower level).
class SimpleReverb : public ProcessBlock
{
public:
    SimpleReverb();

    void prepare (int channels, double rate) override;
    // Clears every memory, so that the next input starts from silence.
    void reset() override;

    // In place; right is not used when prepared for one channel.
    void render (float* left, float* right, int n, const SimpleReverbParameters& parameters) noexcept;

    static constexpr float maximumLineMs = 600.0f;
    static constexpr float maximumPreDelayMs = 400.0f;

private:
    ShimmerReverb reverb { maximumLineMs };
    DelayLine preDelay { maximumPreDelayMs };
    BiquadFilter lowCut { BiquadFilter::highpass, 1 };
    Lfo lfo;
    WorkBuffer dampingAmount; // percent
    WorkBuffer lfoOutputs[4];
    WorkBuffer phaseOffsets[4];
};
