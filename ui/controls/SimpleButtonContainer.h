#pragma once

#include "ui/controls/ButtonLookAndFeel.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>

// A push button without a value of its own: a click is reported to `buttonDelegate`,
// which tells the buttons apart by their bound parameter. It has no title band.
class SimpleButtonContainer : public UIContainer,
                              private juce::Button::Listener
{
public:
    SimpleButtonContainer (Parameter* parameter, std::string name);
    ~SimpleButtonContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState&) override {}
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;

    SimpleButtonContainerDelegate* buttonDelegate = nullptr;
    // Declared before the button, which draws through it: it outlives the button.
    ButtonLookAndFeel lookAndFeel;
    std::unique_ptr<PushButton> button;

private:
    void buttonClicked (juce::Button*) override;
};
