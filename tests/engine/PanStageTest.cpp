#include "engine/PanStage.h"

#include <vector>

#include <gtest/gtest.h>

// The balance law: centre leaves both sides at unity, each extreme silences the other side,
// and a side only ever loses level.
TEST (PanStage, BalanceLawAtCentreAndExtremes)
{
    struct Case
    {
        float pan, left, right;
    };

    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { 1.0f, 0.0f, 1.0f },
        { -1.0f, 1.0f, 0.0f },
        { 0.5f, 0.5f, 1.0f },
        { -0.25f, 1.0f, 0.75f },
        { 3.0f, 0.0f, 1.0f },
    };

    PanStage stage;

    for (const auto& c : cases)
    {
        const std::vector<float> pan (16, c.pan);
        std::vector<float> left (16, 0.5f), right (16, 0.5f);
        stage.render (left.data(), 16, 0, pan.data());
        stage.render (right.data(), 16, 1, pan.data());
        EXPECT_FLOAT_EQ (left[7], 0.5f * c.left) << c.pan;
        EXPECT_FLOAT_EQ (right[7], 0.5f * c.right) << c.pan;
    }
}

TEST (PanStage, FollowsAMovingPan)
{
    PanStage stage;
    const std::vector<float> pan { 0.0f, 0.5f, 1.0f };
    std::vector<float> left (3, 1.0f);
    stage.render (left.data(), 3, 0, pan.data());
    EXPECT_EQ (left, (std::vector<float> { 1.0f, 0.5f, 0.0f }));
}
