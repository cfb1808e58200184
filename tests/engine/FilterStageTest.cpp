#include "engine/FilterStage.h"

#include "core/Vector.h"
#include "engine/NoteConversions.h"
#include "SignalTestHelpers.h"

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

        for (int i = 0; i < n; i += 512)
        {
            std::fill (cutoff.begin(), cutoff.end(), cutoffNote);
            stage.process (x.data() + i, std::min (512, n - i), 0, { cutoff.data(), resonances.data(), false });
        }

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
