#pragma once

#include "core/Parameter.h"
#include "ui/controls/UIContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shared base of the controls' looks: the accent colour, the dimmed flag and the bound
// parameter, which each control copies in. It draws nothing itself.
//
// A control holds its look by value, declared before the widgets that draw through it,
// and takes it off them in its destructor, so the look always outlives its widgets.
class CommonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Colour accentColour { defaultAccentColour };
    Parameter* parameter = nullptr;
    bool dimmed = false;
};

// The colour as drawn by a dimmed control: same hue, alpha 0x66.
inline juce::Colour dimmedIf (juce::Colour colour, bool dimmed)
{
    return dimmed ? colour.withAlpha (dimmedAlpha) : colour;
}
