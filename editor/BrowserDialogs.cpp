/*
 * Builds the preset browser's modal dialogs: a confirm box for deleting or overwriting a preset,
 * which also shows plain notices, and a save-as form. Both lay themselves out inside a panel that
 * Dialog::placePanel sets as fractions of the dialog's own size, and Dialog::paint draws it. Their
 * actions go to a delegate that returns a juce::Result. A failed result leaves the dialog open,
 * with the reason shown in place of its text. Only a success, CANCEL or escape hides it.
 */
#include "editor/BrowserDialogs.h"

#include "presets/PresetManager.h"
#include "ui/controls/UIFonts.h"

namespace
{
    constexpr juce::uint32 backgroundColour = 0xff1d1d1d;
    constexpr juce::uint32 accentColour = 0xff00b8f8;
    constexpr juce::uint32 greyColour = 0xff808080;

    const juce::String deleteQuestion ("Are you sure you want to delete this preset?");
    const juce::String overwriteQuestion ("Are your sure you want to overwrite this preset?");

    // The dialogs' buttons: a raised face, outlined in the accent until told otherwise.
    void styleButton (juce::TextButton& button, juce::LookAndFeel& look, juce::uint32 outline)
    {
        button.setLookAndFeel (&look);
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (backgroundColour).brighter (0.04f));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (backgroundColour));
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (outline));
    }

    // Casts each value toward zero, so 12.9 becomes 12. Widths and heights are truncated
    // separately, so edges can drift by a pixel.
    juce::Rectangle<int> truncated (float x, float y, float w, float h)
    {
        return { (int) x, (int) y, (int) w, (int) h };
    }
}

//==============================================================================
void Dialog::paint (juce::Graphics& g)
{
    // Dims the whole dialog first, then draws the panel over it.
    const auto corner = 0.015f * (float) getHeight();

    g.setColour (juce::Colour (0x801d1d1d));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), corner);

    const auto w = panelArea.getWidth();
    const auto h = panelArea.getHeight();
    // The panel reaches 10% of panelArea's size past each edge. For a 100-wide area it starts 10
    // to the left and is 120 wide. jmax keeps a negative area from giving a negative size.
    const juce::Rectangle<float> panel (panelArea.getX() - 0.1f * w, panelArea.getY() - 0.1f * h,
                                        juce::jmax (0.0f, 1.2f * w), juce::jmax (0.0f, 1.2f * h));

    // The accent with each of red, green and blue divided by 3.
    g.setColour (juce::Colour (0xff003d52));
    g.fillRoundedRectangle (panel, corner);
}

void Dialog::placePanel (float sideFraction, float topFraction)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The fractions are margins on each side. A side fraction of 0.3 on a 1000-wide dialog gives x
    // = 300 and width 400. Fractions of 0.5 or more leave a zero or negative size.
    panelArea = { sideFraction * w, topFraction * h, w - 2.0f * sideFraction * w, h - 2.0f * topFraction * h };
}

//==============================================================================
ConfirmDialog::ConfirmDialog (ConfirmDialogDelegate* d)
    : delegate (d),
      messageLabel (std::make_unique<juce::Label> ("message", deleteQuestion)),
      confirmButton (std::make_unique<juce::TextButton> ("DELETE")),
      cancelButton (std::make_unique<juce::TextButton> ("CANCEL"))
{
    messageLabel->setLookAndFeel (&buttonLookAndFeel);
    messageLabel->setJustificationType (juce::Justification::centred);
    addAndMakeVisible (*messageLabel);

    styleButton (*cancelButton, buttonLookAndFeel, greyColour);
    styleButton (*confirmButton, buttonLookAndFeel, Dialog::errorColour);
    addAndMakeVisible (*cancelButton);
    addAndMakeVisible (*confirmButton);

    cancelButton->onClick = [this] { setVisible (false); };
    confirmButton->onClick = [this] { confirm(); };
}

ConfirmDialog::~ConfirmDialog()
{
    // Detaches the shared buttonLookAndFeel from every child that was given it, so none still
    // points at it once it is destroyed.
    messageLabel->setLookAndFeel (nullptr);
    confirmButton->setLookAndFeel (nullptr);
    cancelButton->setLookAndFeel (nullptr);
}

