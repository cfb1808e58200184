#include "engine/Sampler.h"

#include "SamplerHarness.h"
#include "SignalTestHelpers.h"

#include <gtest/gtest.h>

using namespace sampler_harness;
using namespace testing_signals;

namespace
{
    // Indices at which a ramp read in a forward loop falls back (the loop's wrap points).
    std::vector<size_t> wrapPoints (const std::vector<float>& x, size_t from)
    {
        std::vector<size_t> points;

        for (size_t i = from + 1; i < x.size(); ++i)
            if (x[i] < x[i - 1] - 0.01f)
                points.push_back (i);

        return points;
    }
}

// A 441 Hz sine plays at the note's pitch relative to the root note 60, whatever the rate
// the sample was recorded at.
TEST (Sampler, PitchFollowsTheNoteAndTheSampleRate)
{
    struct Case
    {
        double sampleRate;
        float pitch;
        double expected;
    };

    for (const auto& c : { Case { 44100.0, 60.0f, 441.0 }, Case { 44100.0, 72.0f, 882.0 }, Case { 44100.0, 48.0f, 220.5 },
                           Case { 48000.0, 60.0f, 441.0 }, Case { 22050.0, 67.0f, 441.0 * std::pow (2.0, 7.0 / 12.0) } })
    {
        Sample sample ({ sine ((int) (3.0 * c.sampleRate), 441.0, c.sampleRate) }, c.sampleRate);
        Player player (sample);
        const auto out = player.play (Note (44100, c.pitch).on (0))[0];

        EXPECT_NEAR (zeroCrossingFrequency (out, engineRate, 1000, 40000), c.expected, c.expected * 1.0e-3)
            << "sample rate " << c.sampleRate << ", pitch " << c.pitch;
    }
}

// Reversed, the heads still move forwards but read the mirrored sample: a rising ramp falls,
// and the start point counts from the sample's end.
TEST (Sampler, ReversedPlaysTheSampleBackwards)
{
    constexpr int length = 10000;
    Sample sample ({ ramp (length) });
    sample.buffer->setReversed (true);

    for (const float start : { 0.0f, 10.0f })
    {
        Player player (sample);
        player.sampler.start = start;
        const auto out = player.play (Note (5000).on (0))[0];
        const float first = length - start / 100.0f * length;

        for (size_t i = 1; i < out.size(); ++i)
            ASSERT_NEAR (out[i], (first - (float) i) / length, 1.0e-4f) << "start " << start << ", sample " << i;
    }
}

