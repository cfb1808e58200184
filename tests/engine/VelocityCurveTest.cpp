/*
 * Checks velocityCurve one sample per call against a linear blend from a constant 1 towards the
 * velocity, over a table of amounts and velocities.
 */
#include "engine/VelocityCurve.h"

#include <gtest/gtest.h>

TEST (VelocityCurve, AmountBlendsFromFullLevelToTheVelocity)
{
    struct Case
    {
        float amount, velocity, expected;
    };

    // Each row fits 1 + amount / 100 x (velocity - 1); at 50 and 0.5 that gives 1 - 0.5 x 0.5 =
    // 0.75.
    const Case cases[] = {
        { 0, 0.0f, 1.0f },   { 0, 0.5f, 1.0f },    // velocity ignored
        { 100, 0.0f, 0.0f }, { 100, 0.5f, 0.5f },  { 100, 1.0f, 1.0f }, // velocity followed
        { 50, 0.0f, 0.5f },  { 50, 0.5f, 0.75f }, { 50, 1.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        float curve = 0.0f;
        velocityCurve (&c.velocity, c.amount, &curve, 1);
        EXPECT_NEAR (curve, c.expected, 1e-6f) << "amount " << c.amount << ", velocity " << c.velocity;
    }
}
