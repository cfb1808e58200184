#pragma once

#include "core/DSPKernel.h"
#include "core/ParameterBufferList.h"
#include "core/ParameterIndex.h"
#include "core/SampleBuffer.h"
#include "core/TindrelDSPKernel.h"
#include "core/TindrelParameterList.h"
#include "core/Vector.h"
#include "tests/support/ParameterKernel.h"
#include "engine/ChannelExpressionState.h"
#include "engine/SamplerMonoSynth.h"
#include "engine/SamplerPolySynth.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// The voices' surroundings, for tests and benchmarks. It plays the kernel: the instrument's
// parameters, their ramps rendered every sub-block with the voices' copies made stale each
// time, the transport, one sample read scope per host block and the split of a host block
// into sub-blocks. And it plays the poly synth: notes handed to the voices at their sample
// times, the channel expression, mod wheel and pitch bend, the control pass in its order, one
// voice's shared modulation and the sum of the voices.
class VoiceHarness
{
public:
    static constexpr int numChannels = 2;

    VoiceHarness (SampleBuffer& sampleBuffer, int numVoices = 1, double sampleRate = 44100.0)
        : sample (sampleBuffer), rate (sampleRate)
    {
        auto& parameters = kernel.getParameterList();

        for (auto* p : parameters.hostParameters)
            buffers.ensureBuffer ((uint64_t) p->index);

        TindrelDSPKernel::allocateVoiceBlocks (buffers);
        expression.prepare (numChannels, rate);

        for (int v = 0; v < numVoices; ++v)
        {
            auto voice = std::make_unique<SamplerMonoSynth>();
            voice->setParameterList (parameters);
            voice->setVoice ((uint64_t) v, buffers);
            voice->channelExpression = &expression;
            voice->sampler.sample = &sample;
            voice->prepare (numChannels, rate);
            voices.push_back (std::move (voice));
        }

        kernel.onChange = [this] (int index, float value)
        {
            if (index == ParameterIndex::PitchBend)
                pitchBendRange = (float) std::lround (value);

            for (auto& voice : voices)
                voice->setParameter (index, value);
        };

        for (auto* p : parameters.hostParameters)
            set (p->index, p->defaultValue);
    }

    SamplerMonoSynth& voice (int v) { return *voices[(size_t) v]; }

    // A plain value, at once (no ramp).
    void set (int index, float value) { kernel.setParameter (index, value, 0); }

    void setLegato (bool legato)
    {
        for (auto& voice : voices)
        {
            voice->legato = legato;
            voice->applyLegato();
        }
    }

    // Notes at absolute sample times, handed to the voice in the sub-block that holds them.
    uint64_t noteOn (int voice, int64_t time, int note, int velocity = 100, int channel = 0)
    {
        NoteEvent e;
        e.note = note;
        e.velocity = velocity;
        e.channel = channel;
        e.noteId = NotesState::nextNoteId();
        schedule ({ time, voice, e, false });
        return e.noteId;
    }

    void noteOff (int voice, int64_t time) { schedule ({ time, voice, {}, true }); }

    // Controllers: targets, picked up by the ramps at the next sub-block.
    void setModWheel (float value) { modWheel.setControllerTarget (value); }
    void setPitchBend (float value) { pitchBend.setControllerTarget (value); }

    // Per MIDI channel, unshaped: pitch bend in semitones, pressure, slide, controller 75.
    enum ChannelValue
    {
        channelPitchBend,
        channelPressure,
        channelSlide,
        channelController75
    };

    void setChannelValue (ChannelValue kind, int channel, float value)
    {
        auto& values = channelValues[(size_t) kind];
        values[(size_t) channel] = value;

        switch (kind)
        {
            case channelPitchBend:    expression.setPitchBends (values.data(), 0.0f); break;
            case channelPressure:     expression.setPressures (values.data(), 0.0f); break;
            case channelSlide:        expression.setSlides (values.data(), 0.0f); break;
            case channelController75: expression.setController75Values (values.data(), 0.0f); break;
        }
    }

    // Renders length samples in host blocks of blockSize (each split into sub-blocks as the
    // kernel splits them). Returns both channels of the sum; perVoice, when given, receives
    // each voice's own output.
    std::vector<std::vector<float>> render (int length, int blockSize,
                                            std::vector<std::vector<std::vector<float>>>* perVoice = nullptr)
    {
        std::vector<std::vector<float>> out (numChannels, std::vector<float> ((size_t) length));

        if (perVoice != nullptr)
            perVoice->assign (voices.size(), std::vector<std::vector<float>> (numChannels, std::vector<float> ((size_t) length)));

        for (int from = 0; from < length; from += blockSize)
        {
            juce::ScopedNoDenormals noDenormals;
            const SampleBuffer::ReadScope scope (sample);
            const int n = std::min (blockSize, length - from);

            for (auto& voice : voices)
                voice->setTransport (transport, 0);

            const int largest = TindrelDSPKernel::firstSubBlockLength (n);

            for (int o = 0; o < n; o += largest)
            {
                const int k = std::min (largest, n - o);
                renderSubBlock (k, out[0].data() + from + o, out[1].data() + from + o, perVoice, from + o);
            }

            if (transport.isPlaying)
                transport.ppqPosition += (double) n / rate * transport.bpm / 60.0;
        }

        return out;
    }

