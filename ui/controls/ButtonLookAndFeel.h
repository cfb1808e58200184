#pragma once

#include "ui/controls/CommonLookAndFeel.h"
#include "ui/controls/PrimaryClickWidget.h"

// Text buttons as pills; toggle buttons as labelled boxes or as small vector icons named
// by the button text ("sin", "lowpass", "serial", ...), a power symbol or a record button.
class ButtonLookAndFeel : public CommonLookAndFeel
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    juce::String onText { "ON" };       // shown when the button's own text is empty and it is on
    juce::String offText { "OFF" };     // the same when it is off
    bool useCustomColours = false;      // the four colours below instead of the accent and black
    juce::Colour onContentColour { 0xff000000 };
    juce::Colour offContentColour { 0xff000000 };
    juce::Colour onFillColour { 0xff000000 };
    juce::Colour offFillColour { 0xff000000 };
    bool squareBox = false;             // the box is a centred square of the shorter side
    bool powerStyle = false;            // a 0.6 square, no background; icon mode draws the power symbol
    bool recordStyle = false;           // a 0.5 square, no background; icon mode draws the record button
    bool iconMode = false;              // draw the icon the text names instead of the text
    bool drawOutline = true;            // an off toggle's box gets an outline
    bool gradientWhenOff = false;       // an off toggle's box gets a vertical gradient
    bool fontFromHeight = false;        // text height follows the button height
    int maxTextLength = -1;             // longer toggle texts are cut; 0 or less: no limit

    // The box a toggle of that size draws in.
    juce::Rectangle<float> getToggleBox (float width, float height) const;

    // Draws the icon the text names into the box (nothing for an unknown text).
    static void drawTextIcon (juce::Graphics&, const juce::String& text, juce::Rectangle<float> box, float lineThickness);

private:
    void drawPowerIcon (juce::Graphics&, juce::Rectangle<float> box, bool on, float lineThickness) const;
    static void drawRecordIcon (juce::Graphics&, juce::Rectangle<float> box, bool on, float lineThickness);
};

// The switches' and push buttons' widgets.
using SwitchButton = PrimaryClickWidget<juce::ToggleButton>;
using PushButton = PrimaryClickWidget<juce::TextButton>;
