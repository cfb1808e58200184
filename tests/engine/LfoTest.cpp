#include "engine/Lfo.h"

#include "core/Random.h"
#include "HostTimeline.h"
#include "SignalTestHelpers.h"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    // An LFO rendered in blocks of one channel, with the owner's per-block transport hand-over.
    struct Oscillator
    {
        explicit Oscillator (double sampleRate, int channels = 1)
        {
            lfo.prepare (channels, sampleRate);
            rate = sampleRate;
        }

        std::vector<float> render (int n, float frequency, int blockSize = 256, const float* trigger = nullptr)
        {
            const std::vector<float> rates ((size_t) n, frequency);
            std::vector<float> out ((size_t) n);

            forEachBlock (out.size(), blockSize, [&] (size_t i, int length)
            {
                lfo.beatPosition = (double) i / rate * lfo.tempo / 60.0;
                LfoParameters parameters;
                parameters.rate = rates.data() + i;
                lfo.render (out.data() + i, length, 0, parameters, trigger != nullptr ? trigger + i : nullptr);
            });

            return out;
        }

        Lfo lfo;
        double rate;
    };
}

// A free sine starts at -1 (phase 0) and repeats with the set rate, whatever the block size.
TEST (Lfo, FreeRatePeriodAndPhase)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        Oscillator oscillator (rate);
        const int period = (int) (rate / 2.0);
        const auto out = oscillator.render (2 * period + 1, 2.0f);

        EXPECT_NEAR (out[0], -1.0f, 1.0e-6f);
        EXPECT_NEAR (out[(size_t) period / 4], 0.0f, 1.0e-3f) << rate;
        EXPECT_NEAR (out[(size_t) period / 2], 1.0f, 1.0e-5f) << rate;
        EXPECT_NEAR (out[(size_t) period], -1.0f, 1.0e-5f) << rate;
        EXPECT_NEAR (out[2 * (size_t) period], -1.0f, 1.0e-5f) << rate;

        Oscillator inOneBlock (rate);
        const auto whole = inOneBlock.render (4096, 2.0f, 4096);
        Oscillator inSmallBlocks (rate);
        const auto pieces = inSmallBlocks.render (4096, 2.0f, 16);

        for (size_t i = 0; i < whole.size(); ++i)
            ASSERT_NEAR (whole[i], pieces[i], 1.0e-5f) << i;
    }

    // Rates are limited to 0.01 .. 80 Hz.
    Oscillator fast (48000.0);
    const auto out = fast.render (1201, 1000.0f);
    EXPECT_NEAR (out[300], 1.0f, 1.0e-4f);
    EXPECT_NEAR (out[600], -1.0f, 1.0e-4f);
}

TEST (Lfo, WaveformsOverOneCycle)
{
    struct Case
    {
        int waveform;
        float atStart, atQuarter, atHalf, atThreeQuarters;
    };

    const Case cases[] = {
        { Lfo::sine, -1.0f, 0.0f, 1.0f, 0.0f },
        { Lfo::triangle, -1.0f, 0.0f, 1.0f, 0.0f },
        { Lfo::rampUp, -1.0f, -0.5f, 0.0f, 0.5f },
        { Lfo::rampDown, 1.0f, 0.5f, 0.0f, -0.5f },
        { Lfo::square, 1.0f, 1.0f, 1.0f, -1.0f }, // the half-cycle sample still sits just below 0.5
    };

    for (const auto& c : cases)
    {
        Oscillator oscillator (48000.0);
        oscillator.lfo.waveform = c.waveform;
        const auto out = oscillator.render (48000, 1.0f, 4096);

        EXPECT_NEAR (out[0], c.atStart, 1.0e-3f) << c.waveform;
        EXPECT_NEAR (out[12000], c.atQuarter, 1.0e-3f) << c.waveform;
        EXPECT_NEAR (out[23999], c.atHalf, 1.0e-3f) << c.waveform;
        EXPECT_NEAR (out[36000], c.atThreeQuarters, 1.0e-3f) << c.waveform;
    }
}

