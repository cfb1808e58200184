#include "engine/CloudSampler.h"

#include "core/Random.h"
#include "SamplerHarness.h"
#include "SignalTestHelpers.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace sampler_harness;
using namespace testing_signals;

// What every playback mode shares: the same sound at any block size, no read beyond the
// sample, no allocation.
namespace
{
    struct ModeCase
    {
        const char* name;
        Mode mode;
        int loopMode;
        int channels;
        float turbulence = 0.0f;
        float spread = 0.0f;
    };

    // Stereo only without random grain starts and levels: the channels draw from one random
    // source, so how their draws interleave depends on the block size.
    const ModeCase modeCases[] = {
        { "normal", Mode::normal, Sampler::noLoop, 2 },
        { "normal forward loop", Mode::normal, Sampler::forwardLoop, 2 },
        { "normal ping-pong loop", Mode::normal, Sampler::pingPongLoop, 2 },
        { "granular", Mode::granular, Sampler::noLoop, 2 },
        { "granular forward loop", Mode::granular, Sampler::forwardLoop, 2 },
        { "granular ping-pong loop, random grains", Mode::granular, Sampler::pingPongLoop, 1, 0.2f, 0.4f },
        { "cloud", Mode::cloud, Sampler::noLoop, 2 },
        { "cloud, random grains", Mode::cloud, Sampler::noLoop, 1, 0.2f, 0.4f },
    };

    std::vector<float> vibrato (int n, float centre)
    {
        std::vector<float> pitch ((size_t) n);

        for (int i = 0; i < n; ++i)
            pitch[(size_t) i] = centre + 0.3f * (float) std::sin (2.0 * M_PI * 5.0 * i / engineRate);

        return pitch;
    }

    // A phrase on one voice: a note, its release, a new note while the voice still sounds (and
    // crossfades in a loop), and another, with vibrato.
    Note phrase (int length)
    {
        Note note (length);
        note.pitch = vibrato (length, 64.3f);
        note.on (300).off (14000).on (14500).off (24900).on (25000);
        return note;
    }

    GrainSettings grainSettings (const ModeCase& c, int length)
    {
        GrainSettings settings (length);
        settings.speed = settings.block (c.loopMode == Sampler::noLoop ? 1.3f : 0.8f);
        settings.size = settings.block (45.0f);
        settings.turbulence = settings.block (c.turbulence);
        settings.spread = settings.block (c.spread);
        settings.window = settings.block (0.15f);
        settings.position = settings.block (0.4f);
        settings.rate = settings.block (1.5f);
        return settings;
    }

    void configure (CloudSampler& sampler, const ModeCase& c)
    {
        sampler.loopMode = c.loopMode;
        sampler.start = 5.0f;
        sampler.loopStart = 30.0f;
        sampler.end = 70.0f;
        sampler.crossfade = 40.0f;
        sampler.wrapReads = false;
    }

    std::vector<std::vector<float>> playPhrase (Sample& sample, const ModeCase& c, int length, int blockSize)
    {
        Random::seed (5u);
        Player player (sample, c.channels);
        configure (player.sampler, c);
        const auto note = phrase (length);
        const auto settings = grainSettings (c, length);

        return player.play (c.mode, note, settings, blockSize);
    }

    std::vector<std::vector<float>> stereoSample (int length)
    {
        return { sum (sine (length, 441.0, engineRate, 0.6), sine (length, 1234.0, engineRate, 0.3)), sine (length, 523.0, engineRate, 0.8) };
    }
}

// Notes, loop turns, crossfades and new grains fall at the same samples whatever the host's
// block size.
TEST (SamplerModes, TheSameSoundAtEveryBlockSize)
{
    constexpr int length = 36000;
    Sample sample (stereoSample (12000));

    for (const auto& c : modeCases)
    {
        const auto reference = playPhrase (sample, c, length, 64);
        EXPECT_GT (vec::findMaximumAbsolute (reference[0].data(), length), 0.3f) << c.name;

        // The cloud's sweep LFO builds its phase ramp per block, so its positions round
        // differently at other block sizes, by a thousandth of a frame or so.
        const float tolerance = c.mode == Mode::cloud ? 2.0e-3f : 1.0e-4f;

        for (const int blockSize : { 441, 512, 1000, 4096 })
        {
            const auto out = playPhrase (sample, c, length, blockSize);

            for (size_t ch = 0; ch < out.size(); ++ch)
                for (size_t i = 0; i < out[ch].size(); ++i)
                    ASSERT_NEAR (out[ch][i], reference[ch][i], tolerance) << c.name << ", block " << blockSize << ", channel " << ch << ", sample " << i;
        }
    }
}

