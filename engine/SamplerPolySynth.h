#pragma once

#include "engine/Effects.h"
#include "engine/PolySynth.h"
#include "engine/SamplerMonoSynth.h"

#include <array>

class ParameterList;
class SampleBuffer;

// The instrument's 14 sampler voices with their shared LFOs, summed through the delay and
// the reverb.
//
// Per sub-block of n samples, after the kernel rendered the parameter blocks:
//   renderControlSignals (n)   note signals, modulation, LFOs and envelopes of every voice,
//                              then the shared destinations' modulation
//   renderOutput (l, r, n)     the voice sum through the delay and the reverb, times 0.501
// An LFO whose sync mode is not "triggered" is voice 0's, copied into every voice.
class SamplerPolySynth : public PolySynth<SamplerMonoSynth>
{
public:
    static constexpr float outputGain = 0.501f;

    SamplerPolySynth (ParameterBufferList& buffers, const ParameterList& parameters, SampleBuffer& sample);

    void prepare (int channels, double rate) override;
    void reset() override;
    void setTransport (const TransportState& transport, int sampleOffset) override;
    void renderControlSignals (int n) override;

    // A change of a stepped parameter, in its plain unit; the voices and the effects read
    // the others as blocks.
    void setParameter (int index, float value) noexcept;

    void renderOutput (float* left, float* right, int n) noexcept;

    // The first value of each LFO in the last sub-block, of the last voice that rendered.
    float getPublishedLfoValue (int lfo) const noexcept { return publishedLfo[(size_t) lfo]; }

    // The motion sequencer's output from this sub-block's first sample on; set by the kernel
    // before each sub-block (null reads as 0).
    const float* motionBlock = nullptr;

    Effects effects;

private:
    std::array<float, VoiceModulation::numLfos> publishedLfo {};
    WorkBuffer voiceOutput;
    WorkBuffer noMotion;
};
