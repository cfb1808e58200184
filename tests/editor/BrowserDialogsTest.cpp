// The browser's confirmation and save-as dialogs, driven as a user would: texts, the SAVE
// button following the name, the return key, refused names and failed saves that keep
// the dialog open and say why.

#include "editor/BrowserDialogs.h"
#include "support/MessageLoop.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace
{
    // Serves as both delegates. Each call is recorded in order and returns answer, which a test
    // can set to a failure to simulate a refused operation.
    class RecordingDelegate : public ConfirmDialogDelegate,
                              public SaveAsDialogDelegate
    {
    public:
        // The tests show overwrite recorded as 1 and delete as 0.
        juce::Result confirmed (int mode) override
        {
            modes.push_back (mode);
            return answer;
        }

        // Keeps the name and the categories exactly as the dialog passed them, so their order can
        // be checked.
        juce::Result saveAs (juce::String name, std::vector<juce::String> categories) override
        {
            saved.push_back ({ name, categories });
            return answer;
        }

        std::vector<int> modes;
        std::vector<std::pair<juce::String, std::vector<juce::String>>> saved;
        juce::Result answer = juce::Result::ok();
    };

    // The delegate is declared first, so it exists before the dialog stores its address and is
    // destroyed after the dialog.
    struct SaveAsRig
    {
        SaveAsRig()
        {
            // The toggles are created in the order Bass, Keys, Pads, so toggles[2] is Pads and
            // toggles[0] is Bass.
            dialog.categoriesSelector->createToggles ({ "Bass", "Keys", "Pads" });
            dialog.setBounds (0, 0, 1000, 500);
            dialog.setVisible (true);
        }

        // As typed: the field reports the change through the message loop.
        void type (const juce::String& text)
        {
            // The second argument makes the field send its change notification; pumpMessages
            // delivers it so the save button state is updated before the next check.
            dialog.nameField->setText (text, true);
            pumpMessages();
        }

        void pressReturn()
        {
            // Sends the key straight to the field, not through the window.
            dialog.nameField->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        }

        RecordingDelegate delegate;
        SaveAsDialog dialog { &delegate };
    };
}

TEST (ConfirmDialog, ModesSetTheQuestionAndTheConfirmButton)
{
    RecordingDelegate delegate;
    ConfirmDialog dialog (&delegate);

    // Called before any setMode and again after switching back, which shows the constructor starts
    // in delete mode and setMode restores every text and colour.
    const auto expectDeleteMode = [&dialog]
    {
        EXPECT_EQ (dialog.messageLabel->getText(), "Are you sure you want to delete this preset?");
        EXPECT_EQ (dialog.confirmButton->getButtonText(), "DELETE");
        EXPECT_EQ (dialog.confirmButton->findColour (juce::TextButton::textColourOnId).getARGB(), 0xffff6759u);
    };

    expectDeleteMode();

    dialog.setMode (ConfirmDialog::overwriteMode);
    EXPECT_EQ (dialog.messageLabel->getText(), "Are your sure you want to overwrite this preset?");
    EXPECT_EQ (dialog.confirmButton->getButtonText(), "SAVE");
    EXPECT_EQ (dialog.confirmButton->findColour (juce::TextButton::textColourOnId).getARGB(), 0xff00b8f8u);

    dialog.setMode (ConfirmDialog::deleteMode);
    expectDeleteMode();
    EXPECT_EQ (dialog.cancelButton->getButtonText(), "CANCEL");
    EXPECT_EQ (dialog.cancelButton->findColour (juce::TextButton::textColourOnId).getARGB(), 0xff808080u);
}

