#include "engine/SimpleDelay.h"

#include "SignalTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    constexpr double rate = 44100.0;
    constexpr int latency = 65; // the cubic read's

    // The delay with constant settings, rendered over both channels in blocks.
    struct DelayRig
    {
        DelayRig() { delay.prepare (2, rate); }

        std::array<std::vector<float>, 2> render (std::vector<float> left, std::vector<float> right, int blockSize = 512)
        {
            juce::ScopedNoDenormals noDenormals;
            const auto block = [] (float v) { return std::vector<float> (maxBlockSize, v); };
            const auto f = block (feedback), t = block (freeTime), lp = block (lowPass), hp = block (highPass), s = block (stereo);
            const SimpleDelayParameters parameters { f.data(), t.data(), lp.data(), hp.data(), s.data() };

            forEachBlock (left.size(), blockSize, [&] (size_t i, int n)
            {
                delay.render (left.data() + i, n, 0, parameters);
                delay.render (right.data() + i, n, 1, parameters);
            });

            return { left, right };
        }

        SimpleDelay delay;
        float feedback = 0.5f, freeTime = 100.0f, lowPass = 20000.0f, highPass = 20.0f, stereo = 1.0f;
    };

    constexpr int burstLength = 441;

    // The level of the k-th echo of a burst sent at 0 with the delay T (samples), relative to
    // the burst's own level. Every pass adds the read latency.
    double echoLevel (const std::vector<float>& y, int k, int T)
    {
        const auto start = (size_t) (k * (T + latency));
        const auto input = burst (burstLength, 1000.0, rate, burstLength);
        return rms (y, start, start + burstLength) / rms (input, 0, burstLength);
    }

    // The gain at f of the feedback path's second-order low-pass or high-pass with cutoff fc and
    // Q = -3 dB: the analogue prototype's response at the frequency the bilinear transform maps
    // f to, w = tan (pi f / rate) / tan (pi fc / rate).
    double feedbackFilterGain (bool highPass, double f, double fc)
    {
        const double q = std::pow (10.0, -3.0 / 20.0);
        const double w = std::tan (M_PI * f / rate) / std::tan (M_PI * fc / rate);
        const double denominator = std::sqrt (std::pow (1.0 - w * w, 2.0) + std::pow (w / q, 2.0));
        return (highPass ? w * w : 1.0) / denominator;
    }

    struct TimeCase
    {
        bool sync;
        float freeTime;
        float tempo;
        float barFraction;
        double expectedMs;
    };

    struct FeedbackCase
    {
        float feedback;
        float lowPass;
        float highPass;
        double frequency;
    };
}

// The first echo comes at the set time (plus the read latency), free or synced to the tempo
// as a fraction of a four-beat bar.
TEST (SimpleDelay, FirstEchoAtTheSetTime)
{
    const TimeCase cases[] = {
        { false, 250.0f, 120.0f, 0.25f, 250.0 },
        { false, 10.0f, 120.0f, 0.25f, 10.0 },
        { true, 250.0f, 120.0f, 0.25f, 500.0 },
        { true, 250.0f, 90.0f, 3.0f / 16.0f, 500.0 },
        { true, 250.0f, 140.0f, 1.0f / 8.0f, 60.0 / 140.0 * 4000.0 / 8.0 },
    };

    for (const auto& c : cases)
    {
        DelayRig rig;
        rig.delay.setPingPong (false);
        rig.delay.setSync (c.sync);
        rig.delay.setTempo (c.tempo);
        rig.delay.setSyncTime (c.barFraction);
        rig.freeTime = c.freeTime;
        rig.feedback = 0.0f;

        const auto expected = (int) std::lround (c.expectedMs * 0.001 * rate) + latency;
        const auto [left, right] = rig.render (impulse (expected + 2000, 0), impulse (expected + 2000, 0));

        EXPECT_NEAR (peakIndex (left, 0, left.size()), expected, 1) << c.expectedMs;
        EXPECT_NEAR (peakIndex (right, 0, right.size()), expected, 1) << c.expectedMs;
        EXPECT_EQ (firstAbove (left, 1.0e-3f), peakIndex (left, 0, left.size())) << c.expectedMs;
    }
}

