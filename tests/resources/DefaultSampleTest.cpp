/*
 * Checks the embedded sample defaultSampleWav: its RIFF chunk layout, its 16-bit stereo format at
 * 44.1 kHz, a pitch of middle C in two slightly differing channels, and a -3 dB peak that decays
 * to silence without clicks. readDefaultSample decodes the bytes with JUCE's WAV reader into a
 * float buffer, which the later tests measure. magnitudeAt is a Goertzel filter that
 * strongestFrequency sweeps first coarsely and then finely, and rmsOf averages power over all
 * channels.
 */
#include "resources/DefaultSample.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    juce::AudioBuffer<float> readDefaultSample()
    {
        juce::WavAudioFormat wav;
        // The stream reads the bytes in place without copying them. Once the reader opens, it owns
        // the stream, and the true argument deletes the stream if opening fails.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (new juce::MemoryInputStream (defaultSampleWav, defaultSampleWavSize, false), true));

        // An unreadable sample yields an empty buffer, which the callers' channel and length
        // assertions then catch.
        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    // Magnitude of one frequency in a signal (Goertzel).
    double magnitudeAt (const std::vector<float>& signal, double frequency, double sampleRate)
    {
        // This is the Goertzel coefficient 2cos(2πf/fs); for 261.63 Hz at 44100 Hz it is about
        // 1.9986.
        const auto coefficient = 2.0 * std::cos (2.0 * juce::MathConstants<double>::pi * frequency / sampleRate);
        double s1 = 0.0, s2 = 0.0;

        for (auto x : signal)
        {
            const auto s0 = x + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }

        // The power comes from the last two states; it grows with the signal's length, so
        // magnitudes compare only across inputs of equal length.
        return std::sqrt (s1 * s1 + s2 * s2 - coefficient * s1 * s2);
    }

    // The frequency of the strongest partial between low and high, to a hundredth of a hertz.
    double strongestFrequency (const std::vector<float>& signal, double low, double high, double sampleRate)
    {
        auto best = low;

        // The first pass takes 2 Hz steps over low..high, and the second takes 0.01 Hz steps
        // within 2 Hz either side of the coarse winner. From 60 to 1500 Hz that is about 721 plus
        // 401 filter runs.
        for (const double step : { 2.0, 0.01 })
        {
            // This is reset each pass, so the fine pass picks its own maximum within its window.
            double bestMagnitude = -1.0;
            const auto from = step < 1.0 ? best - 2.0 : low, to = step < 1.0 ? best + 2.0 : high;

            for (auto f = from; f <= to; f += step)
            {
                if (const auto m = magnitudeAt (signal, f, sampleRate); m > bestMagnitude)
                {
                    bestMagnitude = m;
                    best = f;
                }
            }
        }

        return best;
    }

    double rmsOf (const juce::AudioBuffer<float>& audio, int start, int count)
    {
        double sum = 0.0;

        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = start; i < start + count; ++i)
                sum += (double) audio.getSample (c, i) * audio.getSample (c, i);

        // This is the mean square over count samples of every channel; count must be positive and
        // the window must lie inside the buffer.
        return std::sqrt (sum / (count * audio.getNumChannels()));
    }
}

TEST (DefaultSample, IsAStereoWavOfTwoAndAHalfSeconds)
{
    ASSERT_EQ (defaultSampleWavSize, 445488u);
    EXPECT_EQ (std::memcmp (defaultSampleWav, "RIFF", 4), 0);
    EXPECT_EQ (std::memcmp (defaultSampleWav + 8, "WAVE", 4), 0);

    // The chunks in order, with their sizes.
    std::vector<std::pair<std::string, uint32_t>> chunks;

    // Walks the chunk headers after the 12-byte RIFF/WAVE header: a four-byte id, a little-endian
    // size, then the body. 12 + 36 + 24 + 4016 + 441400 gives the asserted 445488 bytes.
    for (size_t i = 12; i + 8 <= defaultSampleWavSize;)
    {
        const auto size = juce::ByteOrder::littleEndianInt (defaultSampleWav + i + 4);
        chunks.emplace_back (std::string (reinterpret_cast<const char*> (defaultSampleWav + i), 4), size);
        i += 8 + size;
    }

    // The data size is 110348 frames × 2 channels × 2 bytes.
    const std::vector<std::pair<std::string, uint32_t>> expected { { "JUNK", 28 }, { "fmt ", 16 }, { "FLLR", 4008 }, { "data", 441392 } };
    EXPECT_EQ (chunks, expected);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (defaultSampleWav, defaultSampleWavSize, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_FALSE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->lengthInSamples, 110348);
}

TEST (DefaultSample, SoundsAtMiddleC)
{
    const auto audio = readDefaultSample();
    ASSERT_EQ (audio.getNumChannels(), 2);

    // The first half second of each channel: the fundamental is the strongest partial.
    for (int c = 0; c < 2; ++c)
    {
        // 22050 samples is half a second at 44100 Hz, and 261.63 Hz is middle C.
        const std::vector<float> start (audio.getReadPointer (c), audio.getReadPointer (c) + 22050);
        EXPECT_NEAR (strongestFrequency (start, 60.0, 1500.0, 44100.0), 261.63, 0.3) << "channel " << c;
    }

    // The channels differ a little (width), but they are the same tone.
    double difference = 0.0, level = 0.0;

    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        difference += std::abs (audio.getSample (0, i) - audio.getSample (1, i));
        level += std::abs (audio.getSample (0, i));
    }

    // The summed |L−R| must lie between 5% and 100% of the summed |L|.
    EXPECT_GT (difference, level * 0.05);
    EXPECT_LT (difference, level * 1.0);
}

TEST (DefaultSample, PeaksAtMinusThreeDecibelsAndDecaysToSilenceWithoutClicks)
{
    const auto audio = readDefaultSample();
    ASSERT_EQ (audio.getNumSamples(), 110348);

    const auto peak = audio.getMagnitude (0, audio.getNumSamples());
    // A level of -3 dB is a gain of about 0.708.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (peak), -3.0f, 0.1f);

    const auto second = 44100;
    // The windows are the first half second, the half second from one second in, and the last
    // quarter second.
    const auto start = rmsOf (audio, 0, second / 2), middle = rmsOf (audio, second, second / 2);
    const auto end = rmsOf (audio, audio.getNumSamples() - second / 4, second / 4);
    EXPECT_LT (middle, start * 0.5) << "it decays";
    EXPECT_LT (end, start * 0.03) << "to silence";

    // A click is a jump the tone's own partials (the highest near 2.1 kHz) can't make: the
    // second difference of the waveform stays far below it everywhere, and the ends are 0.
    for (int c = 0; c < 2; ++c)
    {
        const auto* x = audio.getReadPointer (c);
        float largest = 0.0f;

        for (int i = 1; i + 1 < audio.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (x[i + 1] - 2.0f * x[i] + x[i - 1]));

        EXPECT_LT (largest, 0.02f) << "channel " << c;
        // The first sample may be off zero by one 16-bit step, 1/32768.
        EXPECT_LE (std::abs (x[0]), 1.0f / 32768.0f);
        EXPECT_EQ (x[audio.getNumSamples() - 1], 0.0f);
    }
}