TEST (ConfirmDialog, ConfirmReportsTheModeAndClosesOnlyWhenThatWorked)
{
    RecordingDelegate delegate;
    ConfirmDialog dialog (&delegate);
    dialog.setBounds (0, 0, 1000, 500);
    SyntheticMouse mouse (dialog);   // shows it

    dialog.setMode (ConfirmDialog::overwriteMode);
    // A click at the centre of the button, in dialog coordinates, as a user would make it.
    mouse.click (dialog.confirmButton->getBounds().getCentre().toFloat());
    EXPECT_EQ (delegate.modes, std::vector<int> { 1 });
    EXPECT_FALSE (dialog.isVisible());

    // A refusal stays on screen, in red, in place of the question.
    dialog.setMode (ConfirmDialog::deleteMode);
    dialog.setVisible (true);
    delegate.answer = juce::Result::fail ("Only your own presets can be deleted.");
    mouse.click (dialog.confirmButton->getBounds().getCentre().toFloat());
    EXPECT_EQ (delegate.modes, (std::vector<int> { 1, 0 }));
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.messageLabel->getText(), "Only your own presets can be deleted.");
    EXPECT_EQ (dialog.messageLabel->findColour (juce::Label::textColourId).getARGB(), 0xffff6759u);

    // The shade does nothing; CANCEL closes and tells nobody.
    mouse.click ({ 5.0f, 5.0f });
    EXPECT_TRUE (dialog.isVisible());
    mouse.click (dialog.cancelButton->getBounds().getCentre().toFloat());
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (delegate.modes.size(), 2u);

    // The next question is asked afresh.
    dialog.setMode (ConfirmDialog::deleteMode);
    EXPECT_EQ (dialog.messageLabel->getText(), "Are you sure you want to delete this preset?");
}

// A notice says why something failed, in red, with OK alone; OK closes it and tells nobody,
// and the next question has both its buttons again.
TEST (ConfirmDialog, ANoticeHasOnlyOkAndTheNextQuestionBothButtons)
{
    RecordingDelegate delegate;
    ConfirmDialog dialog (&delegate);
    dialog.setBounds (0, 0, 1000, 500);
    SyntheticMouse mouse (dialog);
    // Hidden again after SyntheticMouse showed it, so showNotice must make the dialog visible by
    // itself.
    dialog.setVisible (false);

    dialog.showNotice ("The favourites could not be saved.");
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.messageLabel->getText(), "The favourites could not be saved.");
    EXPECT_EQ (dialog.messageLabel->findColour (juce::Label::textColourId).getARGB(), 0xffff6759u);
    EXPECT_FALSE (dialog.confirmButton->isVisible());
    EXPECT_EQ (dialog.cancelButton->getButtonText(), "OK");
    // OK is centred under the message to within one pixel, since the confirm button is hidden.
    EXPECT_NEAR (dialog.cancelButton->getBounds().getCentreX(), dialog.messageLabel->getBounds().getCentreX(), 1);

    mouse.click (dialog.cancelButton->getBounds().getCentre().toFloat());
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_TRUE (delegate.modes.empty());

    dialog.setMode (ConfirmDialog::deleteMode);
    EXPECT_TRUE (dialog.confirmButton->isVisible());
    EXPECT_EQ (dialog.cancelButton->getButtonText(), "CANCEL");
    EXPECT_EQ (dialog.messageLabel->getText(), "Are you sure you want to delete this preset?");
    EXPECT_EQ (dialog.messageLabel->findColour (juce::Label::textColourId).getARGB(), 0xffffffffu);
    // Both buttons are laid out again, with CANCEL to the right of confirm.
    EXPECT_GT (dialog.cancelButton->getX(), dialog.confirmButton->getRight());
}

TEST (ConfirmDialog, WithoutADelegateConfirmDoesNothingAndStaysOpen)
{
    // A null delegate is accepted, and a click on confirm must leave the dialog open.
    ConfirmDialog dialog (nullptr);
    dialog.setBounds (0, 0, 1000, 500);
    SyntheticMouse mouse (dialog);
    mouse.click (dialog.confirmButton->getBounds().getCentre().toFloat());
    EXPECT_TRUE (dialog.isVisible());
}

