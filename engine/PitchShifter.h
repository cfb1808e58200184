#pragma once

#include "engine/BiquadFilter.h"
#include "engine/DelayLine.h"

#include <vector>

struct PitchShifterParameters
{
    BlockParameter window; // ms (the first value of a block is used)
    BlockParameter pitch;  // semitones (the first value of a block is used)
    bool usePitch = true;
};

// A two-tap rotating-delay pitch shifter. Each tap's delay sweeps through the window at the
// rate that shifts the pitch by the ratio, and jumps back when it reaches the window's end;
// the two taps are half a window apart and cross-faded with sine and cosine gains, so each
// jump happens while its tap is silent.
class PitchShifter : public MultiChannelProcessBlock<PitchShifterParameters>
{
public:
    PitchShifter();

    void prepare (int channels, double rate) override;
    // Clears the memory; the taps keep their place in the sweep.
    void reset() override;
    void process (float* samples, int n, int channel, const PitchShifterParameters& parameters) override;

    // The shift without the parameters' pitch: semitones and a fine offset.
    int fixedPitch = 0;
    float finePitch = 0.0f;

    static constexpr float maximumTapDelayMs = 5000.0f;

private:
    struct ChannelState
    {
        double phase = 0.0; // tap A's place in the sweep, 0..1
        DelayBuffer buffer;
        DelayReader tapA;
        DelayReader tapB;
    };

    std::vector<ChannelState> states;
    WorkBuffer phaseA;
    WorkBuffer phaseB;
    WorkBuffer delayA;
    WorkBuffer delayB;
    WorkBuffer outputA;
    WorkBuffer outputB;
};

struct PitchShiftedDelayParameters
{
    const float* lowPass;   // Hz
    const float* delayTime; // ms
    BlockParameter pitch;   // semitones
};

// A delay whose repeats are pitch-shifted and filtered on their way round: each echo sounds
// the shift higher (or lower) than the one before. The feedback grows with the size of the
// shift (none at 0 semitones, 0.8 at two octaves). Renders the wet signal only.
class PitchShiftedDelay : public MultiChannelProcessBlock<PitchShiftedDelayParameters>
{
public:
    PitchShiftedDelay();

    void prepare (int channels, double rate) override;
    // Clears every memory, so that the next echo starts from silence.
    void reset() override;
    void process (float* samples, int n, int channel, const PitchShiftedDelayParameters& parameters) override;

    // While inactive the samples pass unchanged; the first call after switching off clears
    // the memory.
    bool active = true;

    static constexpr float maximumDelayMs = 2100.0f;
    static constexpr float windowMs = 500.0f;

private:
    PitchShifter shifter;
    DelayLine line { maximumDelayMs };
    BiquadFilter highPass { BiquadFilter::highpass, 1 };
    BiquadFilter lowPass { BiquadFilter::lowpass, 1 };
    WorkBuffer readOutput;
    WorkBuffer lineInput;
    WorkBuffer delays;
    bool wasActive = false;
};
