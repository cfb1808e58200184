#pragma once

// Sample sources and checks shared by the sample-storage tests.

#include "core/SampleBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr float step24 = 1.0f / 8388608.0f;     // one step of a 24-bit sample

// A reader of made-up float audio: frame i of channel c is valueAt (c, i). It can be told
// to fail, and reports its destruction.
class SyntheticReader : public juce::AudioFormatReader
{
public:
    using ValueFunction = std::function<float (int channel, juce::int64 frame)>;

    SyntheticReader (int channels, juce::int64 frames, double rate, ValueFunction f = defaultValue)
        : juce::AudioFormatReader (nullptr, "Synthetic"), valueAt (std::move (f))
    {
        numChannels = (unsigned int) channels;
        lengthInSamples = frames;
        sampleRate = rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    ~SyntheticReader() override
    {
        if (destroyed != nullptr)
            *destroyed = true;
    }

    // Channel 0 counts frames in thousandths, channel c is channel 0 plus c.
    static float defaultValue (int channel, juce::int64 frame) { return (float) frame * 0.001f + (float) channel; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        if (fails)
            return false;

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            auto* out = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer;

            for (int i = 0; i < numSamples; ++i)
                out[i] = c < (int) numChannels ? valueAt (c, startSampleInFile + i) : 0.0f;
        }

        return true;
    }

    ValueFunction valueAt;
    bool fails = false;
    bool* destroyed = nullptr;
};

// The bytes of an audio file that JUCE's writer for the format makes from planar float
// channels (the audio data last, after the header chunks).
inline juce::MemoryBlock makeAudioFile (juce::AudioFormat& format, const std::vector<std::vector<float>>& channels,
                                        double rate, int bits = 16)
{
    juce::MemoryBlock file;
    auto stream = std::make_unique<juce::MemoryOutputStream> (file, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) channels.size(), bits, {}, 0));

    if (writer != nullptr)
    {
        stream.release();
        std::vector<const float*> pointers;

        for (const auto& c : channels)
            pointers.push_back (c.data());

        writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), channels.empty() ? 0 : (int) channels[0].size());
    }

    return file;
}

// The bytes of a WAV file that JUCE's writer makes from planar float channels.
inline juce::MemoryBlock makeWavFile (const std::vector<std::vector<float>>& channels, double rate, int bits = 16)
{
    juce::WavAudioFormat wav;
    return makeAudioFile (wav, channels, rate, bits);
}

// What a listener would notice changing about the sample: its shape and every value.
struct SampleFingerprint
{
    int64_t length = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    uint64_t hash = 0;

    bool operator== (const SampleFingerprint& other) const
    {
        return length == other.length && numChannels == other.numChannels
            && sampleRate == other.sampleRate && hash == other.hash;
    }
};

inline SampleFingerprint fingerprintOf (SampleBuffer& buffer)
{
    const SampleBuffer::LockedReadScope read (buffer);
    const auto& view = read.getView();
    SampleFingerprint f { view.length, view.numChannels, view.sampleRate, 1469598103934665603ull };

    for (int c = 0; c < view.numChannels; ++c)
    {
        const auto* bytes = reinterpret_cast<const uint8_t*> (view.channels[c]);

        for (size_t i = 0; i < (size_t) view.length * sizeof (float); ++i)
            f.hash = (f.hash ^ bytes[i]) * 1099511628211ull;
    }

    return f;
}

// The sample's frames as vectors, one per channel.
inline std::vector<std::vector<float>> framesOf (SampleBuffer& buffer)
{
    const SampleBuffer::LockedReadScope read (buffer);
    const auto& view = read.getView();
    std::vector<std::vector<float>> frames;

    for (int c = 0; c < view.numChannels; ++c)
        frames.emplace_back (view.channels[c], view.channels[c] + view.length);

    return frames;
}
