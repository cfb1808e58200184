#pragma once

#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/UIContainer.h"

#include <string>
#include <vector>

// One or two level bars.
class PeakMeterView : public UIView
{
public:
    void paint (juce::Graphics&) override;

    // A level mapped to the lit part of a bar: with `decibels` the kernel's peak level
    // (decibels plus 100) gives 0 at 100 or more and 1 at 46.67 or less; otherwise the
    // value itself, limited to -1 (bipolar) or 0, and 1. Not finite: none.
    float barValue (float displayValue) const noexcept;

    // The lit part of a bar at x, w wide in a view h high, for a mapped value v.
    juce::Rectangle<float> litArea (float x, float w, float h, float v) const noexcept;

    bool stereo = false;        // two bars (display values 0 and 1)
    bool narrow = true;         // the bars share the middle 0.6 of the width
    bool bipolar = false;       // -1..1 from the middle
    bool decibels = true;       // decibel mapping of the kernel's peak level
    bool fromBottom = false;    // the lit part reaches the bottom edge
    DisplayValueSource displayValue;
    float lastValues[2] { -1.0f, -1.0f };
    bool lastStereo = false;
};

// A container whose view shows the kernel's display values of a display-only parameter,
// polled on the owner's timer.
template <class View>
class DisplayViewContainer : public UIContainer
{
public:
    DisplayViewContainer (ParameterUI* p, std::string n) : UIContainer (p, std::move (n))
    {
        addAndMakeVisible (view);
        wantsRefresh = true;
    }

    void resized() override
    {
        UIContainer::resized();
        view.setBounds (getContentArea());
    }

    void attachToState (juce::AudioProcessorValueTreeState& s) override
    {
        state = &s;
        view.displayValue = DisplayValueSource::of (s, parameter);
    }

    void setAccentColour (juce::Colour colour) override
    {
        UIContainer::setAccentColour (colour);
        view.accentColour = colour;
    }

    View view;
};

// Peak meter of a display-only parameter: repaints only when a display value changed.
class PeakMeterContainer : public DisplayViewContainer<PeakMeterView>
{
public:
    using DisplayViewContainer::DisplayViewContainer;

    void refresh() override;
};

// A column of round lamps.
class LEDView : public UIView
{
public:
    LEDView();

    void paint (juce::Graphics&) override;

    // Sets the number of lamps (levels start at 0).
    void setLampCount (int count);

    DisplayValueSource displayValue;
    bool decaying = false;          // lamps flash on a trigger and fade, instead of following the value
    std::vector<float> levels;      // one per lamp, drawn
    int lampCount = 1;
};

// Lamps of a display-only parameter, updated on the owner's timer. A decaying lamp takes a
// positive display value as a trigger and resets it to 0, atomically, so a trigger the
// audio thread writes meanwhile is never lost.
class LEDContainer : public DisplayViewContainer<LEDView>
{
public:
    using DisplayViewContainer::DisplayViewContainer;

    void refresh() override;
};
