/*
 * Checks the mixer's gain laws at set mix percents, and that it may write its result over the dry
 * block. gainsAt reads both gains back through two one-sample mixes.
 */
#include "engine/DryWet.h"

#include <vector>

#include <gtest/gtest.h>

namespace
{
    // Gains read back by mixing a dry 1 with a wet 0, then a dry 0 with a wet 1.
    std::pair<float, float> gainsAt (VornixDSP::DryWet& mixer, float mixPercent)
    {
        const float one = 1.0f, zero = 0.0f;
        float dry = 0.0f, wet = 0.0f;
        // With a wet 0 the output is the dry gain alone; the next call, with a dry 0, gives the
        // wet gain.
        mixer.mix (&one, &zero, &dry, 1, &mixPercent);
        mixer.mix (&zero, &one, &wet, 1, &mixPercent);
        return { dry, wet };
    }
}

TEST (DryWet, PlateauAndPowerLaw)
{
    struct Case
    {
        float mix, dry, wet;
    };

    const Case cases[] = {
        { 0.0f, 1.0f, 0.0f },
        { 25.0f, 1.0f, 0.35355339f }, // 0.5^1.5
        { 50.0f, 1.0f, 1.0f },
        { 75.0f, 0.35355339f, 1.0f },
        { 100.0f, 0.0f, 1.0f },
        { -20.0f, 1.0f, 0.0f },       // the mix is limited to 0..100 %
        { 250.0f, 0.0f, 1.0f },
    };

    VornixDSP::DryWet mixer;

    for (const auto& c : cases)
    {
        const auto [dry, wet] = gainsAt (mixer, c.mix);
        EXPECT_NEAR (dry, c.dry, 1.0e-6f) << c.mix;
        EXPECT_NEAR (wet, c.wet, 1.0e-6f) << c.mix;
    }

    // With the power curve off and the plateau law kept, 25 % gives a wet gain of 0.5 instead of
    // 0.5^1.5.
    mixer.powerCurve = false;
    EXPECT_NEAR (gainsAt (mixer, 25.0f).second, 0.5f, 1.0e-6f);

    // With both off the mix is a plain crossfade: 25 % gives dry 0.75 and wet 0.25.
    mixer.plateauLaw = false;
    const auto [dry, wet] = gainsAt (mixer, 25.0f);
    EXPECT_NEAR (dry, 0.75f, 1.0e-6f);
    EXPECT_NEAR (wet, 0.25f, 1.0e-6f);
}

TEST (DryWet, OutputMayBeTheDryBlock)
{
    VornixDSP::DryWet mixer;
    std::vector<float> dry { 1.0f, 2.0f, 3.0f }, wet { 10.0f, 20.0f, 30.0f }, mix { 50.0f, 0.0f, 100.0f };
    // Mix percents are per sample: 50 % sums both at full gain (1 + 10 = 11), 0 % keeps the dry 2,
    // 100 % keeps the wet 30.
    mixer.mix (dry.data(), wet.data(), dry.data(), 3, mix.data());
    EXPECT_EQ (dry, (std::vector<float> { 11.0f, 2.0f, 30.0f }));
}
