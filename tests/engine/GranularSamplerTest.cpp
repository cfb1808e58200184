#include "engine/CloudSampler.h"

#include "core/Random.h"
#include "SamplerHarness.h"
#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

using namespace sampler_harness;
using namespace testing_signals;

// On a constant sample the two grains of a channel, Hann windows half a cycle apart, add up to
// the sample's level at every sample, in both modes.
TEST (GranularSampler, GrainsOverlapToUnity)
{
    Sample sample ({ std::vector<float> (100000, 0.7f) });
    GrainSettings settings (20000);
    settings.size = settings.block (37.0f);

    Player granular (sample);
    const auto grains = granular.playGrains (Note (20000).on (0), settings)[0];

    Player cloud (sample);
    const auto clouds = cloud.playCloud (Note (20000), settings)[0];

    for (size_t i = 0; i < grains.size(); ++i)
    {
        ASSERT_NEAR (grains[i], 0.7f, 1.0e-5f) << i;
        ASSERT_NEAR (clouds[i], 0.7f, 1.0e-5f) << i;
    }
}

// With the source held at the start (speed 0), each grain reads the sample from frame 0 for one
// grain cycle (200 ms: 8,820 samples) and the second grain starts half a cycle (4,410 samples)
// after the first. A sample that is 1 in its first half cycle and 0 after it lets the rising
// half of each grain window through alone; the opposite sample, the falling half.
TEST (GranularSampler, GrainWindowAndSpacing)
{
    constexpr int half = 4410;

    for (const bool onesFirst : { true, false })
    {
        std::vector<float> steps (20000, 0.0f);
        std::fill (steps.begin() + (onesFirst ? 0 : half), steps.begin() + (onesFirst ? half : 2 * half), 1.0f);
        Sample sample ({ steps });

        GrainSettings settings (6 * half);
        settings.speed = settings.block (0.0f);
        settings.size = settings.block (200.0f);

        Player playback (sample);
        const auto out = playback.playGrains (Note (6 * half).on (0), settings)[0];

        // Away from the half-cycle boundaries, where the grain clock's rounding decides the sample.
        for (int cycle = 1; cycle < 6; ++cycle)
            for (int i = 7; i < half - 7; i += 7)
            {
                const double w = (double) i / (2.0 * half) + (onesFirst ? 0.0 : 0.5);
                const double hann = 0.5 * (1.0 - std::cos (2.0 * M_PI * w));
                ASSERT_NEAR (out[(size_t) (cycle * half + i)], hann, 2.0e-3) << (onesFirst ? "rising" : "falling") << " half, cycle " << cycle << ", sample " << i;
            }
    }
}

