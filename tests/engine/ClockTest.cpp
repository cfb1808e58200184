#include "engine/Clock.h"

#include "HostTimeline.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    // Sample positions of every trigger over totalSamples, rendered in host blocks.
    std::vector<int64_t> tickPositions (SyncStage& stage, const HostTimeline& host, int64_t totalSamples, int hostBlockSize)
    {
        std::vector<int64_t> positions;

        host.run (totalSamples, hostBlockSize, {}, [] (int64_t) {},
                  [&] (const TransportState& transport, int64_t blockStart, int start, int n)
                  {
                      stage.setTransport (transport, transport.isPlaying);
                      stage.clock.generateTicks (stage.ticks, n, start);

                      for (int i = 0; i < n; ++i)
                          if (stage.ticks.data[i] > 0.0f)
                              positions.push_back (blockStart + start + i);
                  });

        return positions;
    }

    // The first sample at or after each grid line k * samplesPerStep (numerator / denominator).
    std::vector<int64_t> gridSamples (int64_t numerator, int64_t denominator, int64_t totalSamples)
    {
        std::vector<int64_t> expected;

        for (int64_t k = 0;; ++k)
        {
            const auto sample = (k * numerator + denominator - 1) / denominator;

            if (sample >= totalSamples)
                return expected;

            expected.push_back (sample);
        }
    }
}

TEST (Clock, FreeRunningTicksEveryStepWhateverTheBlockSize)
{
    HostTimeline host;
    host.sampleRate = 48000.0;

    for (auto blockSize : hostBlockSizes)
    {
        SyncStage stage;
        stage.prepare (host.sampleRate);
        stage.clock.tempoSync = false;
        stage.clock.rate = 250.0f;

        EXPECT_EQ (tickPositions (stage, host, 60000, blockSize), (std::vector<int64_t> { 0, 12000, 24000, 36000, 48000 }))
            << "block size " << blockSize;
    }
}

TEST (Clock, SyncedTicksLandOnTheBeatGrid)
{
    // Samples per sixteenth as a fraction: 60 / bpm * rate / 4.
    struct Case { double bpm; double sampleRate; double stepsPerBeat; int64_t numerator; int64_t denominator; };
    const Case cases[] {
        { 120.0, 44100.0, 4.0, 11025, 2 },       // 5512.5 samples: beats fall on samples 0, 22050, ...
        { 97.0, 44100.0, 4.0, 2646000, 388 },    // 6819.59 samples
        { 120.0, 48000.0, 2.0, 12000, 1 },
        { 97.0, 44100.0, 16.0, 2646000, 1552 },  // the fastest arpeggiator rate
    };

    for (const auto& c : cases)
    {
        HostTimeline host;
        host.bpm = c.bpm;
        host.sampleRate = c.sampleRate;
        const int64_t total = 3 * (int64_t) c.sampleRate;
        const auto expected = gridSamples (c.numerator, c.denominator, total);

        for (auto blockSize : hostBlockSizes)
        {
            SyncStage stage;
            stage.prepare (c.sampleRate);
            stage.clock.stepsPerBeat = c.stepsPerBeat;

            EXPECT_EQ (tickPositions (stage, host, total, blockSize), expected)
                << c.bpm << " BPM, " << c.stepsPerBeat << " steps per beat, block size " << blockSize;
        }
    }
}

TEST (Clock, SyncedClockFollowsTheHostPosition)
{
    HostTimeline host;

    {
        // Starting mid-step: the first trigger is the next grid line (beat 0.5).
        host.songStartBeats = 0.3;
        SyncStage stage;
        stage.prepare (host.sampleRate);
        stage.clock.stepsPerBeat = 2.0;
        const auto ticks = tickPositions (stage, host, 20000, 512);
        ASSERT_FALSE (ticks.empty());
        EXPECT_EQ (ticks.front(), (int64_t) std::ceil (0.2 * 22050.0));
    }

    {
        // Starting exactly on a grid line triggers on the first sample.
        host.songStartBeats = 1.25;
        SyncStage stage;
        stage.prepare (host.sampleRate);
        const auto ticks = tickPositions (stage, host, 2000, 441);
        ASSERT_FALSE (ticks.empty());
        EXPECT_EQ (ticks.front(), 0);
    }

    {
        // A host loop jumping back to a grid line triggers there again.
        SyncStage stage;
        stage.prepare (44100.0);
        std::vector<float> out (512);
        TransportState t;
        t.isPlaying = true;
        t.ppqPosition = 3.99;
        stage.setTransport (t, true);
        stage.clock.generateTicks (out.data(), 100, 0);
        t.ppqPosition = 0.0;
        stage.setTransport (t, true);
        stage.clock.generateTicks (out.data(), 512, 0);
        EXPECT_EQ (out[0], 1.0f);
    }
}

TEST (Clock, SyncedClockIsSilentWhileTheHostIsStopped)
{
    HostTimeline host;
    host.playing = false;
    SyncStage stage;
    stage.prepare (host.sampleRate);
    EXPECT_TRUE (tickPositions (stage, host, 50000, 512).empty());

    // Pressing play triggers on the first sample of the grid line it starts on.
    std::vector<float> out (64);
    stage.setTransport (host.transportAt (0), true);
    stage.clock.generateTicks (out.data(), 64, 0);
    EXPECT_EQ (out[0], 1.0f);
}

TEST (Clock, UnusableHostTempoKeepsThePreviousOne)
{
    SyncStage stage;
    stage.prepare (44100.0);
    TransportState t;
    t.isPlaying = true;
    t.bpm = 100.0;
    stage.setTransport (t, true);

    for (auto bad : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        t.bpm = bad;
        stage.setTransport (t, true);
        EXPECT_EQ (stage.tempo, 100.0);
        EXPECT_EQ (stage.clock.tempo, 100.0);
    }

    std::vector<float> out (4096);
    stage.clock.generateTicks (out.data(), 4096, 0);
    EXPECT_EQ (out[0], 1.0f);
}

TEST (Clock, SwingDelaysOddSteps)
{
    // 120 BPM, 44.1 kHz, 2 steps per beat: steps of 11025 samples; swing 0.5 holds every
    // second trigger back by half a step (to the first sample at or after 1.5 steps).
    SyncStage stage;
    stage.prepare (44100.0);
    stage.clock.stepsPerBeat = 2.0;
    stage.clock.swing = 0.5;
    HostTimeline host;

    const auto ticks = tickPositions (stage, host, 44100, 441);
    EXPECT_EQ (ticks, (std::vector<int64_t> { 0, 16538, 22050, 38588 }));
}
