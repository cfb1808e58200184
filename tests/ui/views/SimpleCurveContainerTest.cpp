#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/BuilderRig.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/ParameterActivity.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/views/SimpleCurveContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace ParameterIndex;

namespace
{
    // The mod wheel's and the slide's curve editors in an editor stand-in.
    class CurveEditor : public ::testing::Test, protected BuilderRig
    {
    protected:
        SimpleCurveContainer modWheel { list.getParameter (ModWheelCurve), "curve",
                                        dynamic_cast<ParameterUI*> (&list.getEntry (ModWheelFeedback)), nullptr };
        SimpleCurveContainer slide { list.getParameter (SlideCurve), "curve",
                                     dynamic_cast<ParameterUI*> (&list.getEntry (SlideFeedback)), list.getParameter (SlideMode) };
        juce::RangedAudioParameter& amount = *state.getParameter ("ModWheelCurve");

        void SetUp() override
        {
            host.add (modWheel, { 20, 20, 240, 160 }, &state);
            host.add (slide, { 300, 20, 240, 160 }, &state);
            processor.getUndoManager().clearUndoHistory();
        }

        // A point of the mod wheel's view, in the host's coordinates.
        juce::Point<float> at (float x, float y) const
        {
            return (modWheel.view.getBounds().getTopLeft() + modWheel.getPosition()).toFloat() + juce::Point<float> (x, y);
        }

        // Half the view's diagonal: the drag that changes the amount by 1.
        float halfDiagonal() const
        {
            return 0.5f * std::hypot ((float) modWheel.view.getWidth(), (float) modWheel.view.getHeight());
        }
    };
}

// Towards the lower right raises the amount, towards the upper left lowers it, across the
// other diagonal leaves it; each press is one undo step, written without gestures.
TEST_F (CurveEditor, DiagonalDragChangesTheAmount)
{
    SyntheticMouse mouse (host);
    ParameterActivity activity (processor, amount);
    const auto step = 0.25f * halfDiagonal() / (2.0f * 0.7071f);   // moves the amount by 0.25

    struct Case { const char* what; float dx, dy, change; };
    const Case cases[] = { { "down and right", step, step, 0.25f }, { "up and left", -step, -step, -0.25f },
                           { "up and right", step, -step, 0.0f }, { "down only", 0.0f, 2.0f * step, 0.25f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = getPlainValue (amount);
        mouse.drag (at (100, 60), at (100 + c.dx, 60 + c.dy));
        EXPECT_NEAR (getPlainValue (amount) - before, c.change, 0.01f);
    }

    // Far past the corner the amount stops at its range.
    mouse.drag (at (10, 10), at (400, 400));
    EXPECT_NEAR (getPlainValue (amount), 0.95f, 1.0e-4f);
    EXPECT_EQ (activity.gestureBegins, 0);

    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_NEAR (getPlainValue (amount), 0.25f, 0.02f);
}

TEST_F (CurveEditor, DoubleClickRestoresTheDefault)
{
    setPlain (processor, "ModWheelCurve", 0.6f);
    processor.getUndoManager().clearUndoHistory();
    modWheel.view.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 50, 50 }, {}, 0.0f,
                                                      0.0f, 0.0f, 0.0f, 0.0f, &modWheel.view, &modWheel.view,
                                                      juce::Time::getCurrentTime(), { 50, 50 }, juce::Time::getCurrentTime(),
                                                      2, false));
    EXPECT_EQ (modWheel.view.defaultValue, 0.0f);
    EXPECT_EQ (getPlainValue (amount), 0.0f);

    // The right button never resets.
    setPlain (processor, "ModWheelCurve", 0.6f);
    modWheel.view.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 50, 50 },
                                                      juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                      &modWheel.view, &modWheel.view, juce::Time::getCurrentTime(), { 50, 50 },
                                                      juce::Time::getCurrentTime(), 2, false));
    EXPECT_NEAR (getPlainValue (amount), 0.6f, 2.0e-3f);
}

