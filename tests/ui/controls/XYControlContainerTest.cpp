/*
 * Drives XY pad containers through a test host with synthetic mouse events and checks the
 * parameters they write. A plain pad maps its area to two parameters, with y growing upwards, and
 * writes both while dragging without change gestures; on release without hold it springs to both
 * minima, and each press with its release is one undo step. Host changes reach a pad's positions
 * only on the host's tick. The time-stop pad resolves a third parameter that moves nothing, and
 * the MIDI pad's hold switch is itself a parameter: with it off, release and attachment return the
 * pad to its centre.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/ParameterActivity.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/TimeStopXYControlContainer.h"
#include "ui/controls/XYControlContainer.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

// A pad over "Fine" (x, -50..50) and "SampleGain" (y, -24..24 dB).
class XYPad : public ::testing::Test
{
protected:
    TindrelProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.getParameterState();
    ControlTestHost host;
    // Declared after processor and state, because members are initialised in declaration order and
    // the pad is built from the processor's parameters.
    XYPlainContainer pad { parameterAt (processor, ParameterIndex::Fine), parameterAt (processor, ParameterIndex::SampleGain), "pad" };
    juce::RangedAudioParameter& x = *state.getParameter ("Fine");
    juce::RangedAudioParameter& y = *state.getParameter ("SampleGain");

    void SetUp() override
    {
        host.add (pad, { 40, 40, 200, 160 }, &state);
        // Cleared after attaching, so the undo checks count only each test's own steps.
        processor.getUndoManager().clearUndoHistory();
    }

    // A point of the pad's area in the host's coordinates; (0, 0) bottom left, (1, 1) top right.
    juce::Point<float> at (float px, float py) const
    {
        // The view's bounds are relative to the pad, so the pad's position is added to reach the
        // host's coordinates.
        const auto area = pad.view.getBounds().toFloat() + pad.getPosition().toFloat();
        return { area.getX() + px * area.getWidth(), area.getY() + (1.0f - py) * area.getHeight() };
    }
};

TEST_F (XYPad, DragToTheCornerWritesBothMaximaAndReleaseSpringsBack)
{
    SyntheticMouse mouse (host);
    ParameterActivity activity (processor, x);
    auto& undo = processor.getUndoManager();

    pad.view.hold = true;
    mouse.drag (at (0.5f, 0.5f), at (1.0f, 1.0f));
    EXPECT_EQ (getPlainValue (x), 50.0f);
    EXPECT_EQ (getPlainValue (y), 24.0f);
    EXPECT_EQ (pad.view.xPosition, 1.0f);
    EXPECT_EQ (pad.view.yPosition, 1.0f);
    // The drag writes both values yet begins no change gesture.
    EXPECT_EQ (activity.gestureBegins, 0);

    // A plain pad springs back to both minima on release.
    pad.view.hold = false;
    mouse.click (at (0.7f, 0.7f));
    EXPECT_EQ (getPlainValue (x), -50.0f);
    EXPECT_EQ (getPlainValue (y), -24.0f);
    EXPECT_FALSE (pad.view.dragging);

    // Each press and its release are one undo step.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (getPlainValue (x), 50.0f);
    EXPECT_EQ (getPlainValue (y), 24.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (getPlainValue (x), 0.0f);
    EXPECT_EQ (getPlainValue (y), 0.0f);
}

TEST_F (XYPad, DragBeyondThePadClampsToZeroAndOne)
{
    SyntheticMouse mouse (host);
    pad.view.hold = true;
    mouse.drag (at (0.5f, 0.5f), at (-0.5f, -0.5f));
    EXPECT_EQ (getPlainValue (x), -50.0f);
    EXPECT_EQ (getPlainValue (y), -24.0f);

    // A quarter across Fine's range of 100 is −50 + 25 = −25; three quarters up SampleGain's 48 dB
    // is −24 + 36 = 12.
    mouse.drag (at (0.5f, 0.5f), at (0.25f, 0.75f));
    EXPECT_NEAR (getPlainValue (x), -25.0f, 0.5f);
    EXPECT_NEAR (getPlainValue (y), 12.0f, 0.5f);
}

TEST_F (XYPad, RightClickAsksForBothRowsAndNeverMoves)
{
    SyntheticMouse mouse (host);
    ParameterActivity activity (processor, x);

    mouse.click (at (0.9f, 0.9f), true);
    // The right click and the right drag together produce two requests, and neither writes a
    // value.
    mouse.drag (at (0.9f, 0.9f), at (0.1f, 0.1f), 4, true);

    EXPECT_EQ (activity.changes, 0);
    EXPECT_EQ (getPlainValue (x), 0.0f);
    ASSERT_EQ (host.requests.size(), 2u);
    ASSERT_EQ (host.requests[0].size(), 2u);
    EXPECT_EQ (host.requests[0][0].title, "FINE");
    EXPECT_EQ (host.requests[0][0].parameter, parameterAt (processor, ParameterIndex::Fine));
    EXPECT_EQ (host.requests[0][1].title, "SAMPLE GAIN");
    EXPECT_EQ (host.requests[0][1].parameter, parameterAt (processor, ParameterIndex::SampleGain));
}

TEST_F (XYPad, PositionsFollowTheParametersOnTheTick)
{
    EXPECT_FLOAT_EQ (pad.view.xPosition, 0.5f);
    EXPECT_FLOAT_EQ (pad.view.yPosition, 0.5f);

    // Values set from another thread leave the pad where it was until the tick. Fine at 25 of
    // −50..50 is 0.75, and SampleGain at −24 is 0.
    std::thread ([this] { setPlain (processor, "Fine", 25.0f); setPlain (processor, "SampleGain", -24.0f); }).join();
    EXPECT_FLOAT_EQ (pad.view.xPosition, 0.5f);

    host.tick();
    EXPECT_FLOAT_EQ (pad.view.xPosition, 0.75f);
    EXPECT_FLOAT_EQ (pad.view.yPosition, 0.0f);
    EXPECT_FALSE (pad.view.needsRepaint);

    // Values that are no numbers leave the pad where it is.
    pad.view.handleParameterChange ("Fine", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (pad.view.xPosition, 0.75f);
}

TEST_F (XYPad, HandleStaysHalfAHandleFromEveryEdge)
{
    const float w = 200.0f, h = 100.0f;
    // The handle is inset by half its size, so at (0, 0) its centre is half a handle in from the
    // left and from the bottom, with y counting down from the top.
    const auto half = pad.view.getHandleSize() / 2.0f;

    struct Case { float x, y; juce::Point<float> centre; };
    const Case cases[] = {
        { 0.0f, 0.0f, { half, h - half } },
        { 1.0f, 1.0f, { w - half, half } },
        { 0.5f, 0.5f, { 100.0f, 50.0f } },
    };

    for (const auto& c : cases)
    {
        pad.view.xPosition = c.x;
        pad.view.yPosition = c.y;
        EXPECT_EQ (pad.view.getHandleCentre (w, h), c.centre);
    }

    pad.view.hovering = true;
    // While hovering, the handle is 14 line thicknesses wide, taken from the host's metrics.
    EXPECT_FLOAT_EQ (pad.view.getHandleSize(), 14.0f * host.metrics.getLineThickness());
}

TEST_F (XYPad, DrawsTheHandleOnlyWhileDragging)
{
    SyntheticMouse mouse (host);
    const auto handlePixel = [this]
    {
        // Renders the whole host and samples the pixel under the handle's centre.
        auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
        const auto c = at (pad.view.xPosition, pad.view.yPosition);
        return image.getPixelAt ((int) c.x, (int) c.y);
    };

    pad.view.hold = true;
    // Held but not pressed, the handle is not drawn and the host's background shows through.
    EXPECT_EQ (handlePixel(), juce::Colour (ControlTestHost::backgroundColour));

    mouse.moveTo (at (0.5f, 0.5f));
    mouse.press (at (0.5f, 0.5f), false);
    EXPECT_EQ (handlePixel(), juce::Colour (defaultAccentColour));
    mouse.release (at (0.5f, 0.5f));
}

TEST (TimeStopPad, ListensToItsThirdParameter)
{
    TindrelProcessor processor;
    auto& state = processor.getParameterState();
    ControlTestHost host;
    auto* stop = parameterAt (processor, ParameterIndex::DelayState);

    TimeStopXYControlContainer pad (parameterAt (processor, ParameterIndex::Fine),
                                    parameterAt (processor, ParameterIndex::SampleGain), "stop");
    pad.view.thirdSource = stop;
    // Both are set before attaching, and after attaching the view's thirdParameter is the state's
    // DelayState.
    pad.view.thirdRange = ParameterRange::of (*stop);
    host.add (pad, { 0, 0, 200, 160 }, &state);

    EXPECT_EQ (pad.view.thirdParameter, state.getParameter ("DelayState"));
    EXPECT_FALSE (pad.view.needsRepaint);

    // A change of the stop parameter moves nothing.
    setPlain (processor, "DelayState", 1.0f);
    host.tick();
    EXPECT_FLOAT_EQ (pad.view.xPosition, 0.5f);
    EXPECT_FLOAT_EQ (pad.view.yPosition, 0.5f);
}

// The MIDI pad over "Fine" and "SampleGain" with "DelayState" as its "HOLD" switch.
class MidiPad : public ::testing::Test
{
protected:
    TindrelProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.getParameterState();
    ControlTestHost host;
    XYMidiContainer pad { parameterAt (processor, ParameterIndex::Fine), parameterAt (processor, ParameterIndex::SampleGain),
                          parameterAt (processor, ParameterIndex::DelayState), "midi" };
    juce::RangedAudioParameter& x = *state.getParameter ("Fine");
    juce::RangedAudioParameter& y = *state.getParameter ("SampleGain");

    void SetUp() override
    {
        // Fine is moved off its centre before attaching, so reading 0 afterwards shows the spring
        // back on attachment.
        setPlain (processor, "Fine", 30.0f);
        host.add (pad, { 40, 40, 300, 200 }, &state);
    }

    juce::Point<float> at (float px, float py) const
    {
        const auto area = pad.view.getBounds().toFloat() + pad.getPosition().toFloat();
        return { area.getX() + px * area.getWidth(), area.getY() + (1.0f - py) * area.getHeight() };
    }
};

TEST_F (MidiPad, ReleaseReturnsToTheCentreUnlessHeld)
{
    SyntheticMouse mouse (host);

    // "HOLD" is off: attaching springs the pad to its centre.
    EXPECT_FALSE (pad.view.hold);
    EXPECT_EQ (getPlainValue (x), 0.0f);

    mouse.drag (at (0.5f, 0.5f), at (0.9f, 0.1f));
    EXPECT_EQ (getPlainValue (x), 0.0f);
    EXPECT_EQ (getPlainValue (y), 0.0f);

    // The switch sits in the pad's bottom right corner.
    const auto corner = pad.holdSwitch->getBounds();
    EXPECT_LE (std::abs (corner.getRight() - pad.view.getRight()), 1);
    EXPECT_LE (std::abs (corner.getBottom() - pad.view.getBottom()), 1);
    // The switch's bounds are relative to the pad. The click sets the hold parameter, and the view
    // picks it up on the tick.
    mouse.click (pad.getPosition().toFloat() + corner.getCentre().toFloat());
    host.tick();
    EXPECT_TRUE (pad.view.hold);

    mouse.drag (at (0.5f, 0.5f), at (0.75f, 0.25f));
    // Held, three quarters across Fine is 25, and a quarter up SampleGain is −24 + 12 = −12.
    EXPECT_NEAR (getPlainValue (x), 25.0f, 0.5f);
    EXPECT_NEAR (getPlainValue (y), -12.0f, 0.5f);
}

TEST_F (MidiPad, TurningHoldOffSpringsBackOnTheMessageThread)
{
    SyntheticMouse mouse (host);
    setPlain (processor, "DelayState", 1.0f);
    host.tick();
    mouse.drag (at (0.5f, 0.5f), at (1.0f, 1.0f));
    ASSERT_EQ (getPlainValue (x), 50.0f);

    // Automation turns the switch off on another thread: nothing moves there...
    std::thread ([this] { setPlain (processor, "DelayState", 0.0f); }).join();
    EXPECT_EQ (getPlainValue (x), 50.0f);

    // ...the next tick springs the pad back.
    host.tick();
    EXPECT_FALSE (pad.view.hold);
    EXPECT_EQ (getPlainValue (x), 0.0f);
    EXPECT_EQ (getPlainValue (y), 0.0f);
    // Springing back also recentres the view's x position.
    EXPECT_FLOAT_EQ (pad.view.xPosition, 0.5f);
}
