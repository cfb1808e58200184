// Every control of the product editor is bound to its parameter: a user's edit through the
// control reaches the host parameter, and a host change (automation, on its own thread)
// reaches the control by the next ticks. Module views still to come stand in as bound
// frames that open the value editor for their parameter.
//
// The module views are checked through their own parts: each slider of an envelope, the
// filter pad's axes, a sequencer step, a curve's amount and polarity.

#include "core/ParameterIndex.h"
#include "support/EditorRig.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SimpleButtonContainer.h"
#include "ui/controls/SliderContainer.h"
#include "ui/views/ADSRContainer.h"
#include "ui/views/CurveSequencerContainer.h"
#include "ui/views/FilterContainer.h"
#include "ui/views/SampleViewContainer.h"
#include "ui/views/SimpleCurveContainer.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ParameterIndex;

namespace
{
    struct Bench
    {
        Bench() : editor (openEditor (processor)) {}

        juce::RangedAudioParameter& host (int index)
        {
            return *processor.getParameterState().getParameter (juce::String (processor.getKernel().getParameterList().getEntry (index).id));
        }

        // Host automation: the plain value set on a thread of its own.
        void automate (int index, float plainValue)
        {
            auto& parameter = host (index);
            std::thread ([&] { parameter.setValueNotifyingHost (parameter.convertTo0to1 (plainValue)); }).join();
        }

        // The normalised host value, to compare values whatever the parameter's mapping.
        float normalised (int index) { return host (index).getValue(); }

        TindrelProcessor processor;
        OpenEditor editor;
    };

    // A legal value near a normalised position: plain, and normalised again.
    struct Target
    {
        float plain, normalised;
    };

    Target targetAt (juce::RangedAudioParameter& parameter, float position)
    {
        const auto& range = parameter.getNormalisableRange();
        const auto plain = range.snapToLegalValue (range.convertFrom0to1 (position));
        return { plain, range.convertTo0to1 (plain) };
    }

    void checkSlider (Bench& b, int index, SliderContainer& c)
    {
        auto& slider = *c.slider;
        auto& host = b.host (index);

        const auto edit = targetAt (host, b.normalised (index) < 0.5f ? 0.8f : 0.2f);
        slider.setValue (edit.plain, juce::sendNotificationSync);
        EXPECT_NEAR (b.normalised (index), edit.normalised, 0.002f) << "the control's edit reaches the host";

        const auto automated = targetAt (host, edit.normalised < 0.5f ? 0.7f : 0.3f);
        b.automate (index, automated.plain);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (host.convertTo0to1 ((float) slider.getValue()) - automated.normalised) < 0.002f; }))
            << "automation reaches the control: " << slider.getValue();
    }

    void checkSwitch (Bench& b, int index, OnOffContainer& c)
    {
        const bool wasOn = c.button->getToggleState();
        c.button->triggerClick();
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return (hostValue (b.processor, index) != 0.0f) != wasOn; })) << "the click reaches the host";

        b.automate (index, wasOn ? 1.0f : 0.0f);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return c.button->getToggleState() == wasOn; })) << "automation reaches the control";
    }

    int litButton (const RadioContainer& c)
    {
        for (size_t i = 0; i < c.buttons.size(); ++i)
            if (c.buttons[i]->getToggleState())
                return (int) i;

        return -1;
    }

    void checkRadio (Bench& b, int index, RadioContainer& c)
    {
        const int n = (int) c.buttons.size();
        ASSERT_GE (n, 2);

        const int lit = litButton (c);
        ASSERT_GE (lit, 0);

        const int clicked = (lit + 1) % n;
        c.buttons[(size_t) clicked]->triggerClick();
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return c.buttonIndexFor (hostValue (b.processor, index)) == clicked; }))
            << "the click reaches the host";

        // Automation to the value of another button.
        auto& host = b.host (index);
        const auto& range = host.getNormalisableRange();

        for (float v = range.start; v <= range.end; v += 1.0f)
            if (const auto button = c.buttonIndexFor (v); button >= 0 && button != clicked)
            {
                b.automate (index, v);
                EXPECT_TRUE (dispatchMessagesUntil ([&] { return litButton (c) == button; })) << "automation reaches the control";
                return;
            }

        ADD_FAILURE() << "no second value to automate";
    }

    void checkDropdown (Bench& b, int index, DropdownListContainer& c)
    {
        const int n = c.items.size();
        ASSERT_GE (n, 2);

        const int chosen = (c.currentIndex + 1) % n;
        c.comboBox.setSelectedId (chosen + 1, juce::sendNotificationSync);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return (int) hostValue (b.processor, index) == chosen; })) << "the choice reaches the host";

        const int automated = (chosen + 1) % n;
        b.automate (index, (float) automated);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return c.currentIndex == automated && c.label.getText() == c.items[automated]; }))
            << "automation reaches the control";
    }

    // A left press, drag or double click at a point of a component.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, int clicks = 1)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                 juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), clicks, false);
    }

    void checkEnvelope (Bench& b, ADSRContainer& c)
    {
        for (auto& slider : c.sliders)
        {
            SCOPED_TRACE (slider->parameter->id);
            checkSlider (b, slider->parameter->index, *slider);
        }
    }

    // Each axis through the pad's own mapping; automation moves the pad's position.
    void checkFilterPad (Bench& b, FilterContainer& c)
    {
        auto& view = c.view;

        for (auto [parameter, range, position] : { std::tuple { view.xParameter, view.xRange, &view.xPosition },
                                                   std::tuple { view.yParameter, view.yRange, &view.yPosition } })
        {
            SCOPED_TRACE (range.id);
            ASSERT_NE (parameter, nullptr);
            const auto before = parameter->getValue();
            view.positionToParameter (before < 0.5f ? 0.75f : 0.25f, parameter, range);
            EXPECT_NE (parameter->getValue(), before) << "the pad's edit reaches the host";

            // The host keeps a frequency on a grid of its own: near, not exactly, 0.4.
            const auto automated = range.min + 0.4f * (range.max - range.min);
            std::thread ([&] { parameter->setValueNotifyingHost (parameter->convertTo0to1 (automated)); }).join();
            EXPECT_TRUE (dispatchMessagesUntil ([&] { return std::abs (*position - 0.4f) < 5.0e-3f; })) << "automation reaches the pad";
        }
    }

    // A press on a step column sets that step; automation moves the step.
    void checkSequencer (Bench& b, int index, CurveSequencerContainer& c)
    {
        auto& grid = c.grid;
        const auto x = 0.5f * (float) grid.getWidth() / (float) grid.shownStepCount();
        grid.mouseDown (mouseAt (grid, { x, 0.25f * grid.stepAreaHeight() }));
        grid.mouseUp (mouseAt (grid, { x, 0.25f * grid.stepAreaHeight() }));
        EXPECT_NEAR (hostValue (b.processor, index), 0.75f, 0.01f) << "the press reaches the host";

        b.automate (index, 0.125f);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return c.steps[0]->value == 0.125f; })) << "automation reaches the step";
    }

    // A diagonal drag changes the amount; a double click restores it; the slide mode
    // automated switches the drawing's polarity.
    void checkCurve (Bench& b, int index, SimpleCurveContainer& c)
    {
        auto& view = c.view;
        view.mouseDown (mouseAt (view, { 10.0f, 10.0f }));
        view.mouseDrag (mouseAt (view, { 30.0f, 30.0f }));
        view.mouseUp (mouseAt (view, { 30.0f, 30.0f }));
        EXPECT_GT (hostValue (b.processor, index), 0.0f) << "the drag reaches the host";

        view.mouseDoubleClick (mouseAt (view, { 30.0f, 30.0f }, 2));
        EXPECT_EQ (hostValue (b.processor, index), 0.0f) << "a double click restores the default";

        b.automate (index, -0.5f);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return view.currentAmount() == -0.5f && ! view.needsRepaint; }));

        if (c.radio != nullptr)
        {
            const auto mode = c.radio->parameter->index;
            const auto bipolar = view.bipolar;
            b.automate (mode, bipolar ? 0.0f : 1.0f);
            EXPECT_TRUE (dispatchMessagesUntil ([&] { return view.bipolar != bipolar; })) << "automation reaches the polarity";
        }
    }
}

