#pragma once

#include "core/ParameterIndex.h"
#include "core/TindrelDSPKernel.h"
#include "tests/engine/SignalTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The instrument's kernel, prepared and given a known sample, driven the way the processor
// drives it: MIDI before a segment, then the segment in pieces of at most 4,096 samples
// written from their start in the host block.
class KernelRig
{
public:
    static constexpr double toneFrequency = 261.6255653005986;   // middle C: note 60 plays it as recorded

    explicit KernelRig (double rate = 44100.0, int channels = 2)
    {
        kernel.sampleRate = rate;
        kernel.numChannels = channels;
        kernel.smoothingSamples = (uint64_t) std::floor (rate * (double) 0.02f);
        kernel.getParameterList().smoothingSamples = kernel.smoothingSamples;
        kernel.prepare();
        writeTone (4.0);
    }

    // A plain sine at middle C, seconds long at 44.1 kHz, at half scale.
    void writeTone (double seconds)
    {
        SampleBuffer::WriteScope write (kernel.sampleBuffer);
        const auto length = (int) (seconds * 44100.0);
        const auto tone = testing_signals::sine (length, toneFrequency, 44100.0, 0.5);
        std::copy (tone.begin(), tone.end(), write.getChannel (0));
        std::copy (tone.begin(), tone.end(), write.getChannel (1));

        write.setNumChannels (2);
        write.setSampleRate (44100.0);
        write.setLength (length);
    }

    // A plain value, with no ramp.
    void set (int index, float value)
    {
        kernel.setParameter (index, value, 0);

        if (auto* ramp = kernel.getParameterList().getParameter (index)->smoother.ramp.get())
            ramp->snapToTarget();
    }

    void midi (uint8_t status, int data1, int data2)
    {
        const uint8_t bytes[] = { status, (uint8_t) data1, (uint8_t) data2 };
        kernel.handleMidiMessage (bytes, ++time, 0);
    }

    void noteOn (int note, int velocity = 100, int channel = 0) { midi ((uint8_t) (0x90 | channel), note, velocity); }
    void noteOff (int note, int channel = 0) { midi ((uint8_t) (0x80 | channel), note, 0); }

    // One segment of a host block: pieces of at most 4,096 samples from `start`, written into
    // `out` (one vector per channel, indexed from the host block's first sample).
    void renderSegment (std::vector<std::vector<float>>& out, int64_t blockStart, int start, int n)
    {
        juce::ScopedNoDenormals noDenormals;
        channels.resize (out.size());

        for (size_t c = 0; c < out.size(); ++c)
            channels[c] = out[c].data() + blockStart;

        kernel.outputChannels = channels.data();

        for (int from = start; from < start + n; from += maxBlockSize)
            kernel.process (std::min (maxBlockSize, start + n - from), from, 0);

        kernel.outputChannels = nullptr;
    }

    // length samples in host blocks of blockSize, with no MIDI inside; the transport moves on
    // by each block while it plays.
    std::vector<std::vector<float>> render (int length, int blockSize = 512)
    {
        std::vector<std::vector<float>> out ((size_t) std::max (kernel.numChannels, 1), std::vector<float> ((size_t) length));

        for (int from = 0; from < length; from += blockSize)
        {
            const int n = std::min (blockSize, length - from);
            renderSegment (out, from, 0, n);
            advanceTransport (n);
        }

        return out;
    }

    void advanceTransport (int samples)
    {
        auto& t = kernel.transport;

        if (t.isPlaying)
            t.ppqPosition += (double) samples / kernel.sampleRate * t.bpm / 60.0;

        t.timeInSamples += samples;
    }

    SamplerPolySynth& synth() { return kernel.getPolySynth(); }
    SamplerMonoSynth& voice (int v) { return synth().getVoice (v); }

    TindrelDSPKernel kernel;

private:
    int64_t time = 0;
    std::vector<float*> channels;   // the output pointers of the segment being rendered
};

inline float peakOf (const std::vector<std::vector<float>>& channels, size_t from = 0)
{
    float peak = 0.0f;

    for (const auto& c : channels)
        for (size_t i = from; i < c.size(); ++i)
            peak = std::max (peak, std::abs (c[i]));

    return peak;
}

inline double rmsOf (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    return testing_signals::rms (x, from, std::min (to, x.size()));
}
