// Where the product editor's undo steps begin and end, as a user meets them: a change that
// the undo history has not taken yet (host automation, a value typed into the value editor)
// never becomes part of the next click's step, so one Undo puts back only what the click
// changed; and an edit that pushes other sample cursors along is one step with the pushes.

#include "core/ParameterIndex.h"
#include "support/EditorRig.h"
#include "support/HostParameter.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"
#include "ui/views/SampleViewContainer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <limits>
#include <thread>

using namespace ParameterIndex;

namespace
{
    struct Bench
    {
        explicit Bench (int page = 2) : editor (openEditor (processor)), mouse (*editor)
        {
            editor->setSize (1400, 590);
            mouse.click (on (*editor->getPageSelector().buttons.at ((size_t) page), 0.5f, 0.5f));    // FILTER/ADSR by default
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

        // Types a plain value into the value editor of a control, as the user does: a right
        // click on the control, the text, return.
        void type (int index, const juce::String& text)
        {
            mouse.click (on (index, 0.5f, 0.6f), true);
            auto& overlay = editor->getControlEditorOverlay();
            ASSERT_TRUE (overlay.isVisible());
            ASSERT_EQ (overlay.targets.at (0).parameter, &host (index));
            auto& entry = *overlay.rows[0]->valueEntry;
            entry.setText (text, true);
            entry.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
            pumpMessages();
        }

        void clickHeader (juce::Component& button) { mouse.click (on (button, 0.5f, 0.5f)); }

        TindrelProcessor processor;
        OpenEditor editor;
        SyntheticMouse mouse;
    };

    // Sample start, end and loop start, plain percent.
    using Cursors = std::array<float, 3>;

    Cursors cursorsOf (Bench& b)
    {
        return { hostValue (b.processor, SampleStart), hostValue (b.processor, SampleEnd), hostValue (b.processor, LoopStart) };
    }

    bool near (const Cursors& a, const Cursors& b)
    {
        for (size_t i = 0; i < a.size(); ++i)
            if (! (std::abs (a[i] - b[i]) < 0.01f))
                return false;

        return true;
    }