TEST (EditorBinding, EveryControlMovesItsParameterAndFollowsAutomation)
{
    Bench b;
    auto& parameters = b.processor.getKernel().getParameterList();
    int controls = 0;

    for (const auto& [index, descriptor] : b.editor->getDesign().controlMap)
    {
        if (! descriptor.hasControl())
            continue;

        ++controls;
        const auto* entry = parameters.findEntry (index);
        SCOPED_TRACE (entry->id);

        // The corrections the editor queued for the last control (keeping the sample cursors
        // in order) have reached the host, and don't land on this one's automation.
        dispatchTimerTicks (2);

        auto* container = b.editor->getContainer (index);
        ASSERT_NE (container, nullptr);
        EXPECT_EQ (container->parameter, entry);
        EXPECT_EQ (container->delegate, b.editor.get());

        if (auto* slider = dynamic_cast<SliderContainer*> (container))
            checkSlider (b, index, *slider);
        else if (auto* toggle = dynamic_cast<OnOffContainer*> (container))
            checkSwitch (b, index, *toggle);
        else if (auto* radio = dynamic_cast<RadioContainer*> (container))
            checkRadio (b, index, *radio);
        else if (auto* dropdown = dynamic_cast<DropdownListContainer*> (container))
            checkDropdown (b, index, *dropdown);
        else if (auto* envelope = dynamic_cast<ADSRContainer*> (container))
            checkEnvelope (b, *envelope);
        else if (auto* pad = dynamic_cast<FilterContainer*> (container))
            checkFilterPad (b, *pad);
        else if (auto* sequencer = dynamic_cast<CurveSequencerContainer*> (container))
            checkSequencer (b, index, *sequencer);
        else if (auto* curve = dynamic_cast<SimpleCurveContainer*> (container))
            checkCurve (b, index, *curve);
        else if (dynamic_cast<SimpleButtonContainer*> (container) != nullptr
                 || dynamic_cast<PeakMeterContainer*> (container) != nullptr
                 || dynamic_cast<SampleViewContainer*> (container) != nullptr)
            EXPECT_EQ (parameters.getParameter (index), nullptr) << "buttons, meters and the sample display show display-only entries";
        else
            ADD_FAILURE() << "a control of no known kind";
    }

    EXPECT_EQ (controls, 127);
}

// A meter follows the kernel's display values on the editor's ticks.
TEST (EditorBinding, MetersFollowTheKernelsDisplayValues)
{
    Bench b;
    auto* meter = dynamic_cast<PeakMeterContainer*> (b.editor->getContainer (Lfo1Meter));
    ASSERT_NE (meter, nullptr);

    b.processor.getKernel().setDisplayValue (Lfo1Meter, 0, 0.5f);
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return meter->view.lastValues[0] == 0.5f; }));
}