    // One sub-block at sample time `time`: the kernel's ramps, the notes due, then the poly
    // synth's passes.
    void renderSubBlock (int n, float* left, float* right,
                         std::vector<std::vector<std::vector<float>>>* perVoice = nullptr, int64_t time = 0)
    {
        renderParameters (n);
        handOverNotes (time, n);
        renderVoices (n, left, right, perVoice, time);
    }

    // The kernel's part of a sub-block: every ramp renders and the voices' copies go stale.
    void renderParameters (int n)
    {
        kernel.renderParameterBlocks (buffers, n);
    }

    // The poly synth's part: the control pass of every voice, one voice's shared modulation
    // and the sum.
    void renderVoices (int n, float* left, float* right,
                       std::vector<std::vector<std::vector<float>>>* perVoice = nullptr, int64_t time = 0)
    {
        expression.beginSubBlock();
        bool changed = false;
        modWheel.startRamp ((uint64_t) std::floor (rate * 0.02));
        const float* wheel = modWheel.renderBlock (n, changed);
        pitchBend.startRamp ((uint64_t) std::floor (rate * 0.045));
        vec::multiply (pitchBend.renderBlock (n, changed), pitchBendRange, bendSignal.data(), n);
        const float* glide = buffers.getBuffer (0, ParameterIndex::Glide);

        for (auto& voice : voices)
        {
            voice->glideBlock = glide;

            if (voice->updateActive())
            {
                voice->renderEvents (n);
                vec::add (voice->pitch.data, bendSignal.data(), n);
            }
        }

        SamplerPolySynth::renderModulationPass (voices, n, wheel, motion.data(), newestVoice, publishedLfo);

        float* outputs[numChannels] = { left, right };

        for (int c = 0; c < numChannels; ++c)
        {
            vec::zero (outputs[c], n);

            for (size_t v = 0; v < voices.size(); ++v)
            {
                if (! voices[v]->active)
                    continue;

                voices[v]->renderChannel (voiceOutput.data(), n, c);
                vec::add (outputs[c], voiceOutput.data(), n);

                if (perVoice != nullptr)
                    std::copy (voiceOutput.begin(), voiceOutput.begin() + n, (*perVoice)[v][(size_t) c].begin() + time);
            }
        }

        if (afterSubBlock)
            afterSubBlock (time, n);
    }

    // The last value of a parameter block as voice v read it in the last sub-block.
    float lastValue (int v, int index) { return buffers.getBuffer ((uint64_t) v, (uint64_t) index)[buffers.blockLength - 1]; }

    ParameterKernel kernel;
    ParameterBufferList buffers;
    ChannelExpressionState expression;
    SampleBuffer& sample;
    const double rate;
    TransportState transport;
    std::vector<float> motion = std::vector<float> (maxBlockSize, 0.0f);
    std::function<void (int64_t time, int n)> afterSubBlock;

private:
    struct ScheduledEvent
    {
        int64_t time;
        int voice;
        NoteEvent event;
        bool noteOff;
    };

    void schedule (const ScheduledEvent& e)
    {
        const auto later = std::upper_bound (events.begin(), events.end(), e.time,
                                             [] (int64_t t, const ScheduledEvent& x) { return t < x.time; });
        events.insert (later, e);
    }

    void handOverNotes (int64_t time, int n)
    {
        while (nextEvent < events.size() && events[nextEvent].time < time + n)
        {
            const auto& e = events[nextEvent++];
            auto& voice = *voices[(size_t) e.voice];
            const auto offset = (int) std::max<int64_t> (e.time - time, 0);

            if (e.noteOff)
            {
                voice.queueNoteOff (offset);
            }
            else
            {
                auto event = e.event;
                event.sampleOffset = offset;
                voice.takeNoteEvents (&event, 1);
                newestVoice = e.voice;
            }
        }
    }

    std::vector<std::unique_ptr<SamplerMonoSynth>> voices;
    std::vector<ScheduledEvent> events;
    size_t nextEvent = 0;
    int newestVoice = -1;

    RampedValue modWheel { 0.0f };
    RampedValue pitchBend { 0.0f };
    float pitchBendRange = 2.0f;
    SamplerPolySynth::PublishedLfoValues publishedLfo {};
    std::array<std::array<float, ChannelExpressionState::numMidiChannels>, 4> channelValues {};

    std::vector<float> bendSignal = std::vector<float> (maxBlockSize);
    std::vector<float> voiceOutput = std::vector<float> (maxBlockSize);
};
