#include "engine/RampedValue.h"
#include "engine/ChannelExpressionState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
    std::vector<float> render (RampedValue& value, int n, bool& changed)
    {
        const auto* block = value.renderBlock (n, changed);
        return { block, block + n };
    }
}

TEST (RampedValue, RampsLinearlyAndHoldsItsEnd)
{
    RampedValue value (0.0f);
    value.setTarget (1.0f, 100, false);

    bool changed = false;
    auto block = render (value, 64, changed);
    EXPECT_TRUE (changed);
    EXPECT_NEAR (block[0], 0.0f, 1.0e-6f);      // a ramp starts from the current value
    EXPECT_NEAR (block[63], 0.63f, 1.0e-5f);

    // The ramp ends inside this block and holds its end value after.
    block = render (value, 64, changed);
    EXPECT_NEAR (block[35], 0.99f, 1.0e-5f);
    EXPECT_EQ (block[36], 1.0f);
    EXPECT_EQ (block[63], 1.0f);
    EXPECT_FALSE (value.isRamping());

    // Then a constant fill, reused untouched while nothing changes.
    changed = false;
    block = render (value, 64, changed);
    EXPECT_TRUE (changed);
    EXPECT_EQ (block[0], 1.0f);

    changed = false;
    render (value, 64, changed);
    EXPECT_FALSE (changed);

    // A new length refills.
    render (value, 32, changed);
    EXPECT_TRUE (changed);
}

TEST (RampedValue, NewTargetDuringARampStartsFromTheCurrentValue)
{
    RampedValue value (0.0f);
    value.setTarget (1.0f, 100, false);
    bool changed;
    render (value, 50, changed);                  // now at 0.5

    value.setTarget (0.0f, 10, false);
    const auto block = render (value, 10, changed);
    EXPECT_NEAR (block[0], 0.5f, 1.0e-5f);        // from 0.5 towards 0 in 10 steps
    EXPECT_NEAR (block[9], 0.05f, 1.0e-5f);
}

// New targets arriving every few samples, each before the last ramp has ended, from either kind
// of writer, up and down: from each arrival the values start where they stood, stay between
// there and the new target, move at the pace of one ramp over that gap, and end on the last.
TEST (RampedValue, ATargetArrivingMidRampMovesOnFromTheCurrentValue)
{
    constexpr int length = 100;
    const std::vector<float> targets { 0.3f, 0.6f, 0.9f, 1.2f, 0.8f, 0.1f, -0.5f, -0.4f, 2.0f };

    for (bool controller : { false, true })
    {
        for (int interval : { 1, 7, 40, 99 })
        {
            SCOPED_TRACE (std::string (controller ? "controller" : "setTarget") + ", every " + std::to_string (interval));
            RampedValue value (0.0f);
            float stood = 0.0f;

            for (float target : targets)
            {
                if (controller)
                {
                    value.setControllerTarget (target);
                    value.startRamp (length);
                }
                else
                {
                    value.setTarget (target, length, false);
                }

                bool changed = false;
                const auto block = render (value, interval, changed);
                const float pace = std::abs (target - stood) / (float) length;

                const auto [lowest, highest] = std::minmax_element (block.begin(), block.end());
                float paceError = 0.0f;

                for (size_t i = 1; i < block.size(); ++i)
                    paceError = std::max (paceError, std::abs (std::abs (block[i] - block[i - 1]) - pace));

                EXPECT_NEAR (block[0], stood, 1.0e-5f) << "towards " << target;
                EXPECT_GE (*lowest, std::min (stood, target) - 1.0e-5f) << "towards " << target;
                EXPECT_LE (*highest, std::max (stood, target) + 1.0e-5f) << "towards " << target;
                EXPECT_LT (paceError, 1.0e-5f) << "towards " << target;

                // Where the next block would start.
                stood = value.getCurrentValue();
            }

            bool changed = false;
            EXPECT_EQ (render (value, length, changed)[length - 1], targets.back());
        }
    }
}

TEST (RampedValue, ControllerTargetsRampOnceToTheLastValue)
{
    RampedValue value (0.0f);
    value.setControllerTarget (0.3f);
    value.setControllerTarget (0.8f);

    value.startRamp (4);
    bool changed;
    const auto block = render (value, 8, changed);
    EXPECT_NEAR (block[0], 0.0f, 1.0e-6f);
    EXPECT_NEAR (block[2], 0.4f, 1.0e-6f);
    EXPECT_EQ (block[4], 0.8f);
    EXPECT_EQ (block[7], 0.8f);

    // No new write: startRamp does nothing.
    value.startRamp (4);
    EXPECT_FALSE (value.isRamping());
}

TEST (RampedValue, ZeroLengthJumpsAndRoundingAppliesToTheEndValue)
{
    RampedValue value (0.0f);
    value.setTarget (2.6f, 0, true);
    bool changed;
    EXPECT_EQ (render (value, 4, changed)[0], 3.0f);

    value.setControllerTarget (-1.0f);
    value.startRamp (0);
    EXPECT_EQ (render (value, 4, changed)[0], -1.0f);
}

TEST (ChannelExpressionState, CurvesAndRampLengths)
{
    ChannelExpressionState state;
    state.prepare (2, 44100.0);

    float pressures[16] {};
    pressures[0] = 0.5f;
    pressures[1] = 1.0f;
    state.setPressures (pressures, 0.5f);

    // Pressure ramps over 0.08 s: 3,528 samples at 44.1 kHz.
    for (int block = 0; block < 3528 / 64; ++block)
    {
        state.beginSubBlock();
        state.readPressure (0, 64);
        state.readPressure (1, 64);
    }

    state.beginSubBlock();
    EXPECT_NEAR (state.readPressure (0, 64).values[63], 0.25f, 1.0e-4f);   // curve 0.5 maps 0.5 to 0.25
    EXPECT_NEAR (state.readPressure (1, 64).values[63], 1.0f, 1.0e-4f);    // and keeps 1

    // Controller 75 takes a new value at once.
    float values[16] {};
    values[2] = -0.5f;
    state.setController75Values (values, 0.0f);
    state.beginSubBlock();
    EXPECT_EQ (state.readController75 (2, 16).values[0], -0.5f);
}

TEST (ChannelExpressionState, VoicesOfOneChannelHearTheSameCurve)
{
    ChannelExpressionState state;
    state.prepare (2, 44100.0);

    float bends[16] {};
    bends[0] = 12.0f;
    state.setPitchBends (bends, 0.0f);

    // Three voices read channel 0 in each sub-block: the ramp must advance once per
    // sub-block, so every voice sees the same values and the ramp keeps its length.
    for (int block = 0; block < 4; ++block)
    {
        state.beginSubBlock();
        const auto* first = state.readPitchBend (0, 64).values;
        const std::vector<float> expected (first, first + 64);

        for (int voice = 1; voice < 3; ++voice)
        {
            const auto* other = state.readPitchBend (0, 64).values;
            EXPECT_EQ (std::vector<float> (other, other + 64), expected) << "block " << block;
        }
    }

    // 551-sample ramp (0.0125 s): after 256 samples it is still under half way.
    state.beginSubBlock();
    const float now = state.readPitchBend (0, 64).values[0];
    EXPECT_GT (now, 12.0f * 256.0f / 551.0f - 0.1f);
    EXPECT_LT (now, 12.0f * 0.5f);
}
