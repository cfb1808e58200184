// Where the product editor's undo steps begin and end, as a user meets them: a change that
// the undo history has not taken yet (host automation, a value typed into the value editor)
// never becomes part of the next click's step, so one Undo puts back only what the click
// changed.

#include "core/ParameterIndex.h"
#include "support/EditorRig.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

using namespace ParameterIndex;

namespace
{
    struct Bench
    {
        Bench() : editor (openEditor (processor)), mouse (*editor)
        {
            editor->setSize (1400, 590);
            mouse.click (on (*editor->getPageSelector().buttons.at (2), 0.5f, 0.5f));    // FILTER/ADSR
            dispatchTimerTicks (3);
            recordPendingUndo (processor.getParameterState());
            processor.getUndoManager().clearUndoHistory();
        }

        juce::RangedAudioParameter& host (int index)
        {
            return *processor.getParameterState().getParameter (juce::String (processor.getKernel().getParameterList().getEntry (index).id));
        }

        // A point of a parameter's control, as fractions of its size, in the editor.
        juce::Point<float> on (int index, float fx, float fy)
        {
            auto& c = *editor->getContainer (index);
            return editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getRelativePoint (fx, fy);
        }

        juce::Point<float> on (juce::Component& c, float fx, float fy)
        {
            return editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getRelativePoint (fx, fy);
        }

        TindrelProcessor processor;
        OpenEditor editor;
        SyntheticMouse mouse;
    };

    // The first normalised value of the list that the parameter does not hold.
    float anotherValue (juce::RangedAudioParameter& parameter)
    {
        for (auto v : { 0.8f, 0.2f })
            if (std::abs (parameter.getValue() - v) > 0.1f)
                return v;

        return 0.5f;
    }
}

TEST (UndoSteps, AnEarlierChangeNeverJoinsTheNextClicksStep)
{
    // The change made before the click, on a parameter the click does not touch.
    struct Earlier
    {
        const char* name;
        std::function<void (Bench&, juce::RangedAudioParameter&, float)> write;
    };

    const Earlier earlier[] {
        { "host automation", [] (Bench&, juce::RangedAudioParameter& p, float v)
          {
              std::thread ([&] { p.setValueNotifyingHost (v); }).join();
          } },
        { "a value typed into the value editor", [] (Bench& b, juce::RangedAudioParameter& p, float v)
          {
              b.mouse.click (b.on (FilterKeyboard, 0.5f, 0.6f), true);
              auto& overlay = b.editor->getControlEditorOverlay();
              ASSERT_TRUE (overlay.isVisible());
              ASSERT_EQ (overlay.targets.at (0).parameter, &p);
              auto& entry = *overlay.rows[0]->valueEntry;
              entry.setText (juce::String (p.convertFrom0to1 (v)), true);
              entry.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
              pumpMessages();
          } },
    };

    // The click: what the user does to another control, and that control's parameter.
    struct Click
    {
        const char* name;
        int index;
        std::function<void (Bench&)> act;
    };

    const Click clicks[] {
        { "a slider dragged", PreFilterDrive, [] (Bench& b) { b.mouse.drag (b.on (PreFilterDrive, 0.5f, 0.5f), b.on (PreFilterDrive, 0.5f, 0.2f)); } },
        { "a knob dragged", PreFilterStrength, [] (Bench& b)
          {
              b.mouse.drag (b.on (PreFilterStrength, 0.5f, 0.6f), b.on (PreFilterStrength, 0.5f, 0.6f) + juce::Point<float> (0.0f, -40.0f));
          } },
        { "a switch clicked", FilterState, [] (Bench& b) { b.mouse.click (b.on (FilterState, 0.5f, 0.7f)); } },
        { "a radio button clicked", FilterType, [] (Bench& b)
          {
              auto& radio = dynamic_cast<RadioContainer&> (*b.editor->getContainer (FilterType));
              b.mouse.click (b.on (*radio.buttons.at (2), 0.5f, 0.5f));
          } },
        { "a dropdown stepped on", PreFilterShape, [] (Bench& b)
          {
              auto& dropdown = dynamic_cast<DropdownListContainer&> (*b.editor->getContainer (PreFilterShape));
              b.mouse.click (b.on (dropdown.nextButton, 0.5f, 0.5f));
          } },
        { "the filter pad dragged", FilterCutoff, [] (Bench& b) { b.mouse.drag (b.on (FilterCutoff, 0.3f, 0.5f), b.on (FilterCutoff, 0.7f, 0.5f)); } },
    };

    for (const auto& e : earlier)
    {
        for (const auto& c : clicks)
        {
            SCOPED_TRACE (juce::String (e.name) + ", then " + c.name);
            Bench b;
            auto& changed = b.host (FilterKeyboard);
            auto& clicked = b.host (c.index);
            const auto clickedBefore = clicked.getValue();
            const auto written = anotherValue (changed);

            e.write (b, changed, written);
            const auto changedTo = changed.getValue();
            ASSERT_NEAR (changedTo, written, 0.01f) << "the earlier change is made";

            c.act (b);
            const auto clickedTo = clicked.getValue();
            ASSERT_NE (clickedTo, clickedBefore) << "the click changes its control";

            // The state takes the changes into the history (as its own timer does), and the
            // editor's tick enables the undo button.
            pumpMessages();
            recordPendingUndo (b.processor.getParameterState());
            b.editor->timerCallback();
            ASSERT_TRUE (b.editor->getHeader().undoButton->isEnabled());

            // One Undo, from the header's button: the click's control goes back, the earlier
            // change stays.
            b.mouse.click (b.on (*b.editor->getHeader().undoButton, 0.5f, 0.5f));
            EXPECT_EQ (clicked.getValue(), clickedBefore);
            EXPECT_EQ (changed.getValue(), changedTo);
        }
    }
}