// Keys through the window, as typed: to the focused button (the dialog's confirm button, or
// OK) and on up to the dialog. Escape closes and tells nobody, so a return key that follows
// confirms nothing.
TEST (ConfirmDialog, EscapeIsCancel)
{
    for (const auto mode : { ConfirmDialog::deleteMode, ConfirmDialog::overwriteMode, ConfirmDialog::noticeMode })
    {
        SCOPED_TRACE (mode);
        RecordingDelegate delegate;
        ConfirmDialog dialog (&delegate);
        dialog.setBounds (0, 0, 1000, 500);
        SyntheticMouse mouse (dialog);
        // Hidden, the mode set, then shown, so each mode is tested from a fresh showing.
        dialog.setVisible (false);
        dialog.setMode (mode);
        dialog.setVisible (true);
        // Keys go through the window's peer, as real key events would, not to a component
        // directly.
        auto& peer = *dialog.getPeer();

        peer.handleKeyPress (juce::KeyPress (juce::KeyPress::escapeKey));
        EXPECT_FALSE (dialog.isVisible());

        peer.handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        // Delivers anything the return key queued, so a confirm that arrives through the message
        // loop would still be recorded.
        pumpMessages();
        EXPECT_TRUE (delegate.modes.empty());
    }
}

TEST (SaveAsDialog, SaveFollowsTheNameAndReturnSavesWithTheCategoriesInClickOrder)
{
    SaveAsRig rig;
    auto& dialog = rig.dialog;

    EXPECT_EQ (dialog.titleLabel->getText(), "Save preset as...");
    EXPECT_EQ (dialog.nameField->getTextToShowWhenEmpty(), "ENTER PRESET NAME...");
    // With an empty name the save button starts disabled; typing one character enables it and
    // clearing disables it again.
    EXPECT_FALSE (dialog.saveButton->isEnabled());

    rig.type ("M");
    EXPECT_TRUE (dialog.saveButton->isEnabled());
    rig.type ("");
    EXPECT_FALSE (dialog.saveButton->isEnabled());

    // Return with an empty field does nothing.
    rig.pressReturn();
    EXPECT_TRUE (rig.delegate.saved.empty());
    EXPECT_TRUE (dialog.isVisible());

    SyntheticMouse mouse (dialog);
    auto& selector = *dialog.categoriesSelector;
    // Toggle bounds are relative to the selector, so adding its position gives dialog coordinates.
    // Pads is clicked before Bass.
    mouse.click ((selector.toggles[2]->getBounds().getCentre() + selector.getPosition()).toFloat());
    mouse.click ((selector.toggles[0]->getBounds().getCentre() + selector.getPosition()).toFloat());

    rig.type ("My Pad");
    rig.pressReturn();

    ASSERT_EQ (rig.delegate.saved.size(), 1u);
    EXPECT_EQ (rig.delegate.saved[0].first, "My Pad");
    // The categories arrive in click order and in lower case, unlike the toggle labels.
    EXPECT_EQ (rig.delegate.saved[0].second, (std::vector<juce::String> { "pads", "bass" }));
    EXPECT_FALSE (dialog.isVisible());
}

// Names that can't be a file of the user presets folder are refused before anything is
// asked of the delegate; the dialog stays open and says why.
TEST (SaveAsDialog, UnsafeOrOverlongNamesAreRefusedInTheDialog)
{
    // Path separators, dot names, whitespace only, a tab, a quote, and a name one character over
    // the limit.
    const juce::String names[] { "../evil", "a/b", "a\\b", "..", ".", "   ", "tab\tname", "quote\"name",
                                 juce::String::repeatedString ("x", SaveAsDialog::maxNameLength + 1) };

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        SaveAsRig rig;
        rig.type (name);
        // Calls save directly, without the button or return key, and the name checks still apply.
        rig.dialog.save();

        EXPECT_TRUE (rig.delegate.saved.empty());
        EXPECT_TRUE (rig.dialog.isVisible());
        EXPECT_TRUE (rig.dialog.errorLabel->isVisible());
        EXPECT_FALSE (rig.dialog.titleLabel->isVisible());
        EXPECT_NE (rig.dialog.getError(), juce::String());

        // Editing the name takes the message away.
        rig.type ("fine");
        EXPECT_EQ (rig.dialog.getError(), juce::String());
        EXPECT_TRUE (rig.dialog.titleLabel->isVisible());
    }

    // Typing stops at the limit.
    SaveAsRig rig;
    // 100 characters inserted at once are cut to maxNameLength.
    rig.dialog.nameField->insertTextAtCaret (juce::String::repeatedString ("y", 100));
    EXPECT_EQ (rig.dialog.nameField->getText().length(), SaveAsDialog::maxNameLength);
}