// Locked to the host's beats: one cycle per sync rate x 4 beats, a sine starting at 0 on the
// beat, following the owner's beat position.
TEST (Lfo, TempoLockedCycleFollowsTheBeat)
{
    Oscillator oscillator (48000.0);
    oscillator.lfo.syncMode = Lfo::tempoSync;
    oscillator.lfo.playing = true;
    oscillator.lfo.tempo = 120.0f;
    oscillator.lfo.syncRate = 0.25f; // one beat: 0.5 s at 120 BPM

    const auto out = oscillator.render (48000, 5.0f);
    EXPECT_NEAR (out[0], 0.0f, 1.0e-5f);
    EXPECT_NEAR (out[6000], 1.0f, 1.0e-4f);
    EXPECT_NEAR (out[12000], 0.0f, 1.0e-3f);
    EXPECT_NEAR (out[18000], -1.0f, 1.0e-4f);
    EXPECT_NEAR (out[24000], 0.0f, 1.0e-3f);
    EXPECT_NEAR (out[30000], 1.0f, 1.0e-4f);

    // Stopped, the same setting runs free at the tempo's rate (from -1).
    oscillator.lfo.playing = false;
    oscillator.lfo.reset();
    const auto free = oscillator.render (24001, 5.0f);
    EXPECT_NEAR (free[0], -1.0f, 1.0e-5f);
    EXPECT_NEAR (free[12000], 1.0f, 1.0e-4f);
    EXPECT_NEAR (free[24000], -1.0f, 1.0e-4f);
}

TEST (Lfo, TriggeredModeRestartsThePhase)
{
    Oscillator oscillator (48000.0);
    oscillator.lfo.syncMode = Lfo::triggeredRate;
    std::vector<float> trigger (20000, 0.0f);
    trigger[1000] = 1.0f;
    trigger[5000] = 1.0f;

    const auto out = oscillator.render (20000, 2.0f, 256, trigger.data());
    EXPECT_NEAR (out[1000], -1.0f, 1.0e-6f);
    EXPECT_NEAR (out[4999], -0.5f, 1.0e-3f);
    EXPECT_NEAR (out[5000], -1.0f, 1.0e-6f);
    EXPECT_NEAR (out[5000 + 12000], 1.0f, 1.0e-4f);
}

TEST (Lfo, DepthAndStereoOffset)
{
    Oscillator oscillator (48000.0, 2);
    oscillator.lfo.waveform = Lfo::rampUp;
    const std::vector<float> rates (4096, 20.0f), depth (4096, 50.0f), offset (4096, 0.25f);
    LfoParameters parameters;
    parameters.rate = rates.data();
    parameters.depth = depth.data();
    parameters.stereoOffset = offset.data();

    std::vector<float> left (4096), right (4096);
    oscillator.lfo.render (left.data(), 4096, 0, parameters, nullptr);
    oscillator.lfo.render (right.data(), 4096, 1, parameters, nullptr);

    // Depth 50 % squared: 0.25 of full scale.
    EXPECT_NEAR (left[0], -0.25f, 1.0e-6f);
    EXPECT_NEAR (*std::max_element (left.begin(), left.end()), 0.25f, 1.0e-3f);

    // Channel 1 runs a quarter cycle (600 samples at 20 Hz) ahead.
    for (size_t i = 0; i + 600 < left.size(); i += 100)
    {
        if (std::abs (left[i + 600]) < 0.24f) // away from the ramp's jump
        {
            EXPECT_NEAR (right[i], left[i + 600], 1.0e-3f) << i;
        }
    }

    oscillator.lfo.squareDepth = false;
    oscillator.lfo.render (left.data(), 4096, 0, parameters, nullptr);
    EXPECT_NEAR (*std::max_element (left.begin(), left.end()), 0.5f, 1.0e-3f);
}

