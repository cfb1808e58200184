#pragma once

#include "core/ParameterBufferList.h"
#include "core/SeqLock.h"
#include "engine/ADSR.h"
#include "engine/CloudSampler.h"
#include "engine/DryWet.h"
#include "engine/FilterStage.h"
#include "engine/Gain.h"
#include "engine/Lfo.h"
#include "engine/MonoSynth.h"
#include "engine/PanStage.h"
#include "engine/VoiceModulation.h"
#include "engine/Waveshaper.h"

class ParameterList;

// The instrument's voice: the sample through sample gain, drive, the filter with its
// envelope, the amplitude envelope, pan and volume, with vibrato, tuning, its assignable
// envelope, two LFOs and its modulation.
//
// The owner gives it the parameter list (setParameterList), setVoice(), the sample
// (sampler.sample, read inside the kernel's SampleBuffer::ReadScope) and the channel
// expression, then prepares it; prepare binds the modulation destinations, so the parameter
// blocks must have their voice copies by then. Per sub-block of n samples, in this order
// (after ChannelExpressionState::beginSubBlock(), and with glideBlock set):
//
//   updateActive()                         every voice
//   renderEvents (n)                       active voices; then add the pitch bend to `pitch`
//   renderModulation (n, wheel, motion)    active voices and always voice 0
//   for LFO 2, then LFO 1:
//     renderLfo (n, lfo), or fill modulation.getLfoOutput (lfo) from voice 0's
//     modulation.applyLfoModulation (n, lfo)
//   renderEnvelopes (n)                    (does nothing while inactive)
//   then, once for all voices, modulation.applySharedModulation (n) on one voice, and
//   renderChannel (out, n, channel)        active voices, channel 0 first (or its two halves,
//                                          renderToFilter and finishChannel)
//
// Vibrato belongs to the voice: its LFO runs at the voice's own "VibratoSpeed", after
// modulation has moved it, from phase 0 at the voice's first note (legato notes keep it
// running). Parameter blocks are this voice's copies, which the kernel must refresh every
// sub-block; the voice never writes a shared block.
//
// A note is heard the same wherever the sub-blocks fall and whatever the voice played
// before: a voice that falls silent is reset before its next note, nothing of the sampler
// or the filter runs ahead of that note's first sample, and a note that restarts a voice
// still sounding lets the old note fade out (the amplitude envelope's short fade) before the
// sample starts again, so the restart does not click.
//
// The display points (read heads and grains) are published after each rendered sub-block;
// any thread may copy them with getReadHeads() and getGrainMarkers() while the audio thread
// renders.
class SamplerMonoSynth final : public MonoSynth
{
public:
    enum Mode
    {
        normalMode,
        granularMode,
        cloudMode
    };

    SamplerMonoSynth();

    void setParameterList (const ParameterList& list) noexcept { parameters = &list; }

    void prepare (int channels, double rate) override;
    bool isIdle() const override;
    void renderChannel (float* output, int n, int channel) override;

    // renderChannel in two halves around the filter, for an owner that filters several voices
    // at once: renderToFilter renders up to the filter and returns true with `filterLane` set
    // where the filter runs (filter it with vec::iirFilterLanes, FilterStage::sections
    // sections), then finishChannel renders the rest.
    bool renderToFilter (float* output, int n, int channel, vec::IIRLane& filterLane);
    void finishChannel (float* output, int n, int channel);

    void setTransportAt (const TransportState& transport, double beatPosition) override;
    void applyLegato() override;
    bool updateActive() override;
    void release() override;

    // A change of a stepped setting the voice keeps (modes, positions, switches, velocity
    // amounts, the modulation's choices), in plain units. Other parameters are read as blocks.
    void setParameter (int index, float value) noexcept;

