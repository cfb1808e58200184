#pragma once

#include "ui/controls/ButtonLookAndFeel.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>
#include <vector>

// A two-state parameter as one toggle. A click writes 1 or 0 as its own undo step; host
// changes arrive through an inbox and show at the owner's next tick.
class OnOffContainer : public UIContainer
{
public:
    // Two labels give the on and the off text, one label both.
    OnOffContainer (Parameter* parameter, std::string name, std::vector<std::string> labels);
    ~OnOffContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    // The button's click: flips the switch and writes the parameter.
    virtual void toggle();

    // Declared before the button, which draws through it: it outlives the button.
    ButtonLookAndFeel lookAndFeel;
    std::unique_ptr<SwitchButton> button;
    juce::RangedAudioParameter* hostParameter = nullptr;
    bool isOn = false;

protected:
    // Whether a parameter value shows this switch as on.
    virtual bool isOnAt (float value) const;

    // Takes a value that arrived from the parameter and shows it; true when there was one.
    bool applyArrivedValue();

    ParameterInbox inbox;
};

// One bit of an integer parameter as a toggle.
class BitFlagsContainer : public OnOffContainer
{
public:
    BitFlagsContainer (Parameter* parameter, std::string name, std::vector<std::string> labels, int bitMask);

    void toggle() override;

    const int bitMask;

protected:
    bool isOnAt (float value) const override;
};