TEST (SaveAsDialog, AFailedSaveKeepsTheDialogOpenWithTheReason)
{
    SaveAsRig rig;
    rig.delegate.answer = juce::Result::fail ("The preset file could not be written.");
    rig.type ("Bass One");
    rig.dialog.save();

    // The delegate was asked once; the dialog shows its failure message word for word.
    EXPECT_EQ (rig.delegate.saved.size(), 1u);
    EXPECT_TRUE (rig.dialog.isVisible());
    EXPECT_EQ (rig.dialog.getError(), "The preset file could not be written.");

    // Shown again later, it starts without the old message.
    rig.dialog.setVisible (false);
    rig.dialog.setVisible (true);
    EXPECT_EQ (rig.dialog.getError(), juce::String());
}

TEST (SaveAsDialog, CancelClosesWithoutSaving)
{
    SaveAsRig rig;
    rig.type ("Lead");
    SyntheticMouse mouse (rig.dialog);
    mouse.click (rig.dialog.cancelButton->getBounds().getCentre().toFloat());

    EXPECT_FALSE (rig.dialog.isVisible());
    EXPECT_TRUE (rig.delegate.saved.empty());
}

TEST (BrowserDialogs, PanelsSitWhereTheLayoutPutsThem)
{
    RecordingDelegate delegate;
    ConfirmDialog confirm (&delegate);
    confirm.setBounds (0, 0, 1000, 500);
    // The panel is centred in the 1000 by 500 dialog: (1000 - 400) / 2 = 300 and (500 - 100) / 2 =
    // 200.
    EXPECT_EQ (confirm.panelArea, juce::Rectangle<float> (300.0f, 200.0f, 400.0f, 100.0f));
    EXPECT_EQ (confirm.messageLabel->getBounds(), juce::Rectangle<int> (300, 200, 400, 47));
    // Two 197-wide buttons with a 5-pixel gap: 300 + 197 = 497, so the second starts at 502 and
    // ends at 699.
    EXPECT_EQ (confirm.confirmButton->getBounds(), juce::Rectangle<int> (300, 255, 197, 45));
    EXPECT_EQ (confirm.cancelButton->getBounds(), juce::Rectangle<int> (502, 255, 197, 45));

    SaveAsDialog saveAs (&delegate);
    saveAs.setBounds (0, 0, 1000, 500);
    EXPECT_EQ (saveAs.panelArea, juce::Rectangle<float> (250.0f, 150.0f, 500.0f, 200.0f));
    // The save-as panel is 500 by 200, centred at 250, 150; its buttons are 247 wide and also
    // start at 250 and 502.
    EXPECT_EQ (saveAs.nameField->getBounds(), juce::Rectangle<int> (250, 202, 500, 45));
    EXPECT_EQ (saveAs.saveButton->getBounds(), juce::Rectangle<int> (250, 302, 247, 45));
    EXPECT_EQ (saveAs.cancelButton->getBounds(), juce::Rectangle<int> (502, 302, 247, 45));

    // The shade at alpha 0x80 over everything, the panel grown by a tenth all round.
    const auto image = confirm.createComponentSnapshot (confirm.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (100, 250).getAlpha(), 0x80);
    // A tenth of the 400 width is 40, so the grown panel starts at x = 260. Pixel 265 falls inside
    // it, and 255 falls outside and shows only the shade.
    EXPECT_EQ (image.getPixelAt (265, 250).getARGB(), 0xff003d52u);
    EXPECT_EQ (image.getPixelAt (255, 250).getAlpha(), 0x80);
}
