#pragma once

#include "editor/CategoriesSelector.h"
#include "editor/PresetButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// A dialog over the whole preset browser: a translucent shade, and a panel under its
// controls. Clicks on the shade do nothing; a dialog closes only through its own buttons
// (or the return key, and escape for the confirmation). It is an ordinary child component,
// so a test drives it directly.
class Dialog : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    // The look of the dialog's labels and buttons; declared before them.
    PresetButtonLookAndFeel buttonLookAndFeel;

    // Where the controls are; set by the dialog's layout.
    juce::Rectangle<float> panelArea;

protected:
    // panelArea leaves those fractions of the width and height free on each side.
    void placePanel (float sideFraction, float topFraction);

    static constexpr juce::uint32 errorColour = 0xffff6759;
};

// Told when the user confirms; the result says whether it worked. A failure keeps the
// dialog open with its message.
class ConfirmDialogDelegate
{
public:
    virtual ~ConfirmDialogDelegate() = default;
    virtual juce::Result confirmed (int mode) = 0;
};

// "Are you sure?" before a user preset is deleted (mode 0) or overwritten (mode 1); or, in
// the notice mode, why something the user asked for didn't work, with OK in place of the
// two buttons.
class ConfirmDialog : public Dialog
{
public:
    enum Mode
    {
        deleteMode = 0,
        overwriteMode = 1,
        noticeMode = 2
    };

    explicit ConfirmDialog (ConfirmDialogDelegate* delegate);
    ~ConfirmDialog() override;

    // The question and the confirm button of that mode.
    void setMode (int newMode);

    // Opens in the notice mode, saying that.
    void showNotice (const juce::String& message);

    void resized() override;
    void visibilityChanged() override;

    // Escape is CANCEL (or OK): it closes the dialog and tells nobody.
    bool keyPressed (const juce::KeyPress& key) override;

    ConfirmDialogDelegate* const delegate;
    std::unique_ptr<juce::Label> messageLabel;
    std::unique_ptr<juce::TextButton> confirmButton;
    std::unique_ptr<juce::TextButton> cancelButton;
    int mode = deleteMode;

private:
    void confirm();
};

// Told when the user saves under a name; the result says whether it worked. A failure
// keeps the dialog open with its message.
class SaveAsDialogDelegate
{
public:
    virtual ~SaveAsDialogDelegate() = default;
    virtual juce::Result saveAs (juce::String name, std::vector<juce::String> categories) = 0;
};

// Asks for a preset's name and its categories.
class SaveAsDialog : public Dialog
{
public:
    explicit SaveAsDialog (SaveAsDialogDelegate* delegate);
    ~SaveAsDialog() override;

    void resized() override;
    void visibilityChanged() override;

    // SAVE and the return key: checks the name, hands it to the delegate, closes when that
    // worked, else shows why and stays open. Nothing happens without a delegate or a name.
    void save();

    // Why the name can't be used (the preset layer's rules, and a length limit), or ok.
    static juce::Result checkName (const juce::String& name);

    // The message on show, or none.
    juce::String getError() const { return errorLabel->isVisible() ? errorLabel->getText() : juce::String(); }

    std::unique_ptr<CategoriesSelector> categoriesSelector;
    SaveAsDialogDelegate* const delegate;
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> errorLabel;    // in the title's place while shown
    std::unique_ptr<juce::TextEditor> nameField;
    std::unique_ptr<juce::TextButton> saveButton;
    std::unique_ptr<juce::TextButton> cancelButton;

    // Names fit a file name with room to spare whatever their characters.
    static constexpr int maxNameLength = 48;

private:
    void showError (const juce::String& message);
    void clearError();
};
