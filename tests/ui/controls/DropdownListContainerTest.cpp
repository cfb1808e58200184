/*
 * Tests a DropdownListContainer bound to LoopMode, hosted with the parameter state and the
 * processor's undo manager. The fixture's setup clears the undo history after adding the control,
 * so each test sees only its own undo steps. Values written on other threads reach the label and
 * combo box only on the host's tick. The arrows and the pop-up write straight to the parameter,
 * one undo step per change. menuItems reads the pop-up's top-level items so texts and colours can
 * be checked without opening it.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "support/ControlTestHost.h"
#include "support/HostParameter.h"
#include "support/ParameterActivity.h"
#include "support/SyntheticMouse.h"
#include "ui/controls/DropdownListContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIMetrics.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // The texts and colours of the pop-up's items, in order.
    std::vector<std::pair<juce::String, juce::Colour>> menuItems (juce::ComboBox& box)
    {
        std::vector<std::pair<juce::String, juce::Colour>> result;

        // The iterator walks only the root menu's own items, in order.
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            result.emplace_back (it.getItem().text, it.getItem().colour);

        return result;
    }
}

// Members are initialised in declaration order, so the processor exists before state, undo,
// loopMode and parameter are taken from it.
class Dropdown : public ::testing::Test
{
protected:
    TindrelProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.getParameterState();
    juce::UndoManager& undo = processor.getUndoManager();
    ControlTestHost host;
    // No colours are given, so every item takes the accent colour.
    DropdownListContainer loopMode { entryAt (processor, ParameterIndex::LoopMode), "loop mode",
                                     { "Off", "Forward", "PingPong" }, {} };
    juce::RangedAudioParameter& parameter = *state.getParameter ("LoopMode");

    void SetUp() override
    {
        host.add (loopMode, { 20, 20, 180, 60 }, &state);
        undo.clearUndoHistory();
    }

    // This reads the plain value, 0 to 2 for LoopMode, not the normalised one.
    float value() const { return getPlainValue (parameter); }
};

TEST_F (Dropdown, ListsSpacedLabelsOrTheTextFunction)
{
    // spacedLabel puts a space before each capital whose preceding character is not a space.
    // "PingPong" becomes "Ping Pong" and "LFO" becomes "L F O", while "Tan H" and "16th T." are
    // unchanged.
    EXPECT_EQ (loopMode.items, juce::StringArray ({ "Off", "Forward", "Ping Pong" }));
    EXPECT_EQ (DropdownListContainer::spacedLabel ("UpDown"), "Up Down");
    EXPECT_EQ (DropdownListContainer::spacedLabel ("LFO"), "L F O");
    EXPECT_EQ (DropdownListContainer::spacedLabel ("x"), "x");
    EXPECT_EQ (DropdownListContainer::spacedLabel ("Tan H"), "Tan H");
    EXPECT_EQ (DropdownListContainer::spacedLabel ("16th T."), "16th T.");

    // A parameter with a text function lists its texts and ignores the labels.
    DropdownListContainer slideMode (entryAt (processor, ParameterIndex::SlideMode), "slide", { "A", "B", "C" }, {});
    EXPECT_EQ (slideMode.items, juce::StringArray ({ "Absolute", "Relative" }));

    const auto items = menuItems (loopMode.comboBox);
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[2].first, "Ping Pong");
    // Without per-item colours, an item takes defaultAccentColour.
    EXPECT_EQ (items[2].second, juce::Colour (defaultAccentColour));
}

TEST_F (Dropdown, ShowsTheParameterAfterTheTick)
{
    EXPECT_EQ (loopMode.label.getText(), "Off");
    EXPECT_EQ (loopMode.comboBox.getSelectedId(), 1);

    // Automation on another thread only reaches the label on the owner's tick.
    std::thread ([this] { setPlain (processor, "LoopMode", 2.0f); }).join();
    EXPECT_EQ (loopMode.label.getText(), "Off");
    host.tick();
    EXPECT_EQ (loopMode.label.getText(), "Ping Pong");
    EXPECT_EQ (loopMode.comboBox.getSelectedId(), 3);
}

TEST_F (Dropdown, ArrowsWrapAroundAndAreEachOneUndoStep)
{
    // ParameterActivity counts the value changes and gesture begins seen on LoopMode.
    ParameterActivity activity (processor, parameter);

    // With three items, stepping back from index 0 goes to 2, and stepping forward from 2 goes to
    // 0.
    loopMode.stepBack();                 // first -> last
    EXPECT_EQ (value(), 2.0f);
    host.tick();
    EXPECT_EQ (loopMode.label.getText(), "Ping Pong");

    loopMode.stepForward();              // last -> first
    EXPECT_EQ (value(), 0.0f);
    loopMode.stepForward();
    EXPECT_EQ (value(), 1.0f);
    // Three arrow presses give three changes and no gesture begin: each press is one plain write.
    EXPECT_EQ (activity.changes, 3);
    EXPECT_EQ (activity.gestureBegins, 0);

    // The undos walk back 1→0, 0→2 and 2→0, then nothing is left, so each press was a separate
    // undo step.
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value(), 0.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value(), 2.0f);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (value(), 0.0f);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (Dropdown, ArrowsStepFromAValueThatArrivedBeforeTheTick)
{
    // No tick happens between the write and the step, so going from 1 to 2 shows that the step
    // starts from the parameter's value, not from the index last shown.
    setPlain (processor, "LoopMode", 1.0f);
    loopMode.stepForward();
    EXPECT_EQ (value(), 2.0f);
}

TEST_F (Dropdown, ChoosingTheShownItemWritesNothing)
{
    ParameterActivity activity (processor, parameter);

    // Selecting ID 2 with a synchronous notification writes index 1, making one change and one
    // undo step.
    loopMode.comboBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (value(), 1.0f);
    EXPECT_EQ (activity.changes, 1);
    ASSERT_TRUE (undo.canUndo());
    host.tick();
    undo.clearUndoHistory();

    // The pop-up reports the shown item again: nothing is written, no undo step opens.
    loopMode.comboBox.setSelectedId (3, juce::dontSendNotification);
    loopMode.comboBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (value(), 1.0f);
    EXPECT_EQ (activity.changes, 1);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (Dropdown, ClicksOpenThePopupAndRightClicksAskTheEditor)
{
    SyntheticMouse mouse (host);
    ParameterActivity activity (processor, parameter);
    const auto origin = loopMode.getPosition().toFloat();

    // Click points are the container's position plus the centre of the child widget.
    mouse.click (origin + loopMode.label.getBounds().getCentre().toFloat());
    EXPECT_TRUE (loopMode.comboBox.isPopupActive());
    loopMode.comboBox.hidePopup();

    // A left click on the next arrow steps 0 to 1.
    mouse.click (origin + loopMode.nextButton.getBounds().getCentre().toFloat());
    EXPECT_EQ (value(), 1.0f);

    // Right clicks on the text or an arrow step nothing and open nothing.
    for (auto* widget : { (juce::Component*) &loopMode.label, (juce::Component*) &loopMode.nextButton,
                          (juce::Component*) &loopMode.previousButton })
    {
        host.requests.clear();
        // The second argument makes this a right click. Each one must send exactly one request to
        // the host, titled with the control's name in capitals.
        mouse.click (origin + widget->getBounds().getCentre().toFloat(), true);
        ASSERT_EQ (host.requests.size(), 1u);
        EXPECT_EQ (host.requests[0][0].title, "LOOP MODE");
        EXPECT_FALSE (loopMode.comboBox.isPopupActive());
    }

    EXPECT_EQ (value(), 1.0f);
    // Only the earlier left-click step changed the parameter.
    EXPECT_EQ (activity.changes, 1);
}

TEST_F (Dropdown, IndicesOutsideTheListShowNothing)
{
    // Five play modes, three labels: the last two select nothing.
    DropdownListContainer arp (entryAt (processor, ParameterIndex::ArpeggiatorPlayMode), "arp",
                               { "Normal", "Up", "Down" }, {});
    host.add (arp, { 20, 100, 180, 60 }, &state);
    EXPECT_EQ (arp.label.getText(), "Normal");

    // Plain value 4 has no label among the three, so after the tick the label is empty and the
    // selected ID is 0.
    setPlain (processor, "ArpeggiatorPlayMode", 4.0f);
    host.tick();
    EXPECT_EQ (arp.label.getText(), "");
    EXPECT_EQ (arp.comboBox.getSelectedId(), 0);

    // From nothing the arrows go to either end of the list.
    arp.stepForward();
    EXPECT_EQ (getPlainValue (*state.getParameter ("ArpeggiatorPlayMode")), 0.0f);
}

TEST_F (Dropdown, ArrowsHiddenGiveTheLabelTheWidth)
{
    // As an example, with a line thickness of 1, gap is 2, so the label sits at x 2 and is 176
    // wide.
    const auto gap = 2.0f * host.metrics.getLineThickness();

    loopMode.showArrows = false;
    loopMode.previousButton.setVisible (false);
    loopMode.nextButton.setVisible (false);
    // resized() is called after hiding the arrows so the label's bounds are recomputed without
    // them.
    loopMode.resized();

    EXPECT_EQ (loopMode.label.getX(), (int) gap);
    EXPECT_EQ (loopMode.label.getWidth(), (int) (180.0f - 2.0f * gap));
    // The combo box spans the full width below the title, 60 minus titleHeight high.
    EXPECT_EQ (loopMode.comboBox.getBounds(), juce::Rectangle<int> (0, (int) loopMode.titleHeight, 180, (int) (60.0f - loopMode.titleHeight)));
}

TEST_F (Dropdown, ColoursFollowTheAccentUnlessGivenPerItem)
{
    const juce::Colour green (0xff54bd61), red (0xffff6759);

    // setAccentColour recolours the menu items, the label text, the arrows and the look-and-feel's
    // display colour.
    loopMode.setAccentColour (green);
    for (const auto& item : menuItems (loopMode.comboBox))
        EXPECT_EQ (item.second, green);

    EXPECT_EQ (loopMode.label.findColour (juce::Label::textColourId), green);
    EXPECT_EQ (loopMode.nextButton.arrowColour, green);
    EXPECT_EQ (loopMode.lookAndFeel.displayColour, green);

    // The selection comes back with the next tick.
    host.tick();
    EXPECT_EQ (loopMode.comboBox.getSelectedId(), 1);

    loopMode.setDimmed (true);
    // When dimmed, the label and arrows keep the accent colour at alpha 0x66.
    EXPECT_EQ (loopMode.label.findColour (juce::Label::textColourId), green.withAlpha ((juce::uint8) 0x66));
    EXPECT_EQ (loopMode.previousButton.arrowColour, green.withAlpha ((juce::uint8) 0x66));

    DropdownListContainer coloured (entryAt (processor, ParameterIndex::LoopMode), "loop", { "A", "B" },
                                    { 0xffff6759u, 0xff54bd61u });
    coloured.setAccentColour (green);
    const auto items = menuItems (coloured.comboBox);
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].second, red);
    EXPECT_EQ (items[1].second, green);
}

TEST_F (Dropdown, PopupColumnsForALongList)
{
    auto* destination = processor.getKernel().getParameterList().getParameter (ParameterIndex::ModWheelDestination1);
    // The parameter's own choices are used as labels, so the list is as long as the parameter
    // allows.
    DropdownListContainer dropdown (destination, "destination", destination->choices, {});
    host.add (dropdown, { 20, 100, 180, 60 }, &state);

    const auto n = (int) destination->choices.size();
    ASSERT_GE (n, 40);
    EXPECT_EQ (dropdown.comboBox.getNumItems(), n);

    juce::Label label;
    // The pop-up asks for at least n / 20 + 1 columns, using integer division, so 45 items would
    // ask for 3.
    EXPECT_EQ (dropdown.lookAndFeel.getOptionsForComboBoxPopupMenu (dropdown.comboBox, label).getMinimumNumColumns(),
               n / 20 + 1);
}

TEST (DropdownWithoutParameter, MovesOnlyItsIndex)
{
    TindrelProcessor processor;
    ControlTestHost host;
    // The Peak entry is passed in place of a parameter.
    DropdownListContainer dropdown (&processor.getKernel().getParameterList().getEntry (ParameterIndex::Peak), "x",
                                    { "One", "Two" }, {});
    host.add (dropdown, { 0, 0, 100, 50 }, &processor.getParameterState());

    EXPECT_EQ (dropdown.label.getText(), "One");
    dropdown.stepForward();
    host.tick();
    EXPECT_EQ (dropdown.currentIndex, 1);
    // Stepping moved only currentIndex, to 1. The tick shows the entry's value again, so the label
    // stays "One".
    EXPECT_EQ (dropdown.label.getText(), "One");
}
