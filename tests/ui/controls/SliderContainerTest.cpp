#include "core/ModulationTargets.h"
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "engine/NoteConversions.h"
#include "support/HostParameter.h"
#include "support/ControlTestHost.h"
#include "support/MessageLoop.h"
#include "support/ParameterActivity.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/DoubleSliderContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/SliderContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
    class SliderControls : public ::testing::Test
    {
    protected:
        Parameter* parameter (int index) { return processor.getKernel().getParameterList().getParameter (index); }
        juce::RangedAudioParameter& host (const char* id) { return *processor.getParameterState().getParameter (id); }
        DSPKernel& kernel() { return processor.getKernel(); }

        TindrelProcessor processor;
        ControlTestHost editor;
    };
}

TEST_F (SliderControls, KnobDragIsOneGestureAndFollowsTheHost)
{
    KnobContainer knob (parameter (ParameterIndex::ReverbMix), "mix", {});
    editor.add (knob, { 100, 100, 80, 110 }, &processor.getParameterState());
    auto& mix = host ("ReverbMix");
    ASSERT_FLOAT_EQ (getPlainValue (mix), 50.0f);

    SyntheticMouse mouse (editor);
    ParameterActivity activity (processor, mix);
    const auto centre = knob.getBounds().getCentre().toFloat();
    mouse.drag (centre, centre - juce::Point<float> (0.0f, 50.0f));

    EXPECT_EQ (activity.gestureBegins, 1);
    EXPECT_EQ (activity.gestureEnds, 1);
    EXPECT_GT (activity.changes, 1);
    EXPECT_NEAR (getPlainValue (mix), 70.0f, 1.0f);   // 50 pixels of the 250 that span the range
    EXPECT_FLOAT_EQ ((float) knob.slider->getValue(), getPlainValue (mix));

    // The drag is one undo step.
    recordPendingUndo (processor.getParameterState());
    ASSERT_TRUE (processor.getUndoManager().undo());
    EXPECT_FLOAT_EQ (getPlainValue (mix), 50.0f);
    EXPECT_FLOAT_EQ ((float) knob.slider->getValue(), 50.0f);

    // The host moves the parameter from its own thread; the knob follows on the editor's
    // ticks once the message loop has run.
    editor.startTicking();
    std::thread automation ([&mix] { mix.setValueNotifyingHost (mix.convertTo0to1 (10.0f)); });
    automation.join();
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (knob.slider->getValue() - 10.0) < 0.01; }));
}

namespace
{
    // A mouse event on a component at its centre.
    juce::MouseEvent eventAtCentre (juce::Component& c, juce::ModifierKeys mods, int clicks)
    {
        const auto position = c.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, position, now, clicks, false);
    }
}

