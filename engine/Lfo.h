#pragma once

#include "core/ProcessBlock.h"
#include "engine/BiquadFilter.h"

// Blocks of per-sample values; any may be absent (null).
struct LfoParameters
{
    const float* rate = nullptr;         // Hz (the first value of the block is used)
    const float* syncOffset = nullptr;   // percent of a cycle
    const float* stereoOffset = nullptr; // fraction of a cycle, signed (the first value is used)
    const float* depth = nullptr;        // percent
};

// Low-frequency oscillator: free running, tempo-locked while the host plays, or free and
// restarted by a trigger signal. Channel 0 advances the oscillator; later channels of the same
// block read channel 0's phase, offset by the stereo offset, so render channel 0 first.
class Lfo : public ProcessBlock
{
public:
    enum Waveform
    {
        sine,
        triangle,
        rampUp,
        rampDown,
        square,
        sampleAndHold
    };

    enum SyncMode
    {
        freeRate,
        tempoSync,     // locked to the host's beats while it plays; free at the tempo's rate while stopped
        triggeredRate  // free rate, phase restarted wherever the trigger block is not 0
    };

    Lfo();

    void prepare (int channels, double rate) override;
    void reset() override;

    // Writes n values in -1..1, times the depth. trigger may be null.
    void render (float* output, int n, int channel, const LfoParameters& parameters, const float* trigger) noexcept;

    // Moves on by n samples as render() would on channel 0 with no trigger, for an owner that
    // does not listen: the phase lands where render() leaves it. An LFO whose state is more
    // than its phase (tempo-locked, smoothed, or with the sample-and-hold timer) renders into
    // `unheard` (n values) instead.
    void advance (int n, const LfoParameters& parameters, float* unheard) noexcept;

    float phase = 0.0f;
    float sampleAndHoldTimer = 99999.0f; // ms
    float heldA = 0.0f;
    float heldB = 0.0f;
    double beatPosition = 0.0;
    bool playing = false;
    float tempo = 120.0f;
    float beatsPerCycleUnit = 4.0f;
    float syncRate = 1.0f; // cycle length in units of four beats
    int waveform = sine;
    int syncMode = freeRate;
    bool smoothing = false;
    bool squareDepth = true;
    bool sampleAndHoldTimerOn = true;
    float minimumRate = 0.01f;

    static constexpr float maximumRate = 80.0f;

private:
    void renderTempoLocked (float* output, int n, int channel, const LfoParameters& parameters, float stereoOffset) noexcept;
    void renderFree (float* output, int n, int channel, const LfoParameters& parameters, const float* trigger,
                     float stereoOffset) noexcept;
    void runSampleAndHoldTimer (int n, float period, const LfoParameters& parameters, const float* trigger,
                                float stereoOffset) noexcept;

    static float randomValue() noexcept;

    WorkBuffer phases; // channel 0's phase ramp, read by the other channels
    WorkBuffer depths;
    WorkBuffer work;
    float channelHeld[2] {};
    bool channelEdge[2] {};
    BiquadFilter smoother { BiquadFilter::lowpass, 1 };
};