// Without a loop the note plays from the start point to the end point once, then stays silent.
TEST (Sampler, WithoutALoopPlaysStartToEndOnce)
{
    constexpr int length = 10000;
    Sample sample ({ ramp (length) });
    Player player (sample);
    player.sampler.start = 10.0f;
    player.sampler.end = 50.0f;
    const auto out = player.play (Note (20000).on (0))[0];

    for (size_t i = 0; i < 4000; ++i)
        ASSERT_NEAR (out[i], (1000.0f + (float) i) / length, 1.0e-5f) << i;

    for (size_t i = 4000; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << i;

    const auto heads = player.sampler.getReadHeadPositions();
    EXPECT_TRUE (heads.empty()) << "a head that has run out is not shown";
}

// Without a crossfade the heads switch at the loop bounds: a ramp read in a forward loop is a
// sawtooth between the loop start and the end; in a ping-pong loop, a triangle. The read never
// strays outside the loop, and the period is the loop's length.
TEST (Sampler, LoopModesRepeatTheLoop)
{
    constexpr int length = 10000;
    Sample sample ({ ramp (length) });

    struct Case
    {
        int mode;
        float loopStart, end;
        float low, high;      // the loop, as ramp values
        double period;
    };

    // A loop shorter than 512 frames is lengthened backwards to 512 frames beyond its nominal
    // length (here 100 + 512).
    for (const auto& c : { Case { Sampler::forwardLoop, 40.0f, 60.0f, 0.4f, 0.6f, 2000.0 },
                           Case { Sampler::pingPongLoop, 40.0f, 60.0f, 0.4f, 0.6f, 4000.0 },
                           Case { Sampler::forwardLoop, 50.0f, 51.0f, 0.4488f, 0.51f, 612.0 } })
    {
        Player player (sample);
        player.sampler.loopMode = c.mode;
        player.sampler.loopStart = c.loopStart;
        player.sampler.end = c.end;
        const auto out = player.play (Note (30000).on (0))[0];
        const auto firstPass = (size_t) (c.end / 100.0f * length);

        for (size_t i = 1; i < firstPass; ++i)
            ASSERT_NEAR (out[i], (float) i / length, 1.0e-5f) << i;

        for (size_t i = firstPass; i < out.size(); ++i)
            ASSERT_TRUE (out[i] >= c.low - 1.0e-4f && out[i] < c.high) << "mode " << c.mode << ", sample " << i << ": " << out[i];

        if (c.mode == Sampler::forwardLoop)
        {
            const auto wraps = wrapPoints (out, firstPass - 1);
            ASSERT_GE (wraps.size(), 3u);
            EXPECT_NEAR ((double) (wraps.back() - wraps.front()) / (double) (wraps.size() - 1), c.period, 1.0) << "mode " << c.mode;
        }
        else
        {
            // Turning points at the top: each period has one.
            std::vector<size_t> tops;

            for (size_t i = firstPass; i + 1 < out.size(); ++i)
                if (out[i] > out[i - 1] && out[i] >= out[i + 1])
                    tops.push_back (i);

            ASSERT_GE (tops.size(), 3u);
            EXPECT_NEAR ((double) (tops.back() - tops.front()) / (double) (tops.size() - 1), c.period, 2.0);
        }

        EXPECT_EQ (player.sampler.getReadHeadPositions().size(), 2u) << "a loop shows both heads";
    }
}

// A sine whose loop holds no whole number of periods jumps in phase at the loop point: without a
// crossfade that is a click; with one the heads fade into each other with no step larger than
// the sine's own, in both loop modes, and in a forward loop with no drop in level. (In a
// ping-pong loop the two heads cross in opposite directions, and their sum's level depends on
// the sine's phase at the turn.)
TEST (Sampler, LoopCrossfadeRemovesTheClick)
{
    constexpr double frequency = 441.0;
    Sample sample ({ sine (44100, frequency, engineRate, 0.8) });
    const float sineStep = (float) (0.8 * 2.0 * M_PI * frequency / engineRate);

    for (const int mode : { (int) Sampler::forwardLoop, (int) Sampler::pingPongLoop })
        for (const float crossfade : { 0.0f, 30.0f })
        {
            Player player (sample);
            player.sampler.loopMode = mode;
            player.sampler.loopStart = 40.0f;
            player.sampler.end = 60.02f;
            player.sampler.crossfade = crossfade;
            const auto out = player.play (Note (80000).on (0))[0];
            const auto step = largestStep (out, 1, out.size());

            if (crossfade == 0.0f && mode == Sampler::forwardLoop)
            {
                EXPECT_GT (step, 4.0f * sineStep) << "the loop point of this sine clicks without a crossfade";
                continue;
            }

            EXPECT_LT (step, 2.0f * sineStep) << "mode " << mode << ", crossfade " << crossfade;

            if (mode == Sampler::pingPongLoop)
                continue;

            // Level over each period of the sine.
            for (size_t i = 0; i + 100 <= out.size(); i += 100)
            {
                const float peak = vec::findMaximumAbsolute (out.data() + i, 100);

                ASSERT_GT (peak, 0.4f) << "mode " << mode << ", crossfade " << crossfade << ", from sample " << i;
                ASSERT_LT (peak, 0.8f * 1.42f) << "mode " << mode << ", crossfade " << crossfade << ", from sample " << i;
            }
        }
}

// A voice reused while its previous note was crossfading in a loop: the new note plays from
// the start point at full level, whether the key was pressed again or the note retriggered
// while the gate stayed high.
TEST (Sampler, ANewNoteDuringALoopCrossfadeStartsAtTheStart)
{
    constexpr int length = 10000;
    Sample sample ({ ramp (length) });

    for (const int mode : { (int) Sampler::forwardLoop, (int) Sampler::pingPongLoop })
        for (const bool retrigger : { false, true })
        {
            Player player (sample);
            player.sampler.loopMode = mode;
            player.sampler.loopStart = 50.0f;
            player.sampler.crossfade = 50.0f;
            player.sampler.retrigger = retrigger;

            constexpr int secondNote = 30100;
            Note note (36000);
            note.on (0);

            if (retrigger)
                note.trigger[secondNote] = 1.0f;
            else
                note.off (30000).on (secondNote);

            const auto out = player.play (note, 441)[0];

            for (int k = 1; k < 2000; ++k)
                ASSERT_NEAR (out[(size_t) (secondNote + k)], (float) k / length, 1.0e-5f)
                    << "mode " << mode << ", retrigger " << retrigger << ", sample " << k << " of the new note";
        }
}

// A sample shorter than the block plays, the same at every block size.
TEST (Sampler, ASampleShorterThanTheBlockPlays)
{
    Sample sample ({ ramp (100) });

    for (const int blockSize : { 64, 512, 4096 })
    {
        Player player (sample);
        const auto out = player.play (Note (4096).on (10), blockSize)[0];

        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (out[(size_t) (10 + i)], (float) i / 100.0f, 1.0e-6f) << "block " << blockSize << ", sample " << i;

        for (size_t i = 110; i < out.size(); ++i)
            ASSERT_EQ (out[i], 0.0f);
    }
}

// A mono sample plays on both output channels; a stereo sample keeps its channels apart.
TEST (Sampler, SampleChannelsToOutputChannels)
{
    auto left = ramp (5000), right = left;

    for (auto& v : right)
        v = -v;

    Sample mono ({ left });
    Sample stereo ({ left, right });

    Player fromMono (mono, 2);
    const auto monoOut = fromMono.play (Note (4000).on (0));
    EXPECT_EQ (monoOut[0], monoOut[1]);

    Player fromStereo (stereo, 2);
    const auto stereoOut = fromStereo.play (Note (4000).on (0));

    for (size_t i = 0; i < 4000; ++i)
        ASSERT_EQ (stereoOut[1][i], -stereoOut[0][i]) << i;

    EXPECT_EQ (stereoOut[0], monoOut[0]);
}

// The voice's sample-offset modulation moves the points by whole percents, clamped to the sample.
TEST (Sampler, SampleOffsetMovesThePoints)
{
    constexpr int length = 10000;
    Sample sample ({ ramp (length) });

    struct Case
    {
        float offset;
        float expectedStart;   // percent
    };

    for (const auto& c : { Case { -30.0f, 0.0f }, Case { 20.7f, 30.0f }, Case { 95.0f, 100.0f } })
    {
        Player player (sample);
        player.sampler.start = 10.0f;
        const std::vector<float> offset (512, c.offset);
        player.sampler.sampleOffset = offset.data();
        const auto out = player.play (Note (512).on (0))[0];

        EXPECT_NEAR (out[1], c.expectedStart < 100.0f ? (c.expectedStart / 100.0f * length + 1.0f) / length : 0.0f, 1.0e-6f)
            << "offset " << c.offset;
    }
}

// An end point of exactly 0 silences the voice and holds its heads where they are.
TEST (Sampler, AnEndOfZeroSilences)
{
    Sample sample ({ std::vector<float> (10000, 0.5f) });
    Player player (sample);
    player.play (Note (1000).on (0));
    const auto before = player.sampler.getReadHeadPositions();

    player.sampler.end = 0.0f;
    const auto out = player.play (Note (2000, 72.0f).on (100))[0];

    EXPECT_EQ (*std::max_element (out.begin(), out.end()), 0.0f);
    ASSERT_EQ (player.sampler.getReadHeadPositions().size(), before.size());
    EXPECT_EQ (player.sampler.getReadHeadPositions()[0].position, before[0].position);
}

// The display heads: channel 0's primary head (and its secondary in a loop), as a fraction of the
// sample, with its gain.
TEST (Sampler, ReadHeadsForTheDisplay)
{
    Sample sample ({ std::vector<float> (10000, 0.5f) });
    Player player (sample);
    player.play (Note (2500).on (0));

    auto heads = player.sampler.getReadHeadPositions();
    ASSERT_EQ (heads.size(), 1u);
    EXPECT_NEAR (heads[0].position, 0.25f, 1.0e-3f);
    EXPECT_EQ (heads[0].alpha, 1.0f);

    player.sampler.reset();
    player.sampler.loopMode = Sampler::forwardLoop;
    player.sampler.crossfade = 20.0f;
    player.play (Note (9500).on (0));
    heads = player.sampler.getReadHeadPositions();
    ASSERT_EQ (heads.size(), 2u);
    EXPECT_NEAR (heads[0].position, 0.95f, 1.0e-3f);
    EXPECT_GT (heads[0].alpha, 0.0f) << "fading out";
    EXPECT_LT (heads[0].alpha, 1.0f) << "fading out";
    EXPECT_GT (heads[1].alpha, 0.0f) << "fading in";
    EXPECT_NEAR (heads[0].alpha * heads[0].alpha + heads[1].alpha * heads[1].alpha, 1.0f, 0.01f) << "equal power";
}
