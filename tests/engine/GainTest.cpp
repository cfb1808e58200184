/*
 * Checks that Gain multiplies samples by the linear factor of a decibel value, given either as one
 * constant per call or as a per-sample block. Each case runs both forms on the same four samples;
 * then 0 dB must leave values bit-exact, and a ramp shows each sample taking its own value.
 */
#include "engine/Gain.h"

#include <vector>

#include <gtest/gtest.h>

TEST (Gain, DecibelsPerCallAndPerSample)
{
    struct Case
    {
        float decibels, factor;
    };

    // Factor is 10^(dB/20): -6.0206 dB gives 0.5, -120 dB gives 1e-6.
    const Case cases[] = { { 0.0f, 1.0f }, { -6.0206f, 0.5f }, { 6.0206f, 2.0f }, { 20.0f, 10.0f }, { -120.0f, 1.0e-6f } };
    Gain gain;

    for (const auto& c : cases)
    {
        std::vector<float> constant { 0.25f, -1.0f, 0.0f, 0.75f };
        std::vector<float> perSample = constant;
        const std::vector<float> decibels (4, c.decibels);

        gain.process (constant.data(), 4, { BlockParameter::constant (c.decibels) });
        gain.process (perSample.data(), 4, { BlockParameter::block (decibels.data()) });

        for (size_t i = 0; i < 4; ++i)
        {
            const float expected = (std::vector<float> { 0.25f, -1.0f, 0.0f, 0.75f })[i] * c.factor;
            // The tolerance scales with the expected value, so the zero sample must come out
            // exactly 0.
            EXPECT_NEAR (constant[i], expected, 1.0e-5f * std::abs (expected)) << c.decibels;
            EXPECT_NEAR (perSample[i], expected, 1.0e-5f * std::abs (expected)) << c.decibels;
        }
    }

    // 0 dB leaves samples exactly unchanged, as a constant and as a block.
    std::vector<float> x { 0.123456f, -0.987654f };
    const std::vector<float> zero (2, 0.0f);
    gain.process (x.data(), 2, { BlockParameter::constant (0.0f) });
    gain.process (x.data(), 2, { BlockParameter::block (zero.data()) });
    EXPECT_EQ (x, (std::vector<float> { 0.123456f, -0.987654f }));

    const std::vector<float> ramp { -6.0206f, 0.0f, 6.0206f };
    std::vector<float> ones (3, 1.0f);
    // Samples 0, 1 and 2 get -6.0206, 0 and 6.0206 dB: 0.5, 1 and 2.
    gain.process (ones.data(), 3, { BlockParameter::block (ramp.data()) });
    EXPECT_NEAR (ones[0], 0.5f, 1.0e-5f);
    EXPECT_EQ (ones[1], 1.0f);
    EXPECT_NEAR (ones[2], 2.0f, 1.0e-5f);
}
