#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Oswald Light at that height; the shell's buttons and labels take their text from it.
juce::Font getPresetButtonFont (float height);

// The editor shell's flat look: text buttons are rounded rectangles outlined in their
// text-on colour (a transparent text-on colour draws no outline); toggle buttons are
// pills ringed in their text-off colour, with white text. Text buttons write their text
// with JUCE's own routine in this font; a text holding bytes that are no UTF-8 text (a
// preset's name) is drawn by drawName, on one line in the same place.
//
// Each component of the shell that shows such buttons holds its own instance, declared
// before the buttons, so it outlives them.
class PresetButtonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    juce::Font getLabelFont (juce::Label&) override;
};

// The header's product-name button: the product name above its version, whatever the
// button's own text.
class AppNameButtonLookAndFeel : public PresetButtonLookAndFeel
{
public:
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
};
