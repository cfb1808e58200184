#include "engine/PeakMeter.h"

#include <vector>

#include <gtest/gtest.h>

namespace
{
    float measure (PeakMeter& meter, std::vector<float> x, int channel = 0)
    {
        meter.process (x.data(), (int) x.size(), channel, {});
        return meter.getLevel (channel);
    }
}

TEST (PeakMeter, LevelsInOffsetDecibels)
{
    PeakMeter meter;
    meter.offsetMode = true;

    EXPECT_EQ (meter.getLevel (0), -120.0f); // before anything was measured
    EXPECT_EQ (measure (meter, std::vector<float> (64, 0.0f)), 0.0f);

    struct Case
    {
        float peak, level;
    };

    for (const Case c : { Case { 1.0f, 100.0f }, Case { -1.0f, 100.0f }, Case { 0.5f, 93.9794f }, Case { 2.0f, 106.0206f }, Case { 1.0e-6f, 0.0f } })
    {
        PeakMeter fresh;
        fresh.offsetMode = true;
        std::vector<float> x (256, 0.0f);
        x[100] = c.peak;
        EXPECT_NEAR (measure (fresh, x), c.level, 1.0e-3f) << c.peak;
    }

    PeakMeter plain;
    EXPECT_EQ (measure (plain, std::vector<float> (64, 0.0f)), -120.0f);
    EXPECT_NEAR (measure (plain, std::vector<float> (64, 0.5f)), -6.0206f, 1.0e-3f);
}

// A peak holds the reading until 1,024 later samples of its channel have pushed it out, then
// the reading falls at once; the other channel is unaffected.
TEST (PeakMeter, HoldsForTheWindowThenFalls)
{
    PeakMeter meter;
    meter.offsetMode = true;

    std::vector<float> block (64, 0.0f);
    block[63] = 1.0f;
    EXPECT_EQ (measure (meter, block), 100.0f);
    EXPECT_EQ (measure (meter, std::vector<float> (64, 0.0f), 1), 0.0f);

    for (int later = 0; later < 960; later += 64)
        EXPECT_EQ (measure (meter, std::vector<float> (64, 0.0f)), 100.0f) << later;

    for (int later = 960; later < 1023; ++later)
        EXPECT_EQ (measure (meter, std::vector<float> (1, 0.0f)), 100.0f) << later;

    EXPECT_EQ (measure (meter, std::vector<float> (1, 0.0f)), 0.0f);
}

// A long block is measured in windows: the reading is the peak of its last 1,024 samples.
TEST (PeakMeter, LongBlocksReadTheirLastWindow)
{
    PeakMeter meter;
    meter.offsetMode = true;
    std::vector<float> x (3000, 0.0f);
    x[1975] = 1.0f; // 1,025 samples before the end: outside the last window
    x[2500] = 0.5f;
    EXPECT_NEAR (measure (meter, x), 93.9794f, 1.0e-3f);

    x[1976] = 1.0f;
    EXPECT_NEAR (measure (meter, x), 100.0f, 1.0e-3f);

    // Channels beyond the two metered ones are ignored.
    meter.process (x.data(), 3000, 2, {});
    EXPECT_EQ (meter.getLevel (2), -120.0f);
}
