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
        voice->shareChannelZero (&sharedChannelZero);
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

    renderModulationPass (voices, n, modWheelBlock, motionBlock != nullptr ? motionBlock : noMotion.data,
                          getNewestVoiceIndex(), publishedLfo);
}

void SamplerPolySynth::renderOutput (float* left, float* right, int n) noexcept
{
    float* const outputs[] = { left, right };

    // Every voice renders channel 0 before any renders channel 1, so what one works out on
    // channel 0 stays as it is while the later voices take it.
    sharedChannelZero.clear();

    for (int c = 0; c < 2; ++c)
    {
        vec::zero (outputs[c], n);

        for (size_t v = 0; v < voices.size();)
        {
            SamplerMonoSynth* group[vec::maxIIRLanes] {};
            vec::IIRLane filterLanes[vec::maxIIRLanes];
            int members = 0, lanes = 0;

            for (; v < voices.size() && members < vec::maxIIRLanes; ++v)
            {
                auto& voice = voices[v];

                if (! voice->active)
                    continue;

                if (voice->renderToFilter (voiceOutputs[(size_t) members], n, c, filterLanes[lanes]))
                    ++lanes;

                group[members++] = voice.get();
            }

            vec::iirFilterLanes (filterLanes, lanes, FilterStage::sections, n);

            for (int m = 0; m < members; ++m)
            {
                group[m]->finishChannel (voiceOutputs[(size_t) m], n, c);
                vec::add (outputs[c], voiceOutputs[(size_t) m], n);
            }
        }

        effects.renderDelay (outputs[c], n, c, buffers);
    }

    effects.renderReverb (left, right, n, buffers);
    vec::multiply (left, outputGain, n);
    vec::multiply (right, outputGain, n);
}