// The curve passes through both corners, bends below the diagonal for positive amounts
// and above it for negative ones, and covers -1..1 on both axes when bipolar.
TEST_F (CurveEditor, CurveShapeFollowsTheAmountAndPolarity)
{
    auto& view = modWheel.view;
    const juce::Rectangle<float> area (0, 0, 200, 100);

    struct Case { float amount; bool bipolar; float atQuarter, atHalf, atThreeQuarters; };
    const Case cases[] = {
        { 0.0f, false, 75.0f, 50.0f, 25.0f },     // the diagonal
        { 0.5f, false, 90.0f, 75.0f, 50.0f },     // curve (0.25, 0.5, 0.75) = 0.1, 0.25, 0.5
        { -0.5f, false, 50.0f, 25.0f, 10.0f },    // 0.5, 0.75, 0.9
        { 0.0f, true, 75.0f, 50.0f, 25.0f },      // bipolar: inputs -0.5, 0, 0.5
        { 0.5f, true, 62.5f, 50.0f, 37.5f },      // outputs -0.25, 0, 0.25
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.amount) + (c.bipolar ? " bipolar" : ""));
        view.bipolar = c.bipolar;
        std::vector<juce::Point<float>> points;
        const auto path = view.createCurvePath (area, c.amount);

        for (juce::Path::Iterator i (path); i.next();)
            points.push_back ({ i.x1, i.y1 });

        ASSERT_EQ (points.size(), 102u);
        EXPECT_EQ (points.front(), juce::Point<float> (0, 100));
        EXPECT_EQ (points.back(), juce::Point<float> (200, 0));
        EXPECT_NEAR (points[26].y, c.atQuarter, 0.01f);       // point 1 + i is input i / 100
        EXPECT_NEAR (points[51].y, c.atHalf, 0.01f);
        EXPECT_NEAR (points[76].y, c.atThreeQuarters, 0.01f);
    }
}

// The slide curve turns bipolar with the slide mode, however the mode changes.
TEST_F (CurveEditor, SlideModeSwitchesThePolarity)
{
    ASSERT_NE (slide.radio, nullptr);
    EXPECT_EQ (slide.radio->buttons.size(), 2u);
    EXPECT_EQ (slide.radio->lookAndFeel.maxTextLength, 3);
    EXPECT_FALSE (slide.radio->showTitle);
    EXPECT_TRUE (slide.view.bipolar);    // "Relative", the default

    std::thread ([this] { setPlain (processor, "SlideMode", 0.0f); }).join();
    EXPECT_TRUE (slide.view.bipolar);
    host.tick();
    EXPECT_FALSE (slide.view.bipolar);

    // A click on the radio's second button.
    SyntheticMouse mouse (host);
    auto& button = *slide.radio->buttons[1];
    mouse.click ((button.getScreenBounds().getCentre() - host.getScreenPosition()).toFloat());
    EXPECT_EQ (getPlainValue (*state.getParameter ("SlideMode")), 1.0f);
    host.tick();
    EXPECT_TRUE (slide.view.bipolar);

    // The radio sits in the view's lower right corner, a quarter of its height per button.
    const auto view = slide.view.getBounds();
    const auto radio = slide.radio->getBounds();
    EXPECT_NEAR (radio.getRight(), view.getRight(), 1);
    EXPECT_NEAR (radio.getBottom(), view.getBottom(), 1);
    EXPECT_NEAR (radio.getHeight(), view.getHeight() / 2, 1);
}

// The dot sits on the curve where its output is the controller's value; equal values
// give one dot, values outside -1..1 none.
TEST_F (CurveEditor, FeedbackDotSitsOnTheCurve)
{
    auto& view = modWheel.view;
    processor.getKernel().setDisplayValue (ModWheelFeedback, 0, 0.25f);
    host.tick();
    EXPECT_EQ (view.lastPoints[0], 0.25f);

    setPlain (processor, "ModWheelCurve", 0.5f);
    const auto w = 200.0f, h = 100.0f;
    const auto dot = view.dotPosition (0.25f, 0.5f, w, h);
    EXPECT_NEAR (dot.x, 100.0f, 0.01f);     // curve(0.5) = 0.25 for an amount of 0.5
    EXPECT_NEAR (dot.y, 75.0f, 0.01f);

    slide.view.bipolar = true;
    const auto bipolarDot = slide.view.dotPosition (-0.25f, 0.5f, w, h);
    EXPECT_NEAR (bipolarDot.x, 50.0f, 0.01f);
    EXPECT_NEAR (bipolarDot.y, 62.5f, 0.01f);

    // Drawing with odd values does not fail.
    for (const auto v : { 2.0f, -5.0f, std::nanf ("") })
    {
        processor.getKernel().setDisplayValue (ModWheelFeedback, 0, v);
        host.tick();
        (void) host.createComponentSnapshot (modWheel.getBounds());
    }
}

TEST_F (CurveEditor, RightClickOpensTheCurvesValueEditor)
{
    SyntheticMouse mouse (host);
    const auto before = getPlainValue (amount);
    mouse.click (at (60, 60), true);
    mouse.drag (at (60, 60), at (120, 120), 8, true);

    ASSERT_EQ (host.requests.size(), 2u);
    EXPECT_EQ (host.requests[0][0].title, "CURVE");
    EXPECT_EQ (host.requests[0][0].parameter, list.getParameter (ModWheelCurve));
    EXPECT_EQ (getPlainValue (amount), before);
}
