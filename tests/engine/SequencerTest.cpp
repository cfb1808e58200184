#include "engine/Sequencer.h"

#include "core/Random.h"
#include "HostTimeline.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    // A motion stage set up the way the kernel does: its map, then parameter values.
    struct MotionRig
    {
        MotionRig()
        {
            stage.parameterMap = { { 108, 0 }, { 109, 1 }, { 115, 2 }, { 116, 3 }, { 110, 4 }, { 111, 5 } };
            stage.prepare (48000.0);
            stage.setParameter (108, 1.0f);
        }

        // Step parameters are 0..1 and reach the sequencer as 2 v - 1.
        void setStepParameters (const std::vector<float>& values)
        {
            for (size_t i = 0; i < values.size(); ++i)
                stage.setStepValue ((int) i, 2.0f * values[i] - 1.0f);
        }

        // The output after each of `count` note triggers, one block per note with the trigger at
        // sample 10. Until the trigger the output holds the value of the last trigger (0 before
        // the first one and after a restart), and from it the new value; 0 throughout while off.
        std::vector<float> notes (int count)
        {
            std::vector<float> outputs;

            for (int n = 0; n < count; ++n)
            {
                std::fill (triggers.begin(), triggers.end(), 0.0f);
                triggers[10] = 1.0f;
                stage.render (out.data(), 64, 0, 4.0, triggers.data());

                const float before = stage.on ? held : 0.0f;
                EXPECT_TRUE (std::all_of (out.begin(), out.begin() + 10, [before] (float v) { return v == before; }))
                    << "the value holds until the trigger: " << before << " then " << out[0];
                EXPECT_TRUE (std::all_of (out.begin() + 10, out.end(), [this] (float v) { return v == out[10]; }))
                    << "and from it";

                if (stage.on)
                    held = out[10];

                outputs.push_back (out[10]);
            }

            return outputs;
        }

        void restart()
        {
            stage.sequencer.restart();
            held = 0.0f;
        }

        MotionSequencerStage stage;
        float held = 0.0f;
        std::vector<float> triggers = std::vector<float> (64);
        std::vector<float> out = std::vector<float> (64);
    };
}

TEST (MotionSequencer, NoteTriggersStepThroughTheSetValues)
{
    MotionRig rig;
    rig.stage.setParameter (110, 4.0f);
    rig.setStepParameters ({ 1.0f, 0.5f, 0.0f, 0.75f });

    // Randomness 0 gives the set values exactly, wrapping at the length.
    EXPECT_EQ (rig.notes (5), (std::vector<float> { 1.0f, 0.0f, -1.0f, 0.5f, 1.0f }));

    // A shorter length takes effect at the next advance.
    rig.stage.setParameter (110, 2.0f);
    EXPECT_EQ (rig.notes (3), (std::vector<float> { 0.0f, 1.0f, 0.0f }));
}

TEST (MotionSequencer, TriggersPerStepAndRestart)
{
    MotionRig rig;
    rig.setStepParameters ({ 1.0f, 0.0f });
    rig.stage.setParameter (115, 2.0f);

    // The first note after a restart leaves the output at 0; the second selects step 0.
    EXPECT_EQ (rig.notes (5), (std::vector<float> { 0.0f, 1.0f, 1.0f, -1.0f, -1.0f }));

    rig.restart();
    EXPECT_EQ (rig.stage.sequencer.getCurrentStep(), -1);
    EXPECT_EQ (rig.notes (2), (std::vector<float> { 0.0f, 1.0f }));
}

TEST (MotionSequencer, OffWritesZeroAndKeepsItsPlace)
{
    MotionRig rig;
    rig.setStepParameters ({ 1.0f, 0.75f, 0.25f });
    rig.notes (2);

    rig.stage.setParameter (108, 0.0f);
    const auto whileOff = rig.notes (3);
    EXPECT_TRUE (std::all_of (whileOff.begin(), whileOff.end(), [] (float v) { return v == 0.0f; }));

    rig.stage.setParameter (108, 1.0f);
    EXPECT_EQ (rig.notes (1), (std::vector<float> { -0.5f }));
}

TEST (MotionSequencer, RandomnessSpreadsAroundTheStepValue)
{
    Random::seed (3);
    MotionRig rig;
    rig.stage.setParameter (116, 100.0f);
    const auto values = rig.notes (400);

    const auto [low, high] = std::minmax_element (values.begin(), values.end());
    EXPECT_GE (*low, -1.0f);
    EXPECT_LE (*high, 1.0f);
    EXPECT_LT (*low, -0.8f);
    EXPECT_GT (*high, 0.8f);
}