void ConfirmDialog::setMode (int newMode)
{
    mode = newMode;
    // Any mode other than overwrite or notice is treated as delete.
    const bool overwrite = mode == overwriteMode;
    const bool notice = mode == noticeMode;

    confirmButton->setVisible (! notice);
    confirmButton->setButtonText (overwrite ? "SAVE" : "DELETE");
    confirmButton->setColour (juce::TextButton::textColourOnId, juce::Colour (overwrite ? accentColour : Dialog::errorColour));
    cancelButton->setButtonText (notice ? "OK" : "CANCEL");
    messageLabel->setText (overwrite ? overwriteQuestion : notice ? juce::String() : deleteQuestion, juce::dontSendNotification);
    messageLabel->setColour (juce::Label::textColourId, notice ? juce::Colour (Dialog::errorColour) : juce::Colours::white);
    // The layout depends on the mode, because a notice puts its OK button in the middle.
    resized();
}

void ConfirmDialog::showNotice (const juce::String& message)
{
    // setMode clears the label for a notice, so the message must be set after it.
    setMode (noticeMode);
    messageLabel->setText (message, juce::dontSendNotification);
    setVisible (true);
}

void ConfirmDialog::confirm()
{
    if (delegate == nullptr)
        return;

    // The delegate receives the current mode so that it can tell delete from overwrite.
    if (const auto result = delegate->confirmed (mode); result.failed())
    {
        // Stays open, saying why; CANCEL closes it.
        messageLabel->setText (result.getErrorMessage(), juce::dontSendNotification);
        messageLabel->setColour (juce::Label::textColourId, juce::Colour (Dialog::errorColour));
        return;
    }

    setVisible (false);
}

void ConfirmDialog::resized()
{
    placePanel (0.3f, 0.4f);

    // The top half holds the message and the bottom half the buttons. For a panel 200 high: e =
    // 100, f = 10, g = 5. The label is 95 high, and the buttons start 110 down and are 90 high.
    const auto e = panelArea.getHeight() / 2.0f;
    const auto f = 0.1f * e;
    const auto g = f / 2.0f;
    const auto x = panelArea.getX();
    const auto y = panelArea.getY();
    const auto pw = panelArea.getWidth();

    messageLabel->setBounds (truncated (x, y, pw, e - g));
    // The two buttons are each half the width less g, which leaves a gap of 2g between them.
    confirmButton->setBounds (truncated (x, y + e + f, pw / 2.0f - g, e - f));

    // A notice's OK alone, in the middle.
    cancelButton->setBounds (truncated (x + (mode == noticeMode ? pw / 4.0f + g / 2.0f : pw / 2.0f + g), y + e + f, pw / 2.0f - g, e - f));
}

void ConfirmDialog::visibilityChanged()
{
    if (! isVisible())
        return;

    // Focus only reaches a component on screen.
    toFront (isShowing());

    // A notice focuses OK, since it has no confirm button. Otherwise the confirm button takes
    // focus, so return confirms at once.
    if (isShowing())
        (mode == noticeMode ? cancelButton : confirmButton)->grabKeyboardFocus();
}

bool ConfirmDialog::keyPressed (const juce::KeyPress& key)
{
    // Reaches the dialog from its focused button. Left unhandled, the dialog would stay open
    // with DELETE focused, for the next return key meant for something else.
    if (key != juce::KeyPress::escapeKey)
        return false;

    setVisible (false);
    return true;
}

//==============================================================================
SaveAsDialog::SaveAsDialog (SaveAsDialogDelegate* d)
    : categoriesSelector (std::make_unique<CategoriesSelector>()),
      delegate (d),
      titleLabel (std::make_unique<juce::Label> ("title", "Save preset as...")),
      errorLabel (std::make_unique<juce::Label> ("error")),
      nameField (std::make_unique<juce::TextEditor> ("name")),
      saveButton (std::make_unique<juce::TextButton> ("SAVE")),
      cancelButton (std::make_unique<juce::TextButton> ("CANCEL"))
{
    // The error label is added hidden and takes the title's place while an error is shown.
    categoriesSelector->singleRow = true;

    titleLabel->setLookAndFeel (&buttonLookAndFeel);
    titleLabel->setJustificationType (juce::Justification::centred);
    errorLabel->setLookAndFeel (&buttonLookAndFeel);
    errorLabel->setJustificationType (juce::Justification::centred);
    errorLabel->setColour (juce::Label::textColourId, juce::Colour (Dialog::errorColour));
    errorLabel->setMinimumHorizontalScale (0.5f);

    addAndMakeVisible (*titleLabel);
    addChildComponent (*errorLabel);
    addAndMakeVisible (*nameField);
    addAndMakeVisible (*categoriesSelector);

    styleButton (*cancelButton, buttonLookAndFeel, greyColour);
    styleButton (*saveButton, buttonLookAndFeel, accentColour);
    addAndMakeVisible (*cancelButton);
    addAndMakeVisible (*saveButton);

    nameField->setColour (juce::TextEditor::backgroundColourId, juce::Colour (backgroundColour).brighter (0.04f));
    nameField->setColour (juce::TextEditor::outlineColourId, juce::Colours::white);
    nameField->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (accentColour));
    nameField->setTextToShowWhenEmpty ("ENTER PRESET NAME...", juce::Colour (greyColour));
    nameField->setSelectAllWhenFocused (true);
    // Typing stops at maxNameLength characters. checkName still tests the length because it takes
    // any string.
    nameField->setInputRestrictions (maxNameLength);

    cancelButton->onClick = [this] { setVisible (false); };
    saveButton->onClick = [this] { save(); };
    nameField->onReturnKey = [this] { save(); };
    // Any edit clears a shown error. SAVE is enabled only while the field has text.
    nameField->onTextChange = [this]
    {
        saveButton->setEnabled (! nameField->isEmpty());
        clearError();
    };

    saveButton->setEnabled (false);
}