// Every path of a bar slider and of a knob that moves it, a drag, a double click (to the
// parameter's default) and a turn of the wheel, is one change gesture for the host and one
// undo step, and the slider shows at once the value it gave the parameter and, after the
// undo, the value before.
TEST_F (SliderControls, EachGestureIsOneChangeAndOneUndoStep)
{
    SliderContainer bar (parameter (ParameterIndex::DelayMix), "mix", {});
    KnobContainer knob (parameter (ParameterIndex::ReverbMix), "mix", {});
    editor.add (bar, { 20, 20, 60, 200 }, &processor.getParameterState());
    editor.add (knob, { 100, 100, 80, 110 }, &processor.getParameterState());

    SyntheticMouse mouse (editor);
    auto& state = processor.getParameterState();
    auto& undo = processor.getUndoManager();

    struct Gesture
    {
        const char* name;
        std::function<void (SliderContainer&)> make;
    };

    const Gesture gestures[] {
        { "a drag", [&] (SliderContainer& c)
          {
              const auto centre = (c.slider->getBounds().getCentre() + c.getPosition()).toFloat();
              mouse.drag (centre, centre - juce::Point<float> (0.0f, 40.0f));
          } },
        { "a double click", [] (SliderContainer& c) { c.slider->mouseDoubleClick (eventAtCentre (*c.slider, juce::ModifierKeys::leftButtonModifier, 2)); } },
        { "a turn of the wheel", [] (SliderContainer& c)
          {
              juce::MouseWheelDetails wheel {};
              wheel.deltaY = 0.5f;
              c.slider->mouseWheelMove (eventAtCentre (*c.slider, {}, 0), wheel);
          } },
    };

    for (auto* control : { &bar, (SliderContainer*) &knob })
    {
        auto& p = host (control->parameter->id.c_str());
        const auto shown = [&] { return p.convertTo0to1 ((float) control->slider->getValue()); };

        for (const auto& gesture : gestures)
        {
            SCOPED_TRACE (p.paramID + ", " + gesture.name);
            writePlainValue (p, p.convertFrom0to1 (0.2f));
            recordPendingUndo (state);
            undo.clearUndoHistory();
            const auto before = p.getValue();

            ParameterActivity activity (processor, p);
            gesture.make (*control);
            EXPECT_EQ (activity.gestureBegins, 1);
            EXPECT_EQ (activity.gestureEnds, 1);
            EXPECT_GE (activity.changes, 1);
            EXPECT_NE (p.getValue(), before);
            EXPECT_FLOAT_EQ (shown(), p.getValue());

            if (gesture.name == std::string ("a double click"))
            {
                EXPECT_FLOAT_EQ (p.getValue(), p.getDefaultValue());
            }

            recordPendingUndo (state);
            ASSERT_TRUE (undo.undo());
            EXPECT_FALSE (undo.canUndo());
            EXPECT_FLOAT_EQ (p.getValue(), before);
            EXPECT_FLOAT_EQ (shown(), before);
        }
    }
}

TEST_F (SliderControls, RightClickAsksAndNeverMoves)
{
    SliderContainer slider (parameter (ParameterIndex::DelayMix), "delay mix", {});
    KnobContainer knob (parameter (ParameterIndex::DelayFeedback), "feedback", {});
    editor.add (slider, { 20, 20, 60, 200 }, &processor.getParameterState());
    editor.add (knob, { 100, 20, 80, 110 }, &processor.getParameterState());

    SyntheticMouse mouse (editor);

    for (auto* control : { (SliderContainer*) &slider, (SliderContainer*) &knob })
    {
        auto& hostParameter = host (control->parameter->id.c_str());
        ParameterActivity activity (processor, hostParameter);
        const auto before = getPlainValue (hostParameter);
        const auto onSlider = control->slider->getBounds().getCentre().toFloat() + control->getPosition().toFloat();

        editor.requests.clear();
        mouse.click (onSlider.translated (0.0f, 20.0f), true);
        mouse.drag (onSlider, onSlider.translated (0.0f, -40.0f), 4, true);

        EXPECT_EQ (editor.requests.size(), 2u);
        EXPECT_EQ (activity.changes, 0);
        EXPECT_EQ (activity.gestureBegins, 0);
        EXPECT_EQ (getPlainValue (hostParameter), before);
    }

    ASSERT_FALSE (editor.requests.empty());
    EXPECT_EQ (editor.requests[0][0].title, "FEEDBACK");
}

TEST_F (SliderControls, LayoutOfSlidersAndKnobs)
{
    SliderContainer slider (parameter (ParameterIndex::DelayMix), "mix", {});
    KnobContainer knob (parameter (ParameterIndex::DelayFeedback), "feedback", {});
    editor.add (slider, { 0, 0, 60, 200 });
    editor.add (knob, { 100, 0, 80, 110 });

    const auto title = slider.getTitleHeight();
    const auto margin = editor.metrics.getMargin();
    const int w = (int) (60 - 2 * margin);
    EXPECT_EQ (slider.slider->getBounds(), juce::Rectangle<int> ((60 - w) / 2, (int) (title + 2 * margin), w,
                                                                 (int) ((float) (int) (200 - 4 * margin) - title)));

    slider.compactWidth = true;
    slider.resized();
    EXPECT_EQ (slider.slider->getWidth(), (int) ((float) w - title + 6.0f));

    // A knob takes no paddings.
    EXPECT_EQ (knob.slider->getBounds(), juce::Rectangle<int> (0, (int) title, 80, (int) (110 - title)));
}