// Samples of 0, 1 and 2 frames, mono and stereo, at a high pitch and with the points moved
// beyond the sample: every frame beyond the length is NaN, and none reaches the output.
TEST (SamplerModes, TinySamplesAreNeverReadBeyondTheirEnd)
{
    constexpr int length = 6000;

    for (const int frames : { 0, 1, 2 })
        for (const int sampleChannels : { 1, 2 })
        {
            Sample sample (std::vector<std::vector<float>> ((size_t) sampleChannels, std::vector<float> ((size_t) frames, 0.5f)));

            for (const auto& c : modeCases)
                for (const bool wrapReads : { false, true })
                {
                    Random::seed (3u);
                    Player player (sample, 2);
                    configure (player.sampler, c);
                    player.sampler.wrapReads = wrapReads;
                    const std::vector<float> offset ((size_t) length, 60.0f);
                    player.sampler.sampleOffset = offset.data();

                    auto note = phrase (length);
                    note.pitch = vibrato (length, 100.0f);
                    auto settings = grainSettings (c, length);
                    settings.turbulence = settings.block (1.0f);

                    const auto out = player.play (c.mode, note, settings, 441);

                    ASSERT_TRUE (allFinite (out)) << c.name << ", " << frames << " frames, " << sampleChannels << " channels";
                }
        }
}

// A writer that leaves a channel count outside 1..2: the voices read the sample's first
// channels and never divide by zero or step past its two channel arrays.
TEST (SamplerModes, AChannelCountOutsideOneToTwo)
{
    constexpr int length = 3000;
    Sample sample ({ std::vector<float> (2000, 0.25f), std::vector<float> (2000, -0.25f) });

    for (const int count : { 0, 3 })
    {
        {
            SampleBuffer::WriteScope scope (*sample.buffer);
            scope.setNumChannels (count);
        }

        for (const auto& c : modeCases)
        {
            Player player (sample, 2);
            configure (player.sampler, c);
            const auto note = phrase (length);
            const auto settings = grainSettings (c, length);
            const auto out = player.play (c.mode, note, settings, 512);

            ASSERT_TRUE (allFinite (out)) << c.name << ", " << count << " channels";
            EXPECT_GT (vec::findMaximumAbsolute (out[0].data(), length), 0.1f) << c.name << ", " << count << " channels";
        }
    }
}

// A sample rewritten between blocks while the heads and grains are deep inside the old one:
// shorter, emptied, longer. Every block reads only the sample it sees; a block rendered
// outside a read scope sees no sample and is silent.
TEST (SamplerModes, ASampleRewrittenBetweenBlocks)
{
    constexpr int blockSize = 512;
    const std::vector<int> lengths { 200000, 2, 0, 700, 150000, 1 };

    for (const auto& c : modeCases)
    {
        Random::seed (9u);
        Sample sample (stereoSample (lengths[0]));
        Player player (sample, 2);
        configure (player.sampler, c);
        player.sampler.crossfade = 80.0f;

        const int total = blockSize * 8 * (int) lengths.size();
        auto note = phrase (total);
        note.pitch = vibrato (total, 96.0f);
        const auto settings = grainSettings (c, total);
        std::vector<float> out (blockSize);

        for (int from = 0, block = 0; from < total; from += blockSize, ++block)
        {
            if (block % 8 == 0 && block > 0)
                sample.write (stereoSample (lengths[(size_t) block / 8]), engineRate);

            const SampleBuffer::ReadScope scope (*sample.buffer);

            for (int ch = 0; ch < 2; ++ch)
            {
                player.renderBlock (c.mode, note, settings, out.data(), from, blockSize, ch);
                ASSERT_TRUE (testing_signals::allFinite (out.data(), blockSize)) << c.name << ", block " << block;
            }
        }

        // No read scope: the audio view is empty.
        for (int ch = 0; ch < 2; ++ch)
        {
            std::fill (out.begin(), out.end(), 1.0f);
            player.renderBlock (c.mode, note, settings, out.data(), 0, blockSize, ch);

            EXPECT_EQ (vec::findMaximumAbsolute (out.data(), blockSize), 0.0f) << c.name;
        }
    }
}

// Rendering, and reading the display points, allocate nothing.
TEST (SamplerModes, RenderAllocatesNothing)
{
    constexpr int length = 4 * 4096;
    Sample sample (stereoSample (20000));

    for (const auto& c : modeCases)
    {
        Player player (sample, 2);
        configure (player.sampler, c);
        const auto note = phrase (length);
        const auto settings = grainSettings (c, length);
        std::vector<float> out (4096);

        for (int from = 0; from < length; from += 4096)
        {
            const SampleBuffer::ReadScope scope (*sample.buffer);
            AllocationCounter allocations;

            for (int ch = 0; ch < 2; ++ch)
                player.renderBlock (c.mode, note, settings, out.data(), from, 4096, ch);

            const auto heads = player.sampler.getReadHeadPositions();
            const auto grains = player.sampler.getGrains();
            EXPECT_EQ (allocations.count(), 0u) << c.name << " from sample " << from << " (" << heads.size() + grains.size() << " points)";
        }
    }
}
