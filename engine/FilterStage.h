#pragma once

#include "core/ProcessBlock.h"
#include "engine/ADSR.h"
#include "engine/BiquadFilter.h"

struct FilterStageParameters
{
    float* cutoff;          // note numbers; receives the modulated cutoff when written back
    const float* resonance; // dB
    bool writeBack;
};

// The voice filter: a two-section biquad (24 dB per octave) whose cutoff, in note numbers, is
// the cutoff block plus the stage's own modulation (envelope and keyboard tracking, written by
// the voice), smoothed and limited to note 22 .. 97 % of Nyquist.
class FilterStage
{
public:
    FilterStage();
    virtual ~FilterStage() = default;

    // Prepares both filters for `channels` channels and the envelope for one.
    void prepare (int channels, double rate);

    // Filters one channel in place; unchanged when the stage is off. The modulated cutoff is
    // copied back into parameters.cutoff when writeBack is set or on the last channel.
    void process (float* samples, int n, int channel, const FilterStageParameters& parameters);

    bool enabled = true;
    VornixDSP::ADSR envelope;
    int keyReference = 0;
    BiquadFilter filter { BiquadFilter::lowpass, 2 };  // type set by the voice (0..3)
    BiquadFilter cutoffSmoother { BiquadFilter::lowpass, 1 };
    WorkBuffer work;
    WorkBuffer cutoffModulation; // note offsets per sample
    double sampleRate = 44100.0;
    int numChannels = 2;
};
