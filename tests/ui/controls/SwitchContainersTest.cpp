/*
 * Tests the switch controls (on/off toggle, radio group, simple button, toggle group and bit
 * flags), each placed in a ControlTestHost and bound to a TindrelProcessor's parameter state. Each
 * test builds a control from a kernel parameter and then either clicks it with SyntheticMouse or
 * changes the host parameter from another thread. It then checks the host value, the buttons'
 * toggle states and the value-editor requests that the host collected. The tests expect host-side
 * changes to show on a control only after editor.tick(), so every automation write is followed by
 * a tick before the state is checked.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/ParameterActivity.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/OnOffGroupContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SimpleButtonContainer.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // processor is declared before editor, so the editor is destroyed first; the helpers reach the
    // kernel Parameter by index, the host parameter by id, and the state that controls are
    // attached to.
    class SwitchControls : public ::testing::Test
    {
    protected:
        Parameter* parameter (int index) { return processor.getKernel().getParameterList().getParameter (index); }
        juce::RangedAudioParameter& host (const std::string& id) { return *processor.getParameterState().getParameter (id); }
        juce::AudioProcessorValueTreeState& state() { return processor.getParameterState(); }

        void clickOn (SyntheticMouse& mouse, juce::Component& c, bool right = false)
        {
            // The mouse is driven in editor coordinates, so the centre of c is converted from c's
            // own space; right = true makes the click a right click.
            mouse.click (editor.getLocalPoint (&c, c.getLocalBounds().getCentre().toFloat()), right);
        }

        // A host change from another thread, as automation would make it.
        void automate (juce::RangedAudioParameter& p, float plain)
        {
            // setValueNotifyingHost takes a 0..1 value, so the plain value goes through the
            // parameter's own range first; the join makes the write complete before automate
            // returns, while the control stays untouched until a tick.
            std::thread ([&p, plain] { p.setValueNotifyingHost (p.convertTo0to1 (plain)); }).join();
        }

        TindrelProcessor processor;
        ControlTestHost editor;
    };

    // Records each container that reports a click, in order, so a test can count the clicks and
    // check the sender.
    struct ButtonDelegate : SimpleButtonContainerDelegate
    {
        void simpleButtonClicked (SimpleButtonContainer* b) override { clicked.push_back (b); }
        std::vector<SimpleButtonContainer*> clicked;
    };
}

TEST_F (SwitchControls, OnOffClicksAreUndoSteps)
{
    OnOffContainer toggle (parameter (ParameterIndex::DelayState), "delay", {});
    editor.add (toggle, { 10, 10, 80, 60 }, &state());
    auto& delay = host ("DelayState");
    // Clearing the history first means the two undo() calls below step back over exactly the two
    // clicks, leaving canUndo false.
    processor.getUndoManager().clearUndoHistory();

    SyntheticMouse mouse (editor);
    ParameterActivity activity (processor, delay);

    clickOn (mouse, *toggle.button);
    EXPECT_EQ (getPlainValue (delay), 1.0f);
    EXPECT_TRUE (toggle.button->getToggleState());
    clickOn (mouse, *toggle.button);
    EXPECT_EQ (getPlainValue (delay), 0.0f);
    EXPECT_FALSE (toggle.button->getToggleState());
    EXPECT_EQ (activity.changes, 2);

    // A right click toggles nothing and only asks for the value editor.
    clickOn (mouse, *toggle.button, true);
    EXPECT_EQ (activity.changes, 2);
    EXPECT_FALSE (toggle.button->getToggleState());
    EXPECT_EQ (editor.requests.size(), 1u);

    auto& undo = processor.getUndoManager();
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (getPlainValue (delay), 1.0f);
    // After the undo the parameter is already 1, but the button is expected to show it only once
    // the host has ticked.
    editor.tick();
    EXPECT_TRUE (toggle.button->getToggleState());
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (getPlainValue (delay), 0.0f);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (SwitchControls, OnOffShowsHostChangesAtTheNextTick)
{
    OnOffContainer toggle (parameter (ParameterIndex::ReverbState), "reverb", { "HOLD" });
    editor.add (toggle, { 10, 10, 80, 60 }, &state());
    // Given a single text, the toggle is expected to use it for both the on and the off state.
    EXPECT_EQ (toggle.lookAndFeel.onText, "HOLD");
    EXPECT_EQ (toggle.lookAndFeel.offText, "HOLD");

    automate (host ("ReverbState"), 1.0f);
    // The value was written on another thread; the button keeps its old state until tick copies
    // the host value in.
    EXPECT_FALSE (toggle.button->getToggleState());
    editor.tick();
    EXPECT_TRUE (toggle.button->getToggleState());

    // A click right after a host change flips from the parameter's value.
    automate (host ("ReverbState"), 0.0f);
    SyntheticMouse mouse (editor);
    clickOn (mouse, *toggle.button);
    // The button still shows on from the earlier tick while the parameter is 0, so the click must
    // write 1 from the parameter and not 0 from the stale button.
    EXPECT_EQ (getPlainValue (host ("ReverbState")), 1.0f);
}

TEST_F (SwitchControls, RadioClickWritesOneValue)
{
    RadioContainer radio (parameter (ParameterIndex::ArpeggiatorPlayMode), "pattern", { "Normal", "Up", "Down" });
    editor.add (radio, { 10, 10, 80, 150 }, &state());
    auto& mode = host ("ArpeggiatorPlayMode");
    ASSERT_EQ (radio.buttons.size(), 3u);
    // Three labels give three buttons, and button 0 is lit for the starting value.
    EXPECT_TRUE (radio.buttons[0]->getToggleState());

    SyntheticMouse mouse (editor);
    ParameterActivity activity (processor, mode);

    clickOn (mouse, *radio.buttons[2]);
    // The button index is written as the plain value, so button 2 writes 2 in one change.
    EXPECT_EQ (getPlainValue (mode), 2.0f);
    EXPECT_EQ (activity.changes, 1);
    EXPECT_TRUE (radio.buttons[2]->getToggleState());
    EXPECT_FALSE (radio.buttons[0]->getToggleState());

    // The lit button again: nothing to write. A right click selects nothing.
    clickOn (mouse, *radio.buttons[2]);
    clickOn (mouse, *radio.buttons[1], true);
    EXPECT_EQ (activity.changes, 1);
    EXPECT_TRUE (radio.buttons[2]->getToggleState());
    EXPECT_FALSE (radio.buttons[1]->getToggleState());

    // Host values: one in range lights its button; one beyond the last changes nothing.
    automate (mode, 1.0f);
    editor.tick();
    EXPECT_TRUE (radio.buttons[1]->getToggleState());
    // 4 lies past the last index (2), so no button matches and button 1 stays lit.
    automate (mode, 4.0f);
    editor.tick();
    EXPECT_TRUE (radio.buttons[1]->getToggleState());

    // buttonIndexFor returns -1 for values that match no button, such as NaN or a negative value.
    EXPECT_EQ (radio.buttonIndexFor (std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_EQ (radio.buttonIndexFor (-1.0f), -1);
}

TEST_F (SwitchControls, NormalisedRadio)
{
    RadioContainer radio (parameter (ParameterIndex::AmpSustain), "sustain", { "Low", "Mid", "High" });
    // With normalised set, button i writes i / (count - 1) on the 0..1 scale: button 1 of 3 gives
    // 0.5 and button 2 gives 1.
    radio.normalised = true;
    editor.add (radio, { 10, 10, 80, 150 }, &state());

    SyntheticMouse mouse (editor);
    clickOn (mouse, *radio.buttons[1]);
    EXPECT_FLOAT_EQ (getPlainValue (host ("AmpSustain")), 0.5f);
    clickOn (mouse, *radio.buttons[2]);
    EXPECT_FLOAT_EQ (getPlainValue (host ("AmpSustain")), 1.0f);

    automate (host ("AmpSustain"), 0.5f);
    editor.tick();
    EXPECT_TRUE (radio.buttons[1]->getToggleState());
}

TEST_F (SwitchControls, RadioButtonsFromTheParameterTexts)
{
    // With no labels the buttons take the parameter's own value texts, and the parameter's default
    // lights the matching button.
    RadioContainer radio (parameter (ParameterIndex::SlideMode), "slide", {});
    editor.add (radio, { 10, 10, 200, 60 }, &state());
    ASSERT_EQ (radio.buttons.size(), 2u);
    EXPECT_EQ (radio.buttons[0]->getButtonText(), "Absolute");
    EXPECT_EQ (radio.buttons[1]->getButtonText(), "Relative");
    EXPECT_TRUE (radio.buttons[1]->getToggleState());   // default "Relative"
}

TEST_F (SwitchControls, RadioLayouts)
{
    RadioContainer radio (parameter (ParameterIndex::LoopMode), "loop", { "A", "B", "C" });
    editor.add (radio, { 0, 0, 90, 150 });

    const auto T = radio.titleHeight;
    const auto g = 0.5f * editor.metrics.getLineThickness();
    const auto pl = radio.getPaddingLeft(), pt = radio.getPaddingTop();
    // The height below the title and the top and bottom padding is split into three rows with a
    // gap g (half a line thickness) between them, so button 1 starts at pt + T + h + g and is 90 -
    // 2*pl wide, centred.
    const auto h = (150 - T - 2 * pt - 2 * g) / 3;
    EXPECT_EQ (radio.buttons[1]->getBounds(), juce::Rectangle<int> ((int) ((90 - (90 - 2 * pl)) * 0.5f), (int) (pt + T + h + g),
                                                                    (int) (90 - 2 * pl), (int) h));

    radio.horizontal = true;
    radio.resized();
    // Horizontally the width less the side padding and two gaps is split into three columns, so
    // button 2 starts at pl + 2w + 2g and takes the full height below the title.
    const auto w = (90 - 2 * pl - 2 * g) / 3;
    EXPECT_EQ (radio.buttons[2]->getBounds(), juce::Rectangle<int> ((int) (pl + 2 * w + 2 * g), (int) (pt + T), (int) w,
                                                                    (int) (150 - T - 2 * pt)));

    radio.horizontal = false;
    radio.squareButtons = true;
    radio.setSize (300, 100);
    // With square buttons in a 300x100 container, each button's width equals the height left below
    // the title.
    EXPECT_EQ (radio.buttons[0]->getWidth(), (int) (100 - radio.titleHeight));
}

TEST_F (SwitchControls, SimpleButtonReportsLeftClicksOnly)
{
    SimpleButtonContainer load (parameter (ParameterIndex::Volume), "LOAD");
    ButtonDelegate delegate;
    load.buttonDelegate = &delegate;
    editor.add (load, { 10, 10, 100, 40 }, &state());
    // This container shows no title; its label goes on the button instead.
    EXPECT_FALSE (load.showTitle);
    EXPECT_EQ (load.button->getButtonText(), "LOAD");

    SyntheticMouse mouse (editor);
    clickOn (mouse, *load.button);
    ASSERT_EQ (delegate.clicked.size(), 1u);
    EXPECT_EQ (delegate.clicked[0], &load);

    clickOn (mouse, *load.button, true);
    // The right click is not reported to the delegate and adds a value-editor request instead.
    EXPECT_EQ (delegate.clicked.size(), 1u);
    EXPECT_EQ (editor.requests.size(), 1u);

    load.buttonDelegate = nullptr;
    clickOn (mouse, *load.button);
    // With the delegate removed, a left click reports to nobody.
    EXPECT_EQ (delegate.clicked.size(), 1u);
}

TEST_F (SwitchControls, GroupGrid)
{
    OnOffGroupContainer group ({ parameter (ParameterIndex::DelayState), parameter (ParameterIndex::DelayPingPong),
                                 parameter (ParameterIndex::DelaySyncMode) },
                               "delay", { "ON", "PING", "SYNC" });
    editor.add (group, { 0, 0, 200, 120 }, &state());
    ASSERT_EQ (group.children.size(), 3u);

    const auto t = editor.metrics.getMargin();
    // With three toggles in two columns, the first row has two cells of cw - t each, and the third
    // toggle, alone on row two, spans both columns (2 * cw - t) from the first column's x.
    const auto cw = (200 - 2 * group.getPaddingLeft()) / 2;
    EXPECT_EQ (group.children[0]->getWidth(), (int) (cw - t));
    EXPECT_EQ (group.children[2]->getWidth(), (int) (2 * cw - t));   // the last spans the second row
    EXPECT_EQ (group.children[2]->getX(), group.children[0]->getX());
    EXPECT_GT (group.children[2]->getY(), group.children[0]->getY());
    EXPECT_FALSE (group.children[0]->showTitle);

    // Children show host values at the group's tick and write their own parameter.
    auto& pingPong = host ("DelayPingPong");
    // PingPong starts on, so the click on the child turns it off (plain 0).
    EXPECT_TRUE (dynamic_cast<OnOffContainer&> (*group.children[1]).button->getToggleState());
    SyntheticMouse mouse (editor);
    clickOn (mouse, *group.children[1]);
    EXPECT_EQ (getPlainValue (pingPong), 0.0f);

    // A right click on a child asks the group once.
    clickOn (mouse, *group.children[0], true);
    ASSERT_EQ (editor.requests.size(), 1u);
    // The request carries the group's name in upper case, not the child's label.
    EXPECT_EQ (editor.requests[0][0].title, "DELAY");
}

// Whatever number of columns its owner asks for, the grid keeps every switch inside the
// group, and the last row's last switch reaches the right edge of the grid.
TEST_F (SwitchControls, GroupGridKeepsEverySwitchInsideForAnyColumnCount)
{
    // For every count n up to six and every column count from 1 to n, the group is rebuilt for
    // each n.
    const std::vector<int> toggles { ParameterIndex::DelayState, ParameterIndex::DelayPingPong, ParameterIndex::DelaySyncMode,
                                     ParameterIndex::ReverbState, ParameterIndex::FilterState, ParameterIndex::Reverse };

    for (size_t n = 1; n <= toggles.size(); ++n)
    {
        std::vector<ParameterBase*> parameters;

        for (size_t i = 0; i < n; ++i)
            parameters.push_back (parameter (toggles[i]));

        OnOffGroupContainer group (parameters, "switches", {});
        editor.add (group, { 10, 10, 300, 160 }, &state());

        for (int columns = 1; columns <= (int) n; ++columns)
        {
            SCOPED_TRACE (juce::String (n) + " switches in " + juce::String (columns) + " columns");
            group.columns = columns;
            group.resized();

            int right = 0;

            for (size_t k = 0; k < n; ++k)
            {
                const auto bounds = group.children[k]->getBounds();
                EXPECT_TRUE (group.getLocalBounds().contains (bounds)) << "switch " << k << " at " << bounds.toString();
                EXPECT_FALSE (bounds.isEmpty()) << "switch " << k;
                right = std::max (right, bounds.getRight());
            }

            // The last switch's right edge must be within 1 pixel of the rightmost edge of all the
            // switches; for 5 switches in 2 columns, for example, the fifth is alone on row three
            // and must reach it.
            EXPECT_NEAR (group.children[n - 1]->getRight(), right, 1) << "the last switch fills its row";
        }

        // The group is a local of the loop body, so it is detached from the editor and the host's
        // control list is cleared before it goes out of scope.
        editor.removeChildComponent (&group);
        editor.controls.clear();
    }
}

TEST_F (SwitchControls, BitFlags)
{
    BitFlagsGroupContainer flags (parameter (ParameterIndex::MotionSeqLength), "steps", { "1", "2", "4", "8" });
    editor.add (flags, { 0, 0, 200, 120 }, &state());

    // Maximum 16: four bits.
    ASSERT_EQ (flags.children.size(), 4u);
    // The children's masks are the powers of two in order, so child 3 holds 8.
    EXPECT_EQ (dynamic_cast<BitFlagsContainer&> (*flags.children[3]).bitMask, 8);

    auto& length = host ("MotionSeqLength");
    // 5 is binary 101, so bits 1 and 4 are set: the mask-2 button is off and the mask-4 button is
    // on.
    writePlainValue (length, 5.0f);
    editor.tick();
    auto& second = dynamic_cast<BitFlagsContainer&> (*flags.children[1]);
    EXPECT_FALSE (second.button->getToggleState());
    EXPECT_TRUE (dynamic_cast<BitFlagsContainer&> (*flags.children[2]).button->getToggleState());

    SyntheticMouse mouse (editor);
    clickOn (mouse, *second.button);
    // A click flips that button's bit, so 5 with bit 2 set becomes 7; the click on child 0 then
    // clears bit 1, giving 6.
    EXPECT_EQ (getPlainValue (length), 7.0f);
    clickOn (mouse, *flags.children[0]);
    EXPECT_EQ (getPlainValue (length), 6.0f);

    // A call with no sender is expected to write the parameter's maximum, 16.
    flags.simpleButtonClicked (nullptr);
    EXPECT_EQ (getPlainValue (length), 16.0f);
}