TEST_F (SliderControls, KernelFeedbackReachesTheLook)
{
    SliderContainer slider (parameter (ParameterIndex::DelayMix), "mix", {});
    editor.add (slider, { 0, 0, 60, 200 }, &processor.getParameterState());
    ASSERT_TRUE (slider.wantsRefresh);

    kernel().setDisplayValue (ParameterIndex::DelayMix, 0, 0.25f);
    editor.tick();
    EXPECT_EQ (slider.lookAndFeel.feedbackValue, 0.25f);
    EXPECT_EQ (slider.lastDisplayValue, 0.25f);

    // An unchanged value leaves the drawn geometry alone.
    editor.createComponentSnapshot (slider.getBounds());
    ASSERT_FALSE (slider.lookAndFeel.trackPath.isEmpty());
    editor.tick();
    EXPECT_FALSE (slider.lookAndFeel.trackPath.isEmpty());

    // A value that is no number shows no feedback, once.
    slider.lookAndFeel.feedbackFlag = true;
    kernel().setDisplayValue (ParameterIndex::DelayMix, 0, std::numeric_limits<float>::quiet_NaN());
    editor.tick();
    EXPECT_FALSE (slider.lookAndFeel.feedbackFlag);
    editor.createComponentSnapshot (slider.getBounds());
    editor.tick();
    EXPECT_FALSE (slider.lookAndFeel.trackPath.isEmpty());

    // Without feedback shown nothing is taken.
    slider.showsFeedback = false;
    kernel().setDisplayValue (ParameterIndex::DelayMix, 0, 0.75f);
    editor.tick();
    EXPECT_TRUE (std::isnan (slider.lastDisplayValue));

    // No display value for the parameter: no feedback mark. The slider still ticks, to take
    // the host's values.
    SliderContainer plain (parameter (ParameterIndex::Velocity), "velocity", {});
    editor.add (plain, { 100, 0, 60, 200 }, &processor.getParameterState());
    EXPECT_TRUE (plain.wantsRefresh);
    editor.tick();
    EXPECT_FALSE (plain.lookAndFeel.feedbackFlag);
}

TEST_F (SliderControls, KnobActivityDotIsATrigger)
{
    KnobContainer knob (parameter (ParameterIndex::Lfo1FreeRate), "rate", {});
    knob.activitySource = &kernel().getParameterList().getEntry (ParameterIndex::Lfo1Meter);
    editor.add (knob, { 0, 0, 80, 110 }, &processor.getParameterState());
    ASSERT_NE (knob.activityValue, nullptr);

    kernel().setDisplayValue (ParameterIndex::Lfo1Meter, 0, 1.0f);
    editor.tick();
    EXPECT_EQ (knob.activityLevel, 1.0f);
    EXPECT_EQ (kernel().getDisplayValues (ParameterIndex::Lfo1Meter)[0].load(), 0.0f);

    float expected = 1.0f;

    for (int tick = 0; tick < 3; ++tick)
    {
        expected -= (1.2f - std::pow (expected, 4.0f)) * 0.2f;
        editor.tick();
        EXPECT_NEAR (knob.activityLevel, expected, 1e-6f);
    }

    for (int tick = 0; tick < 20; ++tick)
        editor.tick();

    EXPECT_EQ (knob.activityLevel, 0.0f);
}

