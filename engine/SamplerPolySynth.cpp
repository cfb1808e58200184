/*
 * Runs the sampler voices and the shared delay and reverb as one instrument. The constructor
 * points every voice at one parameter list, one sample and one shared channel-zero store, and
 * prepare, reset, transport and stepped parameter changes reach both the base's voices and the
 * effects. For each sub-block, renderControlSignals must run before renderOutput. The first runs
 * the voices' modulation pass, and the second sums the active voices one channel at a time,
 * filtering them in lanes, then applies the delay per channel, the reverb on the pair and the
 * output gain.
 */
#include "engine/SamplerPolySynth.h"

#include "core/SampleBuffer.h"
#include "core/Vector.h"


SamplerPolySynth::SamplerPolySynth (ParameterBufferList& parameterBuffers, const ParameterList& parameters, SampleBuffer& sample)
    : PolySynth (parameterBuffers)
{
    for (auto& voice : voices)
    {
        voice->setParameterList (parameters);
        // Each voice keeps only a pointer, so the sample buffer must outlive the synth.
        voice->sampler.sample = &sample;
        // All voices get the same store; renderOutput clears it at the start of each sub-block.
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

    // When the kernel set no motion block, noMotion's data stands in, so the pass always gets a
    // readable block.
    renderModulationPass (voices, n, modWheelBlock, motionBlock != nullptr ? motionBlock : noMotion.data,
                          getNewestVoiceIndex(), publishedLfo);
}

void SamplerPolySynth::renderOutput (float* left, float* right, int n) noexcept
{
    float* const outputs[] = { left, right };

    // Every voice renders channel 0 before any renders channel 1, so what one works out on
    // channel 0 stays as it is while the later voices take it.
    sharedChannelZero.clear();

    int sounding = 0;

    // Collected once, so both channels visit the same voices in the same order and the groups line
    // up across channels.
    for (auto& voice : voices)
        if (voice->active)
            soundingVoices[(size_t) sounding++] = voice.get();

    for (int c = 0; c < 2; ++c)
    {
        vec::zero (outputs[c], n);

        // Voices in groups whose filters run together, one lane each.
        for (int first = 0; first < sounding; first += vec::maxIIRLanes)
        {
            // With a lane width of L and 2L + 1 voices sounding, the groups hold L, L and 1
            // voices.
            const int members = std::min (sounding - first, vec::maxIIRLanes);
            int lanes = 0;

            // A voice that hands over no filter lane does not advance `lanes`, so lane indices can
            // fall behind voice indices; such a voice still gets finishChannel below.
            for (int m = 0; m < members; ++m)
                if (soundingVoices[(size_t) (first + m)]->renderToFilter (voiceOutputs[(size_t) m], n, c, filterLanes[(size_t) lanes]))
                    ++lanes;

            // The filters run only if at least one voice in the group filled a lane.
            if (lanes > 0)
                vec::iirFilterLanes (filterLanes.data(), lanes, FilterStage::sections, n);

            for (int m = 0; m < members; ++m)
            {
                soundingVoices[(size_t) (first + m)]->finishChannel (voiceOutputs[(size_t) m], n, c);
                vec::add (outputs[c], voiceOutputs[(size_t) m], n);
            }
        }

        // The delay works one channel at a time, so it runs inside the loop; the reverb needs both
        // channels and runs after it.
        effects.renderDelay (outputs[c], n, c, buffers);
    }

    effects.renderReverb (left, right, n, buffers);
    // The gain is applied after the reverb, so it scales the whole wet sum.
    vec::multiply (left, outputGain, n);
    vec::multiply (right, outputGain, n);
}
