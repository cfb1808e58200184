#include "engine/FilterStage.h"

#include "core/Vector.h"
#include "engine/NoteConversions.h"
#include "SignalTestHelpers.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    // Level of a sine through the stage once its cutoff smoother has settled.
    double levelThrough (FilterStage& stage, double frequency, double rate, float cutoffNote, float resonance = -3.0f)
    {
        const int n = (int) rate;
        auto x = sine (n, frequency, rate);
        std::vector<float> cutoff (512), resonances (512, resonance);

        forEachBlock (x.size(), 512, [&] (size_t i, int length)
        {
            std::fill (cutoff.begin(), cutoff.end(), cutoffNote);
            stage.process (x.data() + i, length, 0, { cutoff.data(), resonances.data(), false });
        });

        return amplitudeAt (x, frequency, rate, n / 2);
    }
}

// The cutoff (notes) plus the stage's modulation sets a 24 dB per octave low-pass: 6 dB down
// (two sections of 3 dB) at the cutoff.
TEST (FilterStage, CutoffInNotesPlusModulation)
{
    FilterStage stage;
    stage.prepare (1, 48000.0);
    vec::fill (stage.cutoffModulation, 12.0f, maxBlockSize);

    const float note = frequencyToNote (1000.0f) - 12.0f;
    EXPECT_NEAR (toDecibels (levelThrough (stage, 1000.0, 48000.0, note)), -6.0, 0.1);
    EXPECT_NEAR (toDecibels (levelThrough (stage, 4000.0, 48000.0, note)), -48.0, 1.5);
}

// The cutoff is limited to 97 % of Nyquist (note 136.24 at 44.1 kHz), so even a cutoff far
// above it stays a stable filter with its corner there.
TEST (FilterStage, CutoffIsLimitedBelowNyquist)
{
    EXPECT_NEAR (frequencyToNote ((float) (44100.0 * 0.5 * maxFilterFrequencyRatio)), 136.24f, 0.01f);

    for (const double rate : { 22050.0, 44100.0 })
    {
        FilterStage limited;
        limited.prepare (1, rate);
        const double corner = rate * 0.5 * maxFilterFrequencyRatio;
        EXPECT_NEAR (toDecibels (levelThrough (limited, corner, rate, 200.0f)), -6.0, 0.2) << rate;

        FilterStage low;
        low.prepare (1, rate);
        EXPECT_NEAR (toDecibels (levelThrough (low, noteToFrequency (22.0f), rate, -50.0f)), -6.0, 0.2) << rate;
    }
}

TEST (FilterStage, DisabledPassesAndCutoffIsWrittenBack)
{
    FilterStage stage;
    stage.prepare (2, 48000.0);
    stage.enabled = false;

    auto x = noise (256, 1.0f, 3u);
    const auto original = x;
    std::vector<float> cutoff (256, 60.0f), resonance (256, 0.0f);
    stage.process (x.data(), 256, 0, { cutoff.data(), resonance.data(), false });
    EXPECT_EQ (x, original);

    stage.enabled = true;
    vec::fill (stage.cutoffModulation, 5.0f, 256);
    stage.process (x.data(), 256, 0, { cutoff.data(), resonance.data(), false });
    EXPECT_EQ (cutoff[10], 60.0f);
    stage.process (x.data(), 256, 1, { cutoff.data(), resonance.data(), false }); // the last channel
    EXPECT_EQ (cutoff[10], 65.0f);
    stage.process (x.data(), 256, 0, { cutoff.data(), resonance.data(), true });
    EXPECT_EQ (cutoff[10], 70.0f);
}