SaveAsDialog::~SaveAsDialog()
{
    titleLabel->setLookAndFeel (nullptr);
    errorLabel->setLookAndFeel (nullptr);
    saveButton->setLookAndFeel (nullptr);
    cancelButton->setLookAndFeel (nullptr);
}

juce::Result SaveAsDialog::checkName (const juce::String& name)
{
    // Checks the length first, then applies the preset manager's rules for user preset names.
    if (name.length() > maxNameLength)
        return juce::Result::fail ("A preset name can't be longer than " + juce::String (maxNameLength) + " characters.");

    return PresetManager::checkUserPresetName (name);
}

void SaveAsDialog::save()
{
    // An empty field does nothing, which covers return pressed with no name typed.
    if (delegate == nullptr || nameField->isEmpty())
        return;

    const auto name = nameField->getText();

    // A bad name is reported without calling the delegate. Only a name that passes is saved, and
    // only a successful save closes the dialog.
    if (const auto check = checkName (name); check.failed())
    {
        showError (check.getErrorMessage());
        return;
    }

    if (const auto result = delegate->saveAs (name, categoriesSelector->selectedCategories); result.failed())
    {
        showError (result.getErrorMessage());
        return;
    }

    setVisible (false);
}

void SaveAsDialog::showError (const juce::String& message)
{
    errorLabel->setText (message, juce::dontSendNotification);
    errorLabel->setVisible (true);
    titleLabel->setVisible (false);
}

void SaveAsDialog::clearError()
{
    errorLabel->setVisible (false);
    titleLabel->setVisible (true);
}

void SaveAsDialog::resized()
{
    placePanel (0.25f, 0.3f);

    // The panel is split into four rows of height f, with g as the gap. For a panel 400 high: f =
    // 100, g = 10, k = 5. The title and name are 90 high at 5 and 105 down. The categories are 70
    // high at 215 down, and the buttons are 90 high at 305 down.
    const auto f = panelArea.getHeight() / 4.0f;
    const auto g = 0.1f * f;
    const auto k = g / 2.0f;
    const auto x = panelArea.getX();
    const auto y = panelArea.getY();
    const auto pw = panelArea.getWidth();

    titleLabel->setBounds (truncated (x, y + k, pw, f - g));
    errorLabel->setBounds (titleLabel->getBounds());
    nameField->setBounds (truncated (x, y + f + k, pw, f - g));

    // The selector lays out its rows for this width before it receives its bounds.
    categoriesSelector->layoutRows (pw);
    categoriesSelector->setBounds (truncated (x, y + 2.0f * f + 1.5f * g, pw, f - 3.0f * g));

    saveButton->setBounds (truncated (x, y + 3.0f * f + k, pw / 2.0f - k, f - g));
    cancelButton->setBounds (truncated (x + pw / 2.0f + k, y + 3.0f * f + k, pw / 2.0f - k, f - g));

    // The font follows the row height. The clamp keeps it positive when the panel has no height.
    nameField->applyFontToAllText (UIFonts::light (juce::jlimit (0.1f, 10000.0f, 0.75f * f)));
}

void SaveAsDialog::visibilityChanged()
{
    if (! isVisible())
        return;

    // Every opening starts with the title shown, not a leftover error. toFront (false) brings the
    // dialog up without taking focus, which goes to the name field instead.
    clearError();
    toFront (false);

    // Focus (which selects the prefilled name) only reaches a component on screen.
    if (isShowing())
        nameField->grabKeyboardFocus();
}