// While the host plays, a tempo-locked LFO takes its phase from the host's position on both
// channels, and a stereo offset moves only the channel it names: a positive offset the right,
// which runs that share of a cycle behind the left; a negative one the left, behind the right.
// The other channel stays on the beat, as an LFO without an offset runs. Host blocks of every
// size, cut into pieces as the processor cuts them, starting off the beat.
TEST (Lfo, ATempoLockedStereoOffsetMovesOnlyItsOwnChannel)
{
    struct Case
    {
        int waveform;
        float offset;      // fraction of a cycle
    };

    const Case cases[] = {
        { Lfo::sine, 0.25f },
        { Lfo::sine, -0.25f },
        { Lfo::triangle, 0.125f },
        { Lfo::rampUp, -0.375f },
        { Lfo::square, 0.25f },
        { Lfo::sampleAndHold, 0.25f },
        { Lfo::sampleAndHold, -0.25f },
    };

    constexpr double rate = 48000.0;
    constexpr float syncRate = 0.25f;   // a cycle of one beat: 24,000 samples at 120 BPM
    constexpr int length = 5 * 24000;

    HostTimeline timeline;
    timeline.sampleRate = rate;
    timeline.bpm = 120.0;
    timeline.songStartBeats = 7.3;

    for (const auto& c : cases)
    {
        for (const int hostBlockSize : hostBlockSizes)
        {
            SCOPED_TRACE (testing::Message() << "waveform " << c.waveform << ", offset " << c.offset
                                             << ", host blocks of " << hostBlockSize);

            // Renders the timeline through an LFO of the case's setting, channel 0 then channel 1
            // of each piece, the owner moving the beat on as the voices do.
            const auto render = [&] (int channels, const float* offset)
            {
                Lfo lfo;
                lfo.prepare (channels, rate);
                lfo.syncMode = Lfo::tempoSync;
                lfo.syncRate = syncRate;
                lfo.waveform = c.waveform;
                lfo.sampleAndHoldTimerOn = false;

                std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> (length));
                const std::vector<float> rates ((size_t) maxBlockSize, 1.0f);
                Random::seed (3);

                timeline.run (length, hostBlockSize, {}, [] (int64_t) {},
                              [&] (const TransportState& transport, int64_t blockStart, int startInBlock, int n)
                {
                    lfo.tempo = (float) transport.bpm;
                    lfo.playing = transport.isPlaying;
                    lfo.beatPosition = transport.ppqPosition + (double) startInBlock * transport.bpm / (60.0 * rate);

                    LfoParameters parameters;
                    parameters.rate = rates.data();
                    parameters.stereoOffset = offset;

                    for (int channel = 0; channel < channels; ++channel)
                        lfo.render (out[(size_t) channel].data() + blockStart + startInBlock, n, channel, parameters, nullptr);
                });

                return out;
            };

            const std::vector<float> offsets ((size_t) maxBlockSize, c.offset);
            const auto onTheBeat = render (1, nullptr)[0];
            const auto stereo = render (2, offsets.data());

            const bool rightMoves = c.offset >= 0.0f;
            const auto& unmoved = stereo[rightMoves ? 0 : 1];
            const auto& moved = stereo[rightMoves ? 1 : 0];

            // Sample and hold steps twice a cycle.
            const double cycleSamples = syncRate * 4.0 * 60.0 / timeline.bpm * rate * (c.waveform == Lfo::sampleAndHold ? 0.5 : 1.0);
            const auto lag = (size_t) std::lround (std::abs (c.offset) * cycleSamples);

            // The song reaches beat 8 at sample 16,800, where a sine starts its cycle at 0.
            if (c.waveform == Lfo::sine)
            {
                EXPECT_NEAR (onTheBeat[16800], 0.0f, 1.0e-3f);
                EXPECT_NEAR (onTheBeat[16800 + 6000], 1.0f, 1.0e-3f);
            }

            for (size_t i = 0; i < unmoved.size(); ++i)
                ASSERT_NEAR (unmoved[i], onTheBeat[i], 1.0e-4f) << (rightMoves ? "left" : "right") << " at " << i;

            // The moved channel plays what the other played lag samples before, but beside a jump
            // of the waveform, where a rounding may put the jump a sample earlier or later.
            const auto nextToAJump = [&unmoved] (size_t i)
            {
                return std::abs (unmoved[i] - unmoved[i - 1]) > 0.1f || std::abs (unmoved[i + 1] - unmoved[i]) > 0.1f;
            };

            int compared = 0;

            for (size_t i = (size_t) cycleSamples + lag; i + 1 < moved.size(); ++i)
            {
                if (nextToAJump (i - lag))
                    continue;

                ASSERT_NEAR (moved[i], unmoved[i - lag], 2.0e-3f) << (rightMoves ? "right" : "left") << " at " << i;
                ++compared;
            }

            EXPECT_GT (compared, length / 2);
            EXPECT_GT (largestStep (moved, 0, moved.size()), 0.0f);
        }
    }
}

// Sample and hold: steps of half a period, random values within -1..1.
TEST (Lfo, SampleAndHoldSteps)
{
    Random::seed (7);
    Oscillator oscillator (48000.0);
    oscillator.lfo.waveform = Lfo::sampleAndHold;
    oscillator.render (48000, 4.0f); // the timer settles from its start value

    const auto out = oscillator.render (48000, 4.0f, 64);
    std::set<float> values (out.begin(), out.end());
    EXPECT_GE (values.size(), 6u);

    for (const float v : values)
    {
        EXPECT_GE (v, -1.0f);
        EXPECT_LE (v, 1.0f);
    }

    int changes = 0;

    for (size_t i = 1; i < out.size(); ++i)
        changes += out[i] != out[i - 1] ? 1 : 0;

    EXPECT_LE (changes, 8); // at most one per 6,000 samples (a repeated value hides one)
}

