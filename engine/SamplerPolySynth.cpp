#include "engine/SamplerPolySynth.h"

#include "core/SampleBuffer.h"
#include "core/Vector.h"


SamplerPolySynth::SamplerPolySynth (ParameterBufferList& parameterBuffers, const ParameterList& parameters, SampleBuffer& sample)
    : PolySynth (parameterBuffers)
{
    for (auto& voice : voices)
    {
        voice->setParameterList (parameters);
        voice->sampler.sample = &sample;
    }
}

void SamplerPolySynth::prepare (int channels, double rate)
{
    PolySynth::prepare (channels, rate);
    effects.prepare (channels, rate);
}

void SamplerPolySynth::reset()
{
    PolySynth::reset();
    effects.reset();
}

void SamplerPolySynth::setTransport (const TransportState& transport, int sampleOffset)
{
    PolySynth::setTransport (transport, sampleOffset);
    effects.setTempo ((float) transport.bpm);
}

void SamplerPolySynth::setParameter (int index, float value) noexcept
{
    for (auto& voice : voices)
        voice->setParameter (index, value);

    effects.setParameter (index, value);
}

void SamplerPolySynth::renderControlSignals (int n)
{
    PolySynth::renderControlSignals (n);

    const float* motion = motionBlock != nullptr ? motionBlock : noMotion.data;
    auto& shared = *voices[0];

    for (size_t v = 0; v < voices.size(); ++v)
    {
        auto& voice = *voices[v];

        // Voice 0 always runs: its LFOs are everyone's unless they are per voice.
        if (! voice.active && v != 0)
            continue;

        voice.renderModulation (n, modWheelBlock, motion);

        for (auto lfo : { VoiceModulation::lfo2, VoiceModulation::lfo1 })
        {
            if (v == 0 || shared.modulation.getLfo (lfo).syncMode == Lfo::triggeredRate)
                voice.renderLfo (n, lfo);
            else
                vec::copy (shared.modulation.getLfoOutput (lfo), voice.modulation.getLfoOutput (lfo), n);

            publishedLfo[(size_t) lfo] = voice.modulation.getLfoOutput (lfo)[0];
            voice.modulation.applyLfoModulation (n, lfo);
        }

        voice.renderEnvelopes (n);
    }

    const int newestVoice = getNewestVoiceIndex();
    const bool newestActive = newestVoice >= 0 && voices[(size_t) newestVoice]->active;
    voices[(size_t) sharedModulationVoice (newestVoice, newestActive)]->modulation.applySharedModulation (n);
}

void SamplerPolySynth::renderOutput (float* left, float* right, int n) noexcept
{
    float* const outputs[] = { left, right };

    for (int c = 0; c < 2; ++c)
    {
        vec::zero (outputs[c], n);

        for (auto& voice : voices)
        {
            if (! voice->active)
                continue;

            voice->renderChannel (voiceOutput, n, c);
            vec::add (outputs[c], voiceOutput, n);
        }

        effects.renderDelay (outputs[c], n, c, buffers);
    }

    effects.renderReverb (left, right, n, buffers);
    vec::multiply (left, outputGain, n);
    vec::multiply (right, outputGain, n);
}