    std::string describe (const Cursors& c)
    {
        return "start " + std::to_string (c[0]) + ", end " + std::to_string (c[1]) + ", loop start " + std::to_string (c[2]);
    }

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

// The user moves one sample cursor past another, which pushes that one along (start <= loop
// start <= end), by dragging it on the sample display or by typing its value. One Undo puts
// back the state before that edit, the pushed cursors with it, and nothing pushes again on
// the way there; a second Undo takes back the edit before; two Redos make both again.
TEST (UndoSteps, AnEditAndTheCursorsItPushesAreOneStep)
{
    struct Case
    {
        const char* what;
        Cursors initial;                   // start, end, loop start before both steps
        int earlierIndex;                  // the earlier step: a value typed into this control
        const char* earlierText;
        int movedIndex;                    // the edit: this cursor moved to `to` percent
        float to;
        bool typed;                        // typed into its control, else dragged on the display
        Cursors after;                     // NaN: where the moved cursor went
    };

    const auto moved = std::numeric_limits<float>::quiet_NaN();

    const Case cases[] {
        { "loop start dragged past end",          { 0, 100, 30 },  SampleEnd,   "60", LoopStart,   67, false, { 0, moved, moved } },
        { "loop start dragged below start",       { 0, 100, 50 },  SampleStart, "40", LoopStart,   20, false, { moved, 100, moved } },
        { "start dragged past loop start and end", { 10, 100, 30 }, SampleEnd,   "60", SampleStart, 80, false, { moved, moved, moved } },
        { "end dragged below loop start and start", { 20, 100, 50 }, SampleStart, "30", SampleEnd,  10, false, { moved, moved, moved } },
        { "end dragged below loop start only",    { 20, 100, 50 }, LoopStart,   "60", SampleEnd,   40, false, { 20, moved, moved } },
        { "loop start typed past end",            { 0, 100, 30 },  SampleEnd,   "60", LoopStart,   67, true,  { 0, 67, 67 } },
        { "start typed past loop start and end",  { 10, 100, 30 }, SampleEnd,   "60", SampleStart, 80, true,  { 80, 80, 80 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Bench b (1);   // SAMPLE

        // The loop start cursor shows with a loop. In this order from the defaults (0, 100, 0)
        // no cursor pushes another.
        for (auto [index, v] : { std::pair { LoopMode, 1.0f }, { SampleEnd, c.initial[1] }, { LoopStart, c.initial[2] },
                                 { SampleStart, c.initial[0] } })
            setPlain (b.processor, index, v);

        dispatchTimerTicks (4);
        recordPendingUndo (b.processor.getParameterState());
        b.processor.getUndoManager().clearUndoHistory();
        const auto initial = cursorsOf (b);
        ASSERT_TRUE (near (initial, c.initial)) << describe (initial);

        b.type (c.earlierIndex, c.earlierText);
        const auto earlier = cursorsOf (b);

        if (c.typed)
        {
            b.type (c.movedIndex, juce::String (c.to));
        }
        else
        {
            const int cursorIndex = c.movedIndex == SampleStart ? SampleControlView::startCursor
                                  : c.movedIndex == SampleEnd   ? SampleControlView::endCursor
                                                                : SampleControlView::loopStartCursor;
            auto& controls = b.editor->getSampleContainer()->getSampleView().getWindow().getControlView();
            auto& cursor = controls.getCursor (cursorIndex);
            ASSERT_TRUE (cursor.isShowing());
            b.mouse.drag (b.on (cursor, 0.5f, 0.5f), b.on (controls, c.to / 100.0f, 0.5f));
        }

        // Pushed along as the edit ends, not on some later tick.
        auto after = cursorsOf (b);
        const auto movedTo = after[c.movedIndex == SampleStart ? 0 : c.movedIndex == SampleEnd ? 1 : 2];
        ASSERT_NEAR (movedTo, c.to, 1.0f) << describe (after);

        for (size_t i = 0; i < 3; ++i)
            EXPECT_NEAR (after[i], std::isnan (c.after[i]) ? movedTo : c.after[i], 0.01f) << describe (after);

        // Each Undo and Redo from the header's buttons, then the editor and the processor
        // tick a while: whatever they would push after it has been pushed by then.
        auto& header = b.editor->getHeader();
        const auto step = [&] (juce::Component& button, const Cursors& expected, const char* which)
        {
            b.clickHeader (button);
            dispatchTimerTicks (4);
            const auto now = cursorsOf (b);
            EXPECT_EQ (now, expected) << which << ": " << describe (now) << ", expected " << describe (expected);
        };

        step (*header.undoButton, earlier, "first undo");
        step (*header.undoButton, initial, "second undo");
        step (*header.redoButton, earlier, "first redo");
        step (*header.redoButton, after, "second redo");
        EXPECT_FALSE (b.processor.canRedo());
    }
}

// The host automates the sample start past the other cursors, and before the editor's next
// tick the user clicks a switch: the cursors that start pushed along belong with the
// automation, so one Undo takes back only the click and leaves the cursors in order.
TEST (UndoSteps, CursorsPushedByAutomationNeverJoinTheNextClicksStep)
{
    Bench b;
    setPlain (b.processor, SampleEnd, 60.0f);
    setPlain (b.processor, LoopStart, 30.0f);
    dispatchTimerTicks (4);
    recordPendingUndo (b.processor.getParameterState());
    b.processor.getUndoManager().clearUndoHistory();
    ASSERT_TRUE (near (cursorsOf (b), { 0, 60, 30 })) << describe (cursorsOf (b));

    std::thread ([&] { setPlain (b.processor, SampleStart, 85.0f); }).join();

    auto& clicked = b.host (FilterState);
    const auto clickedBefore = clicked.getValue();
    b.mouse.click (b.on (FilterState, 0.5f, 0.7f));
    ASSERT_NE (clicked.getValue(), clickedBefore);
    dispatchTimerTicks (4);
    const auto automated = cursorsOf (b);
    ASSERT_TRUE (near (automated, { 85, 85, 85 })) << describe (automated);

    b.clickHeader (*b.editor->getHeader().undoButton);
    dispatchTimerTicks (4);
    EXPECT_EQ (clicked.getValue(), clickedBefore);
    EXPECT_EQ (cursorsOf (b), automated) << describe (cursorsOf (b));
}