TEST_F (SliderControls, DoubleSliderThumbs)
{
    auto* low = parameter (ParameterIndex::DelayHighPass);
    auto* high = parameter (ParameterIndex::DelayLowPass);
    DoubleSliderContainer range (low, high, "band", {});
    editor.add (range, { 0, 0, 300, 80 }, &processor.getParameterState());
    auto& view = *range.view;

    // Defaults 200 Hz and 10 kHz, on the host's 0.001 grid.
    EXPECT_NEAR (view.lowPosition, DoubleSliderView::positionOf (200.0f, view.lowRange), 1e-3f);
    EXPECT_NEAR (view.highPosition, DoubleSliderView::positionOf (10000.0f, view.highRange), 1e-3f);
    EXPECT_EQ (view.lowLabel.getText(), "200 Hz");

    SyntheticMouse mouse (editor);
    const auto area = view.getBounds().toFloat() + range.getPosition().toFloat();
    auto at = [&] (float position) { return juce::Point<float> (area.getX() + position * area.getWidth(), area.getCentreY()); };

    // Between two thumbs far apart: both move together and stop at the ends.
    const auto lowBefore = view.lowPosition, highBefore = view.highPosition;
    const auto middle = (lowBefore + highBefore) / 2.0f;
    mouse.drag (at (middle), at (middle + 0.5f));
    editor.tick();
    EXPECT_NEAR (view.highPosition, 1.0f, 1e-3f);
    EXPECT_NEAR (view.lowPosition, lowBefore + 0.5f, 0.01f);

    // Exactly between two close thumbs: the high one moves.
    writePlainValue (host ("DelayHighPass"), DoubleSliderView::valueAt (0.48f, view.lowRange));
    writePlainValue (host ("DelayLowPass"), DoubleSliderView::valueAt (0.52f, view.highRange));
    editor.tick();
    mouse.click (at (0.5f));
    editor.tick();
    EXPECT_NEAR (view.lowPosition, 0.48f, 2e-3f);
    EXPECT_NEAR (view.highPosition, 0.5f, 2e-3f);

    // A right click asks for both parameters and moves nothing.
    mouse.click (at (0.2f), true);
    ASSERT_EQ (editor.requests.size(), 1u);
    ASSERT_EQ (editor.requests[0].size(), 2u);
    EXPECT_EQ (editor.requests[0][0].title, "DELAY HIGH PASS");
    EXPECT_EQ (editor.requests[0][1].parameter, high);
    EXPECT_NEAR (view.lowPosition, 0.48f, 2e-3f);

    // Whole hertz in the labels.
    writePlainValue (host ("DelayHighPass"), 440.4f);
    editor.tick();
    EXPECT_EQ (view.lowLabel.getText(), juce::String (juce::roundToInt (getPlainValue (host ("DelayHighPass")))) + " Hz");
}

namespace
{
    // The plain value a parameter's block holds: frequencies ramped in note space hold notes,
    // the rest the value times the parameter's scale.
    float plainOfBlock (const Parameter& p, float blockValue)
    {
        if (p.valueKind == ValueKind::frequency && ! p.hasFlag (ParameterFlags::rampInHertz))
            return noteToFrequency (blockValue);

        return blockValue / p.scale;
    }

    // The entry of a destination in the mod wheel's list.
    float wheelDestination (const std::string& name)
    {
        const auto& entries = getModulationTargetList (3)->entries;

        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].name == name)
                return (float) i;

        ADD_FAILURE() << "no destination " << name;
        return 0.0f;
    }

    // The angle of a point around the knob's centre, clockwise from twelve o'clock, in -pi..pi.
    float angleAround (juce::Point<float> centre, juce::Point<float> point)
    {
        return std::atan2 (point.x - centre.x, centre.y - point.y);
    }

    // The difference of two angles, folded into -pi..pi.
    float angleBetween (float a, float b)
    {
        return std::remainder (a - b, juce::MathConstants<float>::twoPi);
    }

    // The first and last points of a path.
    std::pair<juce::Point<float>, juce::Point<float>> endsOf (const juce::Path& path)
    {
        juce::Point<float> first, last;
        bool started = false;

        for (juce::Path::Iterator i (path); i.next();)
        {
            switch (i.elementType)
            {
                case juce::Path::Iterator::startNewSubPath: if (! started) first = { i.x1, i.y1 }; started = true; last = { i.x1, i.y1 }; break;
                case juce::Path::Iterator::lineTo:          last = { i.x1, i.y1 }; break;
                case juce::Path::Iterator::quadraticTo:     last = { i.x2, i.y2 }; break;
                case juce::Path::Iterator::cubicTo:         last = { i.x3, i.y3 }; break;
                case juce::Path::Iterator::closePath:       break;
            }
        }

        return { first, last };
    }
}

