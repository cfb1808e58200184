#pragma once

#include "ui/controls/CommonLookAndFeel.h"
#include "ui/controls/PrimaryClickWidget.h"

// The dropdown's pop-up list: a dark menu tinted with the control's colour, one tinted row
// per item with its text in white, centred. The combo box's own face is never drawn: the
// dropdown shows its own label over it.
class ComboBoxLookAndFeel : public CommonLookAndFeel
{
public:
    // About this many items go into one column of the pop-up.
    static constexpr int itemsPerColumn = 20;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& name) override;
    juce::Font getPopupMenuFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override {}
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override {}
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

    // The fill of one row: its own colour when it is the current choice, lighter when
    // highlighted, else darker.
    static juce::Colour rowColour (juce::Colour itemColour, bool isHighlighted, bool isTicked);

    juce::Colour displayColour { defaultAccentColour };   // menu tint; colour of items without one
    bool largePopupFont = false;
};

// A previous / next arrow: a filled triangle with a soft shadow, nudged while pressed.
// Only a press without the right mouse button steps (a right click asks for the value
// editor instead).
class CustomArrowButton : public PrimaryClickWidget<juce::ArrowButton>
{
public:
    // arrowDirection in turns: 0 points right, 0.5 left.
    CustomArrowButton (const juce::String& name, float arrowDirection, juce::Colour colour);

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    // The triangle as drawn in a button of that size.
    juce::Path getArrowShape (int width, int height, bool down) const;

    juce::Colour arrowColour;
    juce::Path arrowPath;
};