    // With a batch, renderModulation() and renderEnvelopes() may leave their envelopes' decays
    // to it: run the batch, then call applyEnvelopeModulation(), or finishEnvelopes(), before
    // anything reads them. Several voices' envelopes may share one batch.
    void renderModulation (int n, const float* modWheel, const float* motion, VornixDSP::DecayBatch* batch = nullptr) noexcept;
    void applyEnvelopeModulation (int n) noexcept { modulation.applyEnvelopeModulation (n); }
    // With a shared render, an LFO (or the vibrato) that runs from another voice's state takes
    // that voice's render of the sub-block (Lfo::render).
    void renderLfo (int n, int lfo, Lfo::SharedRender* shared = nullptr) noexcept;
    void renderEnvelopes (int n, VornixDSP::DecayBatch* batch = nullptr) noexcept;
    void finishEnvelopes (int n, Lfo::SharedRender* vibratoShared = nullptr) noexcept;

    // Copies of the last published display points; any thread.
    Sampler::ReadHeadList getReadHeads() const noexcept { return display.read().heads; }
    GranularSampler::GrainMarkerList getGrainMarkers() const noexcept { return display.read().grains; }

    // What one voice's channel 0 works out in a sub-block that voices struck together would
    // work out alike (the cloud's sweep, the grain clock): the later voices take it instead.
    // The owner clears it before the voices render channel 0, and renders every voice's
    // channel 0 before any voice's channel 1.
    struct SharedChannelZero
    {
        Lfo::SharedRender cloudSweep;
        GranularSampler::SharedClock grainClock;

        void clear() noexcept
        {
            cloudSweep.clear();
            grainClock.clear();
        }
    };

    void shareChannelZero (SharedChannelZero* shared) noexcept;

    VoiceModulation modulation;
    CloudSampler sampler;

private:
    struct DriveStage
    {
        bool on = false;
        Waveshaper shaper;
        Gain gain;
        VornixDSP::DryWet mixer;
        WorkBuffer work;
    };

    struct DisplayPoints
    {
        Sampler::ReadHeadList heads;
        GranularSampler::GrainMarkerList grains;
    };

    // This voice's block of a parameter (zeros before the kernel's first block).
    const float* block (int index) noexcept;
    // The same block, with whether it holds one value throughout.
    BlockParameter blockParameter (int index) noexcept
    {
        const auto found = buffers != nullptr ? buffers->getVoiceBlock (voiceIndex, (uint64_t) index)
                                              : ParameterBufferList::VoiceBlock { nullptr, false };

        return found.values != nullptr ? BlockParameter::block (found.values, found.constant)
                                       : BlockParameter::block (noBlock.data, true);
    }

    // The sampler's gate and trigger: a note that restarts the amplitude envelope while it
    // still sounds fades the old note out first, and the sample restarts only once that fade
    // reaches silence. Also finds where the voice's first note starts.
    void renderSamplerStarts (int n) noexcept;
    void stepSamplerStart (int i) noexcept;

    void publishDisplayPoints() noexcept;

    const ParameterList* parameters = nullptr;
    int samplerMode = normalMode;

    FilterStage filter;
    VornixDSP::ADSR amplitudeEnvelope;
    WorkBuffer amplitude;      // the amplitude envelope of the last sub-block
    WorkBuffer volume;         // 1 unmodulated (the modulation fills what it renders)
    WorkBuffer sampleOffset;   // percent of the sample

    DriveStage drive;
    Gain sampleGain;
    PanStage panStage;
    Lfo vibrato;

    float amplitudeVelocity = 0.0f;
    float filterVelocity = 0.0f;

    WorkBuffer amplitudePeak;
    WorkBuffer filterPeak;
    WorkBuffer vibratoOutput;
    WorkBuffer vibratoDepth;
    WorkBuffer vibratoRestart;
    WorkBuffer grainSize;
    WorkBuffer ownCutoff;
    WorkBuffer samplerGate;
    WorkBuffer samplerTrigger;
    WorkBuffer noBlock;

    float* cutoff = nullptr;   // the voice's cutoff block of the sub-block, which the filter may write
    bool gateWasHeld = false;
    bool samplerStartPending = false;
    bool samplerTriggerPending = false;
    bool noteStarted = false;   // since the voice was last reset
    int firstNoteAt = -1;       // where the first note started, when in this sub-block
    int silentUntil = 0;        // the sub-block's samples before the first note

    SeqLock<DisplayPoints> display;
};