// A cutoff that sweeps fast (as an envelope's attack does): the filter takes its settings at
// the same samples of the stream whether the stream comes in calls of 64, 100 or 1,000 samples.
TEST (FilterStage, SettingsChangeAtTheSameSamplesWhateverTheCalls)
{
    constexpr int length = 6000;
    const auto input = noise (length, 0.5f, 9u);
    std::vector<float> sweep (length), resonances (length, 6.0f);

    for (int i = 0; i < length; ++i)
        sweep[(size_t) i] = 50.0f + 60.0f * (float) (i % 600) / 600.0f;

    const auto filtered = [&] (int callLength)
    {
        FilterStage stage;
        stage.prepare (1, 48000.0);
        auto x = input;
        std::vector<float> cutoff (length);

        forEachBlock (x.size(), callLength, [&] (size_t i, int n)
        {
            std::copy (sweep.data() + i, sweep.data() + i + n, cutoff.begin());
            stage.process (x.data() + i, n, 0, { cutoff.data(), resonances.data() + i, false });
        });

        return x;
    };

    const auto reference = filtered (64);

    for (const int callLength : { 100, 1000 })
    {
        const auto x = filtered (callLength);
        const float worst = largestDifference (x.data(), reference.data(), length);

        // Rounding in the cutoff smoother remains; settings taken at other samples differ by
        // most of the signal.
        EXPECT_LT (worst, 1.0e-2f) << "calls of " << callLength;
    }
}

// A note that starts from silence finds the filter at rest and its cutoff already where the
// note asks: not sweeping up from where the smoother last stood.
TEST (FilterStage, ARestartClearsTheMemoryAndSettlesTheCutoff)
{
    const double rate = 48000.0;
    FilterStage stage;
    stage.prepare (1, rate);

    // A loud signal with a low cutoff leaves memory and smoother far from the next note's.
    auto loud = noise (2048, 1.0f, 4u);
    std::vector<float> low (2048, 40.0f), resonance (2048, -3.0f);
    stage.process (loud.data(), 2048, 0, { low.data(), resonance.data(), false });

    const int start = 300;
    auto x = sine (2048, 2000.0, rate);
    std::fill (x.begin(), x.begin() + start, 0.0f);
    std::vector<float> high (2048, frequencyToNote (8000.0f));
    stage.restartAt (start);
    stage.process (x.data(), 2048, 0, { high.data(), resonance.data(), false });

    EXPECT_EQ (vec::findMaximumAbsolute (x.data(), start), 0.0f) << "before the restart the samples stay as they were";
    EXPECT_NEAR (x[(size_t) start], 0.0f, 1.0e-6f) << "no tail of the loud signal";

    // Well below the cutoff from the first period on: the sine passes at full level.
    const std::vector<float> firstPeriods (x.begin() + start + 24, x.begin() + start + 240);
    EXPECT_NEAR (vec::findMaximumAbsolute (firstPeriods.data(), (int) firstPeriods.size()), 1.0f, 0.05f);
}

// A stereo stage whose second channel reuses channel 0's work (smoothed cutoff, frequencies,
// taps) where it stands alike: with a sweeping cutoff, a restart and calls of many lengths, each
// channel must come out exactly as when every channel works alone.
TEST (FilterStage, ChannelsSharingTheBlockFilterAsAlone)
{
    constexpr int length = 9000;
    const auto left = noise (length, 0.5f, 11u), right = noise (length, 0.5f, 12u);
    std::vector<float> sweep (length), resonances (length);

    for (int i = 0; i < length; ++i)
    {
        sweep[(size_t) i] = 60.0f + 40.0f * std::sin (0.003f * (float) i);
        resonances[(size_t) i] = i < length / 2 ? 3.0f : 9.0f;
    }

    for (const int callLength : { 64, 100, 512, 1000 })
    {
        std::vector<float> outputs[2][2];

        for (const bool share : { false, true })
        {
            FilterStage stage;
            stage.prepare (2, 48000.0);
            stage.channelsShareInputs = share;
            auto& out = outputs[share ? 1 : 0];
            out[0] = left;
            out[1] = right;
            std::vector<float> cutoff ((size_t) callLength);

            forEachBlock ((size_t) length, callLength, [&] (size_t i, int n)
            {
                if (i <= 4000 && 4000 < i + (size_t) n)
                    stage.restartAt (4000 - (int) i);

                std::copy (sweep.data() + i, sweep.data() + i + n, cutoff.begin());

                for (int c = 0; c < 2; ++c)
                    stage.process (out[c].data() + i, n, c, { cutoff.data(), resonances.data() + i, false });
            });
        }

        EXPECT_EQ (outputs[1][0], outputs[0][0]) << "calls of " << callLength;
        EXPECT_EQ (outputs[1][1], outputs[0][1]) << "calls of " << callLength;
    }
}
