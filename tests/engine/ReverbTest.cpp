#include "engine/Reverb.h"
#include "engine/SimpleReverb.h"

#include "SignalTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    constexpr double rate = 44100.0;

    // The master reverb with constant settings, rendered in blocks.
    struct ReverbRig
    {
        ReverbRig() { reverb.prepare (2, rate); }

        std::array<std::vector<float>, 2> render (std::vector<float> left, std::vector<float> right, int blockSize = 512)
        {
            juce::ScopedNoDenormals noDenormals;
            const auto block = [] (float v) { return std::vector<float> (maxBlockSize, v); };
            const auto p = block (preDelay), lc = block (lowCut), l = block (length), c = block (colour), r = block (roomSize),
                       mr = block (modulationRate), ma = block (modulationAmount);
            const SimpleReverbParameters parameters { p.data(), lc.data(), l.data(), c.data(), r.data(), mr.data(), ma.data() };

            forEachBlock (left.size(), blockSize, [&] (size_t i, int n) { reverb.render (left.data() + i, right.data() + i, n, parameters); });

            return { left, right };
        }

        std::vector<float> renderMono (const std::vector<float>& x, int blockSize = 512)
        {
            return render (x, x, blockSize)[0];
        }

        SimpleReverb reverb;
        float preDelay = 10.0f, lowCut = 20.0f, length = 2.3f, colour = 3000.0f, roomSize = 50.0f,
              modulationRate = 2.5f, modulationAmount = 30.0f;
    };

    // Time (s) between the last 20 ms windows that are louder than 10 dB and than 40 dB below
    // the loudest window: a T30 of the tail, blind to the gaps between early reflections.
    double decayTime (const std::vector<float>& y)
    {
        const size_t window = (size_t) (rate * 0.02);
        std::vector<double> levels;

        for (size_t i = 0; i + window <= y.size(); i += window)
            levels.push_back (rms (y, i, i + window));

        const double loudest = *std::max_element (levels.begin(), levels.end());
        const auto lastAbove = [&] (double decibels)
        {
            for (size_t k = levels.size(); k-- > 0;)
                if (toDecibels (levels[k] / loudest) > decibels)
                    return (double) k * (double) window / rate;

            return 0.0;
        };

        return lastAbove (-40.0) - lastAbove (-10.0);
    }

    // The normalised correlation of a and b over samples [from, to): 1 for the same signal,
    // near 0 for unrelated ones.
    double correlation (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;

        for (size_t i = from; i < to; ++i)
        {
            ab += (double) a[i] * b[i];
            aa += (double) a[i] * a[i];
            bb += (double) b[i] * b[i];
        }

        return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 1.0;
    }
}

// With the feedback gain at 0.5 and no damping, the network keeps its energy: the frozen tail
// neither grows nor fades.
TEST (Reverb, FrozenNetworkWithoutDampingKeepsItsEnergy)
{
    juce::ScopedNoDenormals noDenormals;
    VornixDSP::Reverb reverb (600.0f);
    reverb.prepare (2, rate);
    reverb.earlyReflectionsOn = false;
    reverb.freeze = true;

    auto left = burst ((int) rate * 4, 300.0, rate, 2000);
    auto right = left;
    const std::vector<float> length (maxBlockSize, 2.0f), colour (maxBlockSize, 3000.0f), noDamping (maxBlockSize, 0.0f);

    forEachBlock (left.size(), 512, [&] (size_t i, int n)
    {
        reverb.process (left.data() + i, right.data() + i, n, length.data(), colour.data(), noDamping.data());
    });

    const double early = rms (left, (size_t) rate, (size_t) (rate * 1.5)) + rms (right, (size_t) rate, (size_t) (rate * 1.5));
    const double late = rms (left, (size_t) (rate * 3.5), (size_t) (rate * 4)) + rms (right, (size_t) (rate * 3.5), (size_t) (rate * 4));
    EXPECT_GT (early, 0.01);
    EXPECT_NEAR (late / early, 1.0, 0.1);
}

// The tail's decay time follows "ReverbLength": four times the length, about four times the
// decay.
TEST (Reverb, TailLengthFollowsTheLength)
{
    std::vector<double> times;

    for (const float length : { 1.0f, 4.0f, 16.0f })
    {
        ReverbRig rig;
        rig.length = length;
        rig.colour = 18000.0f;
        const auto y = rig.renderMono (burst ((int) (rate * (1.0 + length)), 500.0, rate, 2000));
        times.push_back (decayTime (y));
        EXPECT_GT (times.back(), 0.0) << length;
    }

    EXPECT_NEAR (times[1] / times[0], 4.0, 0.8);
    EXPECT_NEAR (times[2] / times[1], 4.0, 0.8);
}

