#pragma once

#include "core/ParameterBufferList.h"
#include "engine/DryWet.h"
#include "engine/PitchShifter.h"
#include "engine/SimpleDelay.h"
#include "engine/SimpleReverb.h"

// The master effects of the voice sum: the delay, then the reverb fed through the shimmer
// (pitch-shifted echoes blended into its input). Each effect is switched by its state
// parameter; switching one off clears its memory once, so that it restarts from silence.
//
// The effects always work in stereo (the voice sum is stereo). All delay memory is allocated
// at construction and sized for the rate by prepare, which may therefore allocate and belongs
// off the audio thread; it accepts any rate (the delay memory grows with it: about 7 MB at
// 48 kHz, 29 MB at 192 kHz). The rule for that memory: it is faulted in whenever the effects
// are constructed or prepared, whether an effect is on or off, so an effect switched on from
// any thread sounds from the block it is switched in. Rendering allocates nothing, takes no
// lock and touches no memory for the first time.
class Effects : public ProcessBlock
{
public:
    Effects();

    void prepare (int channels, double rate) override;
    void reset() override;

    // Values in the parameters' plain units: "DelayState", "ReverbState" (on when the rounded
    // value is not 0), "DelayPingPong", "DelaySyncMode" (on when not 0) and "DelaySyncTime"
    // (the synced time as a fraction of a four-beat bar). Other indices are ignored.
    void setParameter (int index, float value) noexcept;

    // The host tempo, for the synced delay.
    void setTempo (float beatsPerMinute) noexcept { delay.setTempo (beatsPerMinute); }

    // One channel of the voice sum in place (channel 0, then 1, each block): the dry signal and
    // the delay mixed by "DelayMix" while the delay is on, unchanged while it is off. Reads
    // the blocks of "DelayFeedback", "DelayFreeTime", "DelayLowPass", "DelayHighPass",
    // "DelayStereo" and "DelayMix".
    void renderDelay (float* samples, int n, int channel, ParameterBufferList& parameters) noexcept;

    // Both channels in place, after renderDelay: the dry signal and the reverb mixed by
    // "ReverbMix" while the reverb is on, unchanged while it is off. Reads the blocks of every
    // "Reverb..." parameter; "ReverbLowCut" comes in note numbers, as the kernel ramps it.
    void renderReverb (float* left, float* right, int n, ParameterBufferList& parameters) noexcept;

private:
    SimpleDelay delay;
    SimpleReverb reverb;
    PitchShiftedDelay shimmer;
    VornixDSP::DryWet shimmerMix;
    VornixDSP::DryWet delayMix;
    VornixDSP::DryWet reverbMix;
    WorkBuffer delayInput;
    WorkBuffer reverbInputs[2];
    WorkBuffer shimmerBuffers[2];
    WorkBuffer lowCutFrequency;
    bool delayOn = false;
    bool reverbOn = false;
    bool delayResetPending = false;
    bool reverbResetPending = false;
};