// Each repeat is the one before times the feedback and the feedback path's high-pass and
// low-pass: a tone's echoes fall by exactly that ratio.
TEST (SimpleDelay, EachRepeatFallsByTheFeedbackThroughTheFilters)
{
    const FeedbackCase cases[] = {
        { 0.2f, 20000.0f, 20.0f, 1000.0 },
        { 0.5f, 20000.0f, 20.0f, 1000.0 },
        { 0.9f, 20000.0f, 20.0f, 1000.0 },
        { 0.9f, 1000.0f, 20.0f, 1000.0 },  // -3 dB per pass at the cutoff
        { 0.9f, 20000.0f, 2000.0f, 1000.0 },
    };
    constexpr int T = 4410;

    for (const auto& c : cases)
    {
        DelayRig rig;
        rig.delay.setPingPong (false);
        rig.delay.setSync (false);
        rig.feedback = c.feedback;
        rig.lowPass = c.lowPass;
        rig.highPass = c.highPass;
        const auto input = burst (6 * T, c.frequency, rate, burstLength);
        const auto [left, right] = rig.render (input, input);

        const double perPass = feedbackFilterGain (false, c.frequency, c.lowPass) * feedbackFilterGain (true, c.frequency, c.highPass);

        EXPECT_NEAR (echoLevel (left, 1, T), perPass, 0.03 * perPass) << c.feedback;

        for (int k = 2; k <= 4; ++k)
            EXPECT_NEAR (echoLevel (left, k, T) / echoLevel (left, k - 1, T), c.feedback * perPass, 0.03 * c.feedback)
                << c.feedback << " echo " << k;
    }
}

// Ping-pong at full stereo: odd repeats on the left, even repeats on the right, each falling by
// the feedback. At stereo 0 both channels hear both lines at half level.
TEST (SimpleDelay, PingPongAlternatesBetweenTheChannels)
{
    constexpr int T = 4410;
    const auto input = burst (6 * T, 1000.0, rate, burstLength);

    DelayRig rig;
    rig.delay.setSync (false);
    const auto [left, right] = rig.render (input, input);

    for (int k = 1; k <= 4; ++k)
    {
        const double expected = std::pow (0.5, k - 1);
        const auto& sounding = k % 2 == 1 ? left : right;
        const auto& silent = k % 2 == 1 ? right : left;
        EXPECT_NEAR (echoLevel (sounding, k, T), expected, 0.03 * expected) << k;
        EXPECT_LT (echoLevel (silent, k, T), 1.0e-3) << k;
    }

    DelayRig centred;
    centred.delay.setSync (false);
    centred.stereo = 0.0f;
    const auto [l, r] = centred.render (input, input);

    for (int k = 1; k <= 4; ++k)
    {
        const double expected = 0.5 * std::pow (0.5, k - 1);
        EXPECT_NEAR (echoLevel (l, k, T), expected, 0.03 * expected) << k;
        EXPECT_NEAR (echoLevel (r, k, T), expected, 0.03 * expected) << k;
    }
}

// Line B stands still while ping-pong is off; switching ping-pong on again must not play what
// it held from before.
TEST (SimpleDelay, PingPongSwitchedBackOnBringsNoOldEchoes)
{
    constexpr int T = 4410;
    DelayRig rig;
    rig.delay.setSync (false);

    // B receives the burst while A's first echo plays, then ping-pong goes off.
    rig.render (burst (T + latency + burstLength + 64, 1000.0, rate, burstLength),
                burst (T + latency + burstLength + 64, 1000.0, rate, burstLength));
    rig.delay.setPingPong (false);
    rig.feedback = 0.0f;
    rig.render (std::vector<float> (3 * T), std::vector<float> (3 * T));

    // What remains is the feedback filters' own decay, far below any echo.
    rig.delay.setPingPong (true);
    const auto [left, right] = rig.render (std::vector<float> (3 * T), std::vector<float> (3 * T));
    EXPECT_LT (vec::findMaximumAbsolute (left.data(), (int) left.size()), 1.0e-6f);
    EXPECT_LT (vec::findMaximumAbsolute (right.data(), (int) right.size()), 1.0e-6f);
}

// A NaN in the input (or an overflow) must not circulate for ever: the loop restarts from
// silence and later input echoes normally.
TEST (SimpleDelay, RecoversFromNonFiniteInput)
{
    constexpr int T = 4410;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const float bad : { nan, std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        DelayRig rig;
        rig.delay.setSync (false);
        rig.feedback = 1.0f;
        auto input = std::vector<float> (T, bad);
        rig.render (input, input);

        const auto [left, right] = rig.render (burst (4 * T, 1000.0, rate, burstLength), burst (4 * T, 1000.0, rate, burstLength));
        EXPECT_TRUE (allFinite (left.data(), (int) left.size())) << bad;
        EXPECT_TRUE (allFinite (right.data(), (int) right.size())) << bad;
        EXPECT_NEAR (echoLevel (left, 1, T), 1.0, 0.03) << bad;
    }
}