// The pre-delay holds the whole reverb back: it starts the pre-delay (plus the read
// latency) after the input.
TEST (Reverb, PreDelayDelaysTheOnset)
{
    for (const float preDelay : { 10.0f, 50.0f, 200.0f })
    {
        ReverbRig rig;
        rig.preDelay = preDelay;
        const auto y = rig.renderMono (impulse ((int) rate, 0));
        const auto expected = (int) std::lround (preDelay * 0.001 * rate) + 65;
        EXPECT_NEAR (firstAbove (y, 1.0e-3f), expected, 2) << preDelay;
    }
}

// The low cut removes low frequencies from the reverb's input.
TEST (Reverb, LowCutRemovesLowFrequencies)
{
    const auto input = sine ((int) rate, 100.0, rate);

    ReverbRig open;
    const auto full = open.renderMono (input);

    ReverbRig cut;
    cut.lowCut = 2000.0f;
    const auto thin = cut.renderMono (input);

    EXPECT_LT (amplitudeAt (thin, 100.0, rate, (int) rate / 2), 0.01 * amplitudeAt (full, 100.0, rate, (int) rate / 2));
}

// The smallest room's lines are shorter than a long block: long blocks must still read each
// line after it was written, exactly as short blocks do.
TEST (Reverb, LongBlocksSoundLikeShortOnes)
{
    const auto input = burst ((int) rate, 1000.0, rate, 441);

    for (const float roomSize : { 0.0f, 100.0f })
    {
        ReverbRig shortBlocks, longBlocks;
        shortBlocks.roomSize = longBlocks.roomSize = roomSize;
        const auto expected = shortBlocks.render (input, input, 64);
        const auto y = longBlocks.render (input, input, 4096);

        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_NEAR (y[(size_t) c][i], expected[(size_t) c][i], 1.0e-4f) << roomSize << " channel " << c << " at " << i;
    }
}

// A NaN, an infinity or a huge value in the input must not stay in the filters and lines: the
// next input reverberates as usual.
TEST (Reverb, RecoversFromNonFiniteInput)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        ReverbRig rig;
        rig.render (std::vector<float> (512, bad), std::vector<float> (512, bad));

        const auto input = burst ((int) rate, 1000.0, rate, 441);
        const auto [left, right] = rig.render (input, input);
        EXPECT_TRUE (allFinite (left.data(), (int) left.size())) << bad;
        EXPECT_TRUE (allFinite (right.data(), (int) right.size())) << bad;
        EXPECT_GT (rms (left, (size_t) rate / 4, (size_t) rate / 2), 1.0e-4) << bad;
    }
}

// Each output is the sum of its own two lines of the network (left: lines 0 and 2, right: 1
// and 3), so a mono source comes back wide: the two sides' tails stay nearly unrelated. An
// output that took a line of the other side would share half its sound with it.
TEST (Reverb, AMonoSourceComesBackWide)
{
    const struct { float roomSize, modulationAmount, length; } settings[] {
        { 50.0f, 30.0f, 2.3f },     // the defaults
        { 100.0f, 0.0f, 10.0f },
        { 0.0f, 100.0f, 0.5f },
    };

    auto source = noise ((int) (rate * 1.5), 0.5f, 7);
    std::fill (source.begin() + (std::ptrdiff_t) (rate * 0.1), source.end(), 0.0f);

    for (const auto& s : settings)
    {
        SCOPED_TRACE (testing::Message() << "room " << s.roomSize << ", modulation " << s.modulationAmount << ", length " << s.length);
        ReverbRig rig;
        rig.roomSize = s.roomSize;
        rig.modulationAmount = s.modulationAmount;
        rig.length = s.length;

        const auto [left, right] = rig.render (source, source);
        const auto from = (size_t) (rate * 0.15), to = (size_t) (rate * 1.0);
        ASSERT_GT (rms (left, from, to), 1.0e-3);
        ASSERT_GT (rms (right, from, to), 1.0e-3);
        EXPECT_LT (std::abs (correlation (left, right, from, to)), 0.2);
    }
}
