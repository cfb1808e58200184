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

    using PublishedLfoValues = std::array<float, VoiceModulation::numLfos>;

    // The voices' modulation pass of a sub-block, after their note signals: every active
    // voice's controller, sequencer and envelope modulation, its LFOs and envelopes, then the
    // shared destinations' modulation from the newest voice. Voice 0 always runs: its LFOs
    // are everyone's unless they are per voice.
    //
    // Each voice's steps run in that order; the voices are independent of each other until
    // the shared modulation, but for voice 0's LFOs, which the others copy. So each step runs
    // for all voices before the next, and the envelopes' decays run together in a batch.
    template <typename VoiceList>
    static void renderModulationPass (VoiceList& voices, int n, const float* modWheel, const float* motion,
                                      int newestVoice, PublishedLfoValues& published) noexcept
    {
        auto& shared = *voices[0];
        const auto runs = [&voices] (size_t v) { return v == 0 || voices[v]->active; };
        VornixDSP::DecayBatch batch;

        // Voices whose LFOs run from one state (a chord struck together) share one render each.
        std::array<Lfo::SharedRender, VoiceModulation::numLfos> lfoRenders;
        Lfo::SharedRender vibratoRender;

        bool envelopeRead = false;

        for (size_t v = 0; v < voices.size(); ++v)
        {
            if (runs (v))
            {
                voices[v]->renderModulation (n, modWheel, motion, &batch);
                envelopeRead = envelopeRead || voices[v]->modulation.modulatesFromEnvelope();
            }
        }

        // Unless a slot reads them now, the assignable envelopes' decays wait for the
        // amplitude and filter envelopes' and run with them: one chain of steps, not two.
        if (envelopeRead)
            batch.run();

        for (size_t v = 0; v < voices.size(); ++v)
        {
            if (! runs (v))
                continue;

            auto& voice = *voices[v];
            voice.applyEnvelopeModulation (n);

            for (auto lfo : { VoiceModulation::lfo2, VoiceModulation::lfo1 })
            {
                if (v == 0 || shared.modulation.getLfo (lfo).syncMode == Lfo::triggeredRate)
                    voice.renderLfo (n, lfo, &lfoRenders[(size_t) lfo]);
                else
                    vec::copy (shared.modulation.getLfoOutput (lfo), voice.modulation.getLfoOutput (lfo), n);

                published[(size_t) lfo] = voice.modulation.getLfoOutput (lfo)[0];
                voice.modulation.applyLfoModulation (n, lfo);
            }

            voice.renderEnvelopes (n, &batch);
        }

        batch.run();

        for (size_t v = 0; v < voices.size(); ++v)
            if (runs (v))
                voices[v]->finishEnvelopes (n, &vibratoRender);

        const bool newestActive = newestVoice >= 0 && voices[(size_t) newestVoice]->active;
        voices[(size_t) sharedModulationVoice (newestVoice, newestActive)]->modulation.applySharedModulation (n);
    }

    // The motion sequencer's output from this sub-block's first sample on; set by the kernel
    // before each sub-block (null reads as 0).
    const float* motionBlock = nullptr;

    Effects effects;

private:
    PublishedLfoValues publishedLfo {};
    SamplerMonoSynth::SharedChannelZero sharedChannelZero;
    // The voices sounding in this sub-block, rendered in groups whose filters run together.
    std::array<SamplerMonoSynth*, numVoices> soundingVoices {};
    std::array<WorkBuffer, vec::maxIIRLanes> voiceOutputs;
    std::array<vec::IIRLane, vec::maxIIRLanes> filterLanes {};
    WorkBuffer noMotion;
};