// The mark of the modulated value runs from the control's value to where the control itself
// would show the value the engine runs at: on knobs and on the bar slider, on linear ranges and
// on skewed ones (cubic, square, even steps of pitch, bipolar cubic), modulated up and down by
// the mod wheel, on a shared effect setting and on a voice's own.
TEST_F (SliderControls, TheModulationMarkStandsAtTheModulatedValue)
{
    using namespace ParameterIndex;

    struct Case
    {
        int index;
        bool knob;      // else the vertical bar slider
        float value;
        float amount;   // of the mod wheel, held full
    };

    const Case cases[] = {
        { DelayLowPass, true, 1000.0f, 40.0f },     // cubic
        { DelayLowPass, true, 8000.0f, -40.0f },
        { ReverbLength, true, 4.0f, -30.0f },        // square
        { ReverbLowCut, true, 200.0f, 30.0f },       // even steps of pitch, ramped in notes
        { DelayFeedback, true, 20.0f, 50.0f },       // linear, scaled in the engine
        { GranularSpeed, true, 1.0f, -40.0f },       // bipolar cubic, a voice's own
        { PreFilterDrive, false, 10.0f, 30.0f },     // linear, a voice's own
        { PreFilterDrive, false, 30.0f, -30.0f },
    };

    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<std::unique_ptr<SliderContainer>> controls;

    for (const auto& c : cases)
    {
        auto& p = *parameter (c.index);
        SCOPED_TRACE (testing::Message() << p.id << " at " << c.value << ", amount " << c.amount);

        setPlain (processor, c.index, c.value);
        setPlain (processor, ModWheelDestination1, wheelDestination (p.id));
        setPlain (processor, ModWheelAmount1, c.amount);

        // Long enough for every ramp to settle.
        for (int block = 0; block < 16; ++block)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        const auto modulated = plainOfBlock (p, processor.getTindrelKernel().parameterBuffers.getBuffer (0, (uint64_t) c.index)[0]);

        if (c.knob)
            controls.push_back (std::make_unique<KnobContainer> (&p, "knob", std::vector<std::string> {}));
        else
            controls.push_back (std::make_unique<SliderContainer> (&p, "slider", std::vector<std::string> {}));

        auto& control = *controls.back();
        editor.add (control, c.knob ? juce::Rectangle<int> (100, 100, 80, 110) : juce::Rectangle<int> (20, 20, 60, 200),
                    &processor.getParameterState());
        editor.tick();
        editor.createComponentSnapshot (control.getBounds());

        auto& slider = *control.slider;
        auto& look = control.lookAndFeel;
        ASSERT_TRUE (look.feedbackFlag);
        ASSERT_FALSE (look.feedbackPath.isEmpty());

        // The modulation moved the value a good way, in the amount's direction.
        const auto from = slider.valueToProportionOfLength (slider.getValue());
        const auto to = slider.valueToProportionOfLength (modulated);
        EXPECT_NEAR (slider.getValue(), c.value, 0.002 * (p.max - p.min));
        EXPECT_GT ((to - from) * c.amount, 0.1 * std::abs (c.amount) / 100.0);

        if (c.knob)
        {
            // An arc from the value's angle to the modulated value's, drawn clockwise.
            const auto rotary = slider.getRotaryParameters();
            const auto span = rotary.endAngleRadians - rotary.startAngleRadians;
            const auto valueAngle = rotary.startAngleRadians + (float) from * span;
            const auto markAngle = rotary.startAngleRadians + (float) to * span;
            const auto centre = slider.getLocalBounds().toFloat().getCentre();
            const auto [first, last] = endsOf (look.feedbackPath);

            EXPECT_NEAR (angleBetween (angleAround (centre, first), c.amount > 0.0f ? valueAngle : markAngle), 0.0f, 0.01f);
            EXPECT_NEAR (angleBetween (angleAround (centre, last), c.amount > 0.0f ? markAngle : valueAngle), 0.0f, 0.01f);
        }
        else
        {
            // A bar from the value's height to the modulated value's.
            const auto bar = look.feedbackPath.getBounds();
            const auto valueY = slider.getPositionOfValue (slider.getValue());
            const auto markY = slider.getPositionOfValue (modulated);

            EXPECT_NEAR (bar.getY(), std::min (valueY, markY), 0.5f);
            EXPECT_NEAR (bar.getBottom(), std::max (valueY, markY), 0.5f);
        }
    }
}
