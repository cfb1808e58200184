// Every control of the product editor is bound to its parameter: a user's edit through the
// control reaches the host parameter, and a host change (automation, on its own thread)
// reaches the control by the next ticks. Module views still to come stand in as bound
// frames that open the value editor for their parameter.

#include "core/ParameterIndex.h"
#include "support/EditorRig.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/MeterContainers.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SimpleButtonContainer.h"
#include "ui/controls/SliderContainer.h"
#include "ui/views/ModuleViewPlaceholder.h"
#include "ui/views/SampleViewContainer.h"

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

        // The message loop until the condition holds, for at most two seconds.
        bool pumpUntil (const std::function<bool()>& condition)
        {
            for (int i = 0; i < 200; ++i)
            {
                pumpMessages();

                if (condition())
                    return true;

                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }

            return false;
        }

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
        EXPECT_TRUE (b.pumpUntil ([&] { return std::abs (host.convertTo0to1 ((float) slider.getValue()) - automated.normalised) < 0.002f; }))
            << "automation reaches the control: " << slider.getValue();
    }

    void checkSwitch (Bench& b, int index, OnOffContainer& c)
    {
        const bool wasOn = c.button->getToggleState();
        c.button->triggerClick();
        EXPECT_TRUE (b.pumpUntil ([&] { return (hostValue (b.processor, index) != 0.0f) != wasOn; })) << "the click reaches the host";

        b.automate (index, wasOn ? 1.0f : 0.0f);
        EXPECT_TRUE (b.pumpUntil ([&] { return c.button->getToggleState() == wasOn; })) << "automation reaches the control";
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
        EXPECT_TRUE (b.pumpUntil ([&] { return c.buttonIndexFor (hostValue (b.processor, index)) == clicked; }))
            << "the click reaches the host";

        // Automation to the value of another button.
        auto& host = b.host (index);
        const auto& range = host.getNormalisableRange();

        for (float v = range.start; v <= range.end; v += 1.0f)
            if (const auto button = c.buttonIndexFor (v); button >= 0 && button != clicked)
            {
                b.automate (index, v);
                EXPECT_TRUE (b.pumpUntil ([&] { return litButton (c) == button; })) << "automation reaches the control";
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
        EXPECT_TRUE (b.pumpUntil ([&] { return (int) hostValue (b.processor, index) == chosen; })) << "the choice reaches the host";

        const int automated = (chosen + 1) % n;
        b.automate (index, (float) automated);
        EXPECT_TRUE (b.pumpUntil ([&] { return c.currentIndex == automated && c.label.getText() == c.items[automated]; }))
            << "automation reaches the control";
    }

    // A stand-in frame: right-clicked, it opens the value editor for its parameter, through
    // which a value reaches the host.
    void checkStandIn (Bench& b, int index, ModuleViewPlaceholder& c)
    {
        const auto& descriptor = *b.editor->getDesign().findDescriptor (index);
        ASSERT_EQ (c.linkedParameters.size(), descriptor.linkedParameterIndices.size());

        for (size_t i = 0; i < c.linkedParameters.size(); ++i)
            EXPECT_EQ (c.linkedParameters[i]->index, descriptor.linkedParameterIndices[i]);

        EXPECT_EQ (c.typeCode, descriptor.typeCode);

        auto& overlay = b.editor->getControlEditorOverlay();
        c.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                       juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &c, &c, juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 1, false));

        if (b.processor.getKernel().getParameterList().getParameter (index) == nullptr)
        {
            EXPECT_FALSE (overlay.isVisible()) << "a display-only entry opens no value editor";
            return;
        }

        ASSERT_TRUE (overlay.isVisible());
        ASSERT_FALSE (overlay.targets.empty());
        EXPECT_EQ (overlay.targets[0].parameter, &b.host (index));

        auto& row = *overlay.rows[0];
        const auto target = targetAt (b.host (index), b.normalised (index) < 0.5f ? 0.75f : 0.25f);
        const auto display = row.toDisplayValue (target.plain);
        ASSERT_TRUE (display.has_value());
        row.valueEntry->setText (ControlValueText::format (*display), false);
        EXPECT_TRUE (row.commitValue());
        EXPECT_NEAR (b.normalised (index), target.normalised, 0.01f) << "the value editor reaches the host";
        overlay.closeControlEditor();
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
        else if (auto* standIn = dynamic_cast<ModuleViewPlaceholder*> (container))
            checkStandIn (b, index, *standIn);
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
    EXPECT_TRUE (b.pumpUntil ([&] { return meter->view.lastValues[0] == 0.5f; }));
}