// Without a loop the source runs from the start point to the end point once; the grains fall
// silent where it runs out, and a new note starts them again at the note's sample.
TEST (GranularSampler, WithoutALoopTheGrainsStopAtTheEnd)
{
    Sample sample ({ std::vector<float> (20000, 0.5f) });
    Player player (sample);
    player.sampler.start = 10.0f;
    player.sampler.end = 40.0f;
    GrainSettings settings (15000);
    settings.speed = settings.block (2.0f);

    // The source runs 6,000 frames at two frames a sample: out after 3,000 samples.
    const auto out = player.playGrains (Note (15000).on (100).off (9000).on (10037), settings, 512)[0];

    for (size_t i = 100; i < 3100; ++i)
        ASSERT_NEAR (out[i], 0.5f, 1.0e-5f) << i;

    for (size_t i = 3100; i < 10037; ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    for (size_t i = 10037; i < 13037; ++i)
        ASSERT_NEAR (out[i], 0.5f, 1.0e-5f) << i;
}

// A note restarts the source head and, at its sample, the grain clock and the grains: they read
// from the new start at once, not after the old grains have run out.
TEST (GranularSampler, ANoteRestartsTheGrainsAtItsSample)
{
    constexpr int length = 20000;
    Sample sample ({ ramp (length) });
    Player player (sample);
    GrainSettings settings (6000);
    settings.speed = settings.block (0.0f);

    player.sampler.start = 10.0f;
    player.playGrains (Note (6000).on (0), settings);

    player.sampler.start = 60.0f;
    const auto out = player.playGrains (Note (4000).on (1237), settings)[0];

    for (int k = 2; k < 2000; ++k)
        ASSERT_NEAR (out[(size_t) (1237 + k)], (12000.0f + (float) k) / length, 2.0e-4f) << k;
}

// The grains read at the note's pitch, whatever the source speed; the source speed only moves
// where they start.
TEST (GranularSampler, GrainsPlayAtTheNotesPitch)
{
    Sample sample ({ sine (10 * 44100, 441.0, engineRate) });

    for (const float speed : { 1.0f, 0.25f })
    {
        GrainSettings settings (44100);
        settings.speed = settings.block (speed);
        settings.position = settings.block (0.3f);

        Player granular (sample);
        const auto grains = granular.playGrains (Note (44100, 72.0f).on (0), settings)[0];
        Player cloud (sample);
        const auto clouds = cloud.playCloud (Note (44100, 72.0f), settings)[0];

        EXPECT_NEAR (zeroCrossingFrequency (grains, engineRate, 0, grains.size()), 882.0, 882.0 * 0.01) << "speed " << speed;
        EXPECT_NEAR (zeroCrossingFrequency (clouds, engineRate, 0, clouds.size()), 882.0, 882.0 * 0.01) << "speed " << speed;
    }
}

// The source position moves at the Granular speed; at -1 in a forward loop it runs backwards
// from the start and wraps from the loop start to the end.
TEST (GranularSampler, TheSourceMovesAtTheGranularSpeed)
{
    Sample sample ({ std::vector<float> (20000, 0.5f) });

    {
        Player playback (sample);
        playback.sampler.start = 10.0f;
        GrainSettings settings (5000);
        settings.speed = settings.block (2.0f);
        playback.playGrains (Note (5000).on (0), settings);
        EXPECT_NEAR (playback.sampler.getReadHeadPositions()[0].position, (2000.0f + 2.0f * 4999.0f) / 20000.0f, 1.0e-4f);
    }

    Player playback (sample);
    playback.sampler.loopMode = Sampler::forwardLoop;
    playback.sampler.start = 50.0f;
    playback.sampler.loopStart = 40.0f;
    playback.sampler.end = 60.0f;
    GrainSettings settings (8000);
    settings.speed = settings.block (-1.0f);

    std::vector<float> positions;
    playback.playGrains (Note (8000).on (0), settings, 100, [&] { positions.push_back (playback.sampler.getReadHeadPositions()[0].position); });

    // Down from 0.5 to 0.4 over 2,000 samples (20 blocks), then on from just below 0.6.
    EXPECT_NEAR (positions[9], 0.5f - 999.0f / 20000.0f, 3.0e-4f);
    EXPECT_NEAR (positions[25], 0.6f - 600.0f / 20000.0f, 3.0e-4f);

    for (size_t b = 1; b < positions.size(); ++b)
    {
        ASSERT_TRUE (positions[b] >= 0.4f && positions[b] < 0.6f) << b;
        ASSERT_TRUE (positions[b] < positions[b - 1] || positions[b - 1] < 0.41f) << "block " << b;
    }
}

// Inner turbulence moves each grain's start at random by up to half its amount times the sample
// length either way; volume spread lowers each grain's level by up to its amount, squared.
TEST (GranularSampler, TurbulenceAndSpreadStayWithinTheirBounds)
{
    Random::seed (11u);
    Sample sample ({ std::vector<float> (40000, 1.0f) });
    GrainSettings settings (44100);
    settings.speed = settings.block (0.0f);
    settings.size = settings.block (20.0f);
    settings.turbulence = settings.block (0.4f);
    settings.spread = settings.block (0.5f);

    Player playback (sample);
    playback.sampler.start = 50.0f;
    std::vector<float> starts;
    const auto out = playback.playGrains (Note (44100).on (0), settings, 64, [&]
    {
        for (const auto& grain : playback.sampler.getGrains())
            starts.push_back (grain.position);
    })[0];

    const auto [lowest, highest] = std::minmax_element (starts.begin(), starts.end());
    EXPECT_GE (*lowest, 0.5f - 0.2f);
    EXPECT_LE (*highest, 0.5f + 0.2f);
    EXPECT_LT (*lowest, 0.5f - 0.15f) << "the starts spread over the range";
    EXPECT_GT (*highest, 0.5f + 0.15f) << "the starts spread over the range";

    // The two windows always add to 1, so the output lies between the grains' levels.
    const auto [quietest, loudest] = std::minmax_element (out.begin(), out.end());
    EXPECT_GE (*quietest, 0.25f - 1.0e-5f);
    EXPECT_LE (*loudest, 1.0f + 1.0e-5f);
    EXPECT_LT (*quietest, 0.35f);
    EXPECT_GT (*loudest, 0.9f);
}

// The grain markers: each grain of each channel, at its start as a fraction of the sample.
TEST (GranularSampler, GrainMarkersForTheDisplay)
{
    Sample sample ({ std::vector<float> (10000, 0.5f), std::vector<float> (10000, 0.5f) });
    Player playback (sample, 2);
    playback.sampler.start = 25.0f;
    GrainSettings settings (512);
    settings.speed = settings.block (0.0f);
    playback.playGrains (Note (512).on (0), settings);

    const auto markers = playback.sampler.getGrains();
    ASSERT_EQ (markers.size(), 4u);

    for (size_t m = 0; m < markers.size(); ++m)
    {
        EXPECT_EQ (markers[m].channel, (int) (m % 2));
        EXPECT_EQ (markers[m].position, 0.25f);
        EXPECT_TRUE (markers[m].offset >= -1.0f && markers[m].offset <= 1.0f);
    }

    Sample empty ({});
    Player silent (empty);
    silent.playGrains (Note (512).on (0), settings);
    EXPECT_TRUE (silent.sampler.getGrains().empty());
}

// The cloud's grains start at its position within the start..end range (moved by the sample
// offset), swept by the LFO by up to the window either way.
TEST (CloudSampler, PositionAndSweep)
{
    Sample sample ({ std::vector<float> (100000, 0.5f) });

    struct Case
    {
        float window, offset;
        float low, high;   // where grains may start, as fractions of the sample
    };

    // Start 20 %, end 80 %, position 0.5: the middle of the range, 50 %; moved down by 30 %, the
    // range is 0..50 %.
    for (const auto& c : { Case { 0.0f, 0.0f, 0.5f, 0.5f }, Case { 0.2f, 0.0f, 0.5f - 0.12f, 0.5f + 0.12f },
                           Case { 0.0f, -30.0f, 0.25f, 0.25f } })
    {
        Player playback (sample);
        playback.sampler.start = 20.0f;
        playback.sampler.end = 80.0f;
        std::vector<float> offset (512, c.offset);
        playback.sampler.sampleOffset = offset.data();

        GrainSettings settings (2 * 44100);
        settings.window = settings.block (c.window);
        settings.rate = settings.block (4.0f);
        settings.size = settings.block (10.0f);
        std::vector<float> starts;
        playback.playCloud (Note (2 * 44100), settings, 512, [&]
        {
            for (const auto& grain : playback.sampler.getGrains())
                starts.push_back (grain.position);
        });

        const auto [lowest, highest] = std::minmax_element (starts.begin(), starts.end());
        EXPECT_NEAR (*lowest, c.low, 2.0e-3f) << "window " << c.window << ", offset " << c.offset;
        EXPECT_NEAR (*highest, c.high, 2.0e-3f) << "window " << c.window << ", offset " << c.offset;
    }
}

// A sample shorter than one grain: every cloud grain starts at its first frame (never before it)
// and the grains still sound.
TEST (CloudSampler, ASampleShorterThanAGrain)
{
    Sample sample ({ std::vector<float> (1000, 0.5f) });
    Player playback (sample);
    GrainSettings settings (20000);
    settings.size = settings.block (200.0f);
    settings.window = settings.block (0.5f);

    const auto out = playback.playCloud (Note (20000), settings, 512, [&]
    {
        for (const auto& grain : playback.sampler.getGrains())
            ASSERT_EQ (grain.position, 0.0f);
    })[0];

    EXPECT_NEAR (*std::max_element (out.begin(), out.end()), 0.5f, 1.0e-5f);
}

// A reset (the voice fell idle) starts the sweep again, so the next note sweeps as the first did.
TEST (CloudSampler, AResetRestartsTheSweep)
{
    Sample sample ({ ramp (100000) });
    GrainSettings settings (30000);
    settings.window = settings.block (0.3f);
    settings.rate = settings.block (3.0f);

    Player fresh (sample);
    const auto first = fresh.playCloud (Note (30000), settings)[0];

    Player reused (sample);
    reused.playCloud (Note (12345), settings);
    reused.sampler.reset();
    const auto again = reused.playCloud (Note (30000), settings)[0];

    EXPECT_EQ (first, again);
}

// A stereo voice lets its second channel reuse what channel 0 worked out for the block (clock,
// windows, grain offsets) where they stand alike. With vibrato, turbulence and short grains
// whose starts fall on block edges, every channel must sound exactly as if it worked alone.
TEST (CloudSampler, ChannelsSharingTheBlockSoundAsAlone)
{
    std::vector<float> source (30000);

    for (size_t i = 0; i < source.size(); ++i)
        source[i] = std::sin (0.01f * (float) i) * (0.5f + 0.5f * (float) i / (float) source.size());

    Sample sample ({ source, source });
    constexpr int length = 24000;
    GrainSettings settings (length);
    settings.size = settings.block (16.0f);   // 768 samples: starts every 384, on edges of 64 and 128
    settings.turbulence = settings.block (0.3f);
    settings.window = settings.block (0.2f);

    Note note (length);

    for (int i = 0; i < length; ++i)
        note.pitch[(size_t) i] = 60.0f + 0.3f * std::sin (0.002f * (float) i);

    for (const int blockSize : { 64, 128, 441, 512 })
    {
        std::vector<std::vector<float>> outputs[2];

        for (const bool share : { false, true })
        {
            Random::seed (7u);
            Player playback (sample, 2);
            playback.sampler.channelsShareInputs = share;
            outputs[share ? 1 : 0] = playback.playCloud (note, settings, blockSize);
        }

        EXPECT_EQ (outputs[1], outputs[0]) << "blocks of " << blockSize;
        EXPECT_GT (rms (outputs[1][1], 0, length), 0.05) << "blocks of " << blockSize;
    }
}

// Voices struck together run one grain clock and one position sweep: a voice takes another's
// clock, windows and sweep for the block where its own stand where those started. Every voice
// must sound exactly as it would alone, whether it takes them (same start, other pitch) or
// must work out its own (other grain sizes, a size that moves within a block, a clock or a
// sweep that stands elsewhere).
TEST (CloudSampler, VoicesTakingAnotherVoicesClockAndSweepSoundAsAlone)
{
    struct Case
    {
        const char* name;
        float size;         // of the second voice, ms; the first plays 16
        int sizeChangeAt;   // where the second voice's size moves to 17 ms (-1: never)
        float sweepRate;    // of the second voice; the first sweeps at 1 Hz
        int resetAt;        // the block at whose start the second voice restarts (-1: never)
    };

    const Case cases[] = {
        { "same start", 16.0f, -1, 1.0f, -1 },
        { "other size", 17.0f, -1, 1.0f, -1 },
        { "size moving within a block", 16.0f, 5000, 1.0f, -1 },
        { "other sweep", 16.0f, -1, 1.5f, -1 },
        { "clock restarted", 16.0f, -1, 1.0f, 3 },
    };

    std::vector<float> source (30000);

    for (size_t i = 0; i < source.size(); ++i)
        source[i] = std::sin (0.01f * (float) i) * (0.5f + 0.5f * (float) i / (float) source.size());

    Sample sample ({ source, source });
    constexpr int length = 12000, blockSize = 441;

    GrainSettings firstSettings (length);
    firstSettings.size = firstSettings.block (16.0f);
    firstSettings.window = firstSettings.block (0.2f);
    Note firstNote (length, 60.0f), secondNote (length, 67.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        GrainSettings secondSettings = firstSettings;
        secondSettings.size = secondSettings.block (c.size);
        secondSettings.rate = secondSettings.block (c.sweepRate);

        if (c.sizeChangeAt >= 0)
            std::fill (secondSettings.size.begin() + c.sizeChangeAt, secondSettings.size.end(), 17.0f);

        Player first (sample, 2), second (sample, 2), alone (sample, 2);
        GranularSampler::SharedClock clock;
        Lfo::SharedRender sweep;

        for (auto* voice : { &first, &second })
        {
            voice->sampler.sharedClock = &clock;
            voice->sampler.sweepShared = &sweep;
        }

        std::vector<std::vector<float>> out[3];

        for (auto& o : out)
            o.assign (2, std::vector<float> (length));

        for (int from = 0, block = 0; from < length; from += blockSize, ++block)
        {
            const SampleBuffer::ReadScope scope (*sample.buffer);
            const int n = std::min (blockSize, length - from);

            if (block == c.resetAt)
            {
                second.sampler.reset();
                alone.sampler.reset();
            }

            clock.clear();
            sweep.clear();

            // As the poly synth renders: every voice's channel 0, then every voice's channel 1.
            for (int channel = 0; channel < 2; ++channel)
            {
                first.renderBlock (Mode::cloud, firstNote, firstSettings, out[0][(size_t) channel].data() + from, from, n, channel);
                second.renderBlock (Mode::cloud, secondNote, secondSettings, out[1][(size_t) channel].data() + from, from, n, channel);
                alone.renderBlock (Mode::cloud, secondNote, secondSettings, out[2][(size_t) channel].data() + from, from, n, channel);
            }
        }

        EXPECT_EQ (out[1], out[2]);
        EXPECT_GT (rms (out[1][1], 0, length), 0.05);
    }
}