TEST (Lfo, SmoothingRoundsTheSquareAndStaysBounded)
{
    Oscillator oscillator (48000.0);
    oscillator.lfo.waveform = Lfo::square;
    oscillator.lfo.smoothing = true;
    const auto out = oscillator.render (48000, 2.0f);

    EXPECT_LT (largestStep (out, 0, out.size()), 0.05f);
    EXPECT_TRUE (allFinite (out.data(), (int) out.size()));
    EXPECT_LT (*std::max_element (out.begin(), out.end()), 1.1f);
}

// Voices struck together share one LFO render. An LFO that takes another's render must go on
// exactly as if it had rendered the block itself: the same values, and the same values in
// the blocks after (phase, smoother memory, and the phase ramp its second channel reads).
// Where its state or inputs differ from the render's start, it must render its own.
TEST (Lfo, ASharedRenderLeavesEveryLfoAsItsOwnRenderWould)
{
    struct Case
    {
        const char* name;
        float phase;        // of the second LFO at the start; the first starts at 0
        float rate;         // of the second LFO; the first runs at 3 Hz
        int restart;        // of the second LFO in the first block; the first restarts at 10
        bool ownSmoother;   // the second LFO's smoother holds a history of its own
        int waveform;
    };

    const Case cases[] = {
        { "same start", 0.0f, 3.0f, 10, false, Lfo::sine },
        { "same start, triangle", 0.0f, 3.0f, 10, false, Lfo::triangle },
        { "other phase", 0.3f, 3.0f, 10, false, Lfo::sine },
        { "other rate", 0.0f, 3.5f, 10, false, Lfo::sine },
        { "restarted elsewhere", 0.0f, 3.0f, 11, false, Lfo::sine },
        { "not restarted", 0.0f, 3.0f, -1, false, Lfo::sine },
        { "other smoother history", 0.0f, 3.0f, 10, true, Lfo::sine },
    };

    constexpr int n = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // first and second share renders; alone renders as the second would without them.
        Lfo first, second, alone;

        for (auto* lfo : { &first, &second, &alone })
        {
            lfo->prepare (2, 48000.0);
            lfo->waveform = c.waveform;
            lfo->syncMode = Lfo::triggeredRate;
            lfo->smoothing = true;
        }

        second.phase = alone.phase = c.phase;

        if (c.ownSmoother)
        {
            std::vector<float> unheard (n);
            const std::vector<float> rates (n, 20.0f);
            LfoParameters parameters;
            parameters.rate = rates.data();

            for (auto* lfo : { &second, &alone })
            {
                lfo->render (unheard.data(), n, 0, parameters, nullptr);
                lfo->phase = c.phase;
            }
        }

        const std::vector<float> firstRates (n, 3.0f), secondRates (n, c.rate), stereo (n, 0.25f);
        Lfo::SharedRender shared;

        for (int block = 0; block < 4; ++block)
        {
            std::vector<float> firstTrigger (n, 0.0f), secondTrigger (n, 0.0f);

            if (block == 0)
            {
                firstTrigger[10] = 1.0f;

                if (c.restart >= 0)
                    secondTrigger[(size_t) c.restart] = 1.0f;
            }

            LfoParameters firstParameters, secondParameters;
            firstParameters.rate = firstRates.data();
            secondParameters.rate = secondRates.data();

            std::vector<float> firstOut (n), secondOut (n), aloneOut (n), secondRight (n), aloneRight (n);
            shared.clear();
            first.render (firstOut.data(), n, firstParameters, firstTrigger.data(), &shared);
            second.render (secondOut.data(), n, secondParameters, secondTrigger.data(), &shared);
            alone.render (aloneOut.data(), n, 0, secondParameters, secondTrigger.data());
            ASSERT_EQ (secondOut, aloneOut) << "block " << block;

            secondParameters.stereoOffset = stereo.data();
            second.render (secondRight.data(), n, 1, secondParameters, secondTrigger.data());
            alone.render (aloneRight.data(), n, 1, secondParameters, secondTrigger.data());
            ASSERT_EQ (secondRight, aloneRight) << "block " << block;
        }
    }
}