TEST (MotionSequencer, StepsPerBeatFollowsTheHostPosition)
{
    // 120 BPM at 48 kHz, 4 steps per beat: a new step every 6,000 samples, read from the
    // host position; identical whatever the block size, and across a segment cut.
    std::vector<float> stepValues;

    for (int i = 0; i < Sequencer::numSteps; ++i)
        stepValues.push_back ((float) i / 16.0f);

    HostTimeline host;
    host.sampleRate = 48000.0;
    const int64_t total = 5 * 48000;

    for (auto blockSize : hostBlockSizes)
    {
        MotionRig rig;
        rig.stage.setParameter (109, 1.0f);
        rig.setStepParameters (stepValues);
        std::vector<float> out (maxBlockSize), noTriggers (maxBlockSize);
        std::vector<std::pair<int64_t, int>> changes;
        int lastStep = -1;

        host.run (total, blockSize, { 1000, 70001 }, [] (int64_t) {},
                  [&] (const TransportState& transport, int64_t blockStart, int start, int n)
                  {
                      rig.stage.setTransport (transport, transport.isPlaying);
                      rig.stage.render (out.data(), n, start, 4.0, noTriggers.data());

                      for (int i = 0; i < n; ++i)
                      {
                          const auto step = (int) std::lround ((out[(size_t) i] + 1.0f) / 2.0f * 16.0f);

                          if (step != lastStep)
                              changes.emplace_back (blockStart + start + i, step);

                          lastStep = step;
                      }
                  });

        ASSERT_EQ (changes.size(), 40u) << "block size " << blockSize;

        for (size_t k = 0; k < changes.size(); ++k)
            EXPECT_EQ (changes[k], std::make_pair ((int64_t) (k * 6000), (int) (k % 16))) << "block size " << blockSize;
    }
}

TEST (MotionSequencer, StepsPerBeatReadsTheStepAtTheHostPosition)
{
    MotionRig rig;
    rig.stage.setParameter (109, 1.0f);
    rig.stage.setStepValue (5, 0.3f);

    TransportState t;
    t.isPlaying = true;
    t.ppqPosition = 1.25;
    rig.stage.setTransport (t, true);
    rig.stage.render (rig.out.data(), 64, 0, 4.0, rig.triggers.data());
    EXPECT_EQ (rig.stage.sequencer.getCurrentStep(), 5);
    EXPECT_EQ (rig.out[0], 0.3f);

    // Trigger-counting settings don't apply here, and a stopped host holds the value.
    rig.stage.setParameter (115, 4.0f);
    t.isPlaying = false;
    t.ppqPosition = 3.0;
    rig.stage.setTransport (t, false);
    rig.stage.render (rig.out.data(), 64, 0, 4.0, rig.triggers.data());
    EXPECT_EQ (rig.out[63], 0.3f);
}

// Beat mode with a host that stands stopped and then plays on from where it stood: the step at
// that position is applied from the first sample that plays, held for the whole step, whether
// the host's blocks are shorter or longer than one tick of the clock (96 ticks a beat: 250
// samples at 120 BPM and 48 kHz).
TEST (MotionSequencer, StepsPerBeatAppliesTheStepWhereTheHostStartsFromTheFirstSample)
{
    constexpr int64_t stepLength = 6000;   // 4 steps a beat

    struct Case
    {
        const char* what;
        double standingAt;     // beats
        bool playedBefore;     // played up to that position, then stopped there
        int firstStep;
    };

    const Case cases[] {
        { "standing at the song start", 0.0, false, 0 },
        { "standing on a later step", 2.0, false, 8 },
        { "stopped on a step after playing up to it", 3.0, true, 12 },
    };

    std::vector<float> stepValues;

    for (int i = 0; i < Sequencer::numSteps; ++i)
        stepValues.push_back ((float) (i + 1) / 17.0f);

    const auto valueOfStep = [&stepValues] (int step) { return 2.0f * stepValues[(size_t) step] - 1.0f; };

    for (const auto& c : cases)
    {
        for (int blockSize : { 32, 100, 249, 512, 4096 })
        {
            SCOPED_TRACE (std::string (c.what) + ", blocks of " + std::to_string (blockSize));

            HostTimeline host;
            host.sampleRate = 48000.0;
            const auto samplesPerBeat = 60.0 / host.bpm * host.sampleRate;
            const auto atBlock = [blockSize] (int64_t s) { return (s + blockSize - 1) / blockSize * blockSize; };

            // Played for at least one step before stopping, or stood there from the first block;
            // standing for at least 3,000 samples.
            host.stopSample = c.playedBefore ? atBlock (stepLength + 1) : 0;
            host.resumeSample = atBlock (host.stopSample + 3000);
            host.songStartBeats = c.standingAt - (double) host.stopSample / samplesPerBeat;
            const auto total = host.resumeSample + 2 * stepLength;

            MotionRig rig;
            rig.stage.setParameter (109, 1.0f);
            rig.setStepParameters (stepValues);
            std::vector<float> out (maxBlockSize), noTriggers (maxBlockSize), heard;

            host.run (total, blockSize, {}, [] (int64_t) {},
                      [&] (const TransportState& transport, int64_t, int start, int n)
                      {
                          rig.stage.setTransport (transport, transport.isPlaying);
                          rig.stage.render (out.data(), n, start, 4.0, noTriggers.data());
                          heard.insert (heard.end(), out.begin(), out.begin() + n);
                      });

            ASSERT_EQ ((int64_t) heard.size(), total);
            const auto resume = (size_t) host.resumeSample;

            // Until the host plays on, what was applied last holds (nothing yet: 0).
            const float before = c.playedBefore ? valueOfStep (c.firstStep - 1) : 0.0f;
            EXPECT_EQ (heard[resume - 1], before);

            // From its first sample, the step at the position for a whole step, then the next.
            for (size_t i = resume; i < resume + (size_t) stepLength; ++i)
                ASSERT_EQ (heard[i], valueOfStep (c.firstStep)) << "at " << i - resume << " samples into the play";

            EXPECT_EQ (heard[resume + (size_t) stepLength], valueOfStep (c.firstStep + 1));
        }
    }
}
