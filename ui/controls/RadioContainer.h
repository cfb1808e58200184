#pragma once

#include "ui/controls/ButtonLookAndFeel.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>
#include <vector>

// A choice parameter as a column (or row) of buttons, exactly one lit. A click writes the
// button's value as its own undo step; host changes show at the owner's next tick.
class RadioContainer : public UIContainer
{
public:
    // One button per label; without labels one per integer value of the parameter's
    // range, titled by its text function.
    RadioContainer (Parameter* parameter, std::string name, std::vector<std::string> labels);
    ~RadioContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    // The button of a parameter value, or -1 when no button shows that value.
    int buttonIndexFor (float value) const;

    bool normalised = false;   // the parameter holds index / (button count - 1)
    // Declared before the buttons, which draw through it: it outlives them.
    ButtonLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<SwitchButton>> buttons;
    juce::RangedAudioParameter* hostParameter = nullptr;
    bool squareButtons = false;  // in a column, no button wider than the height below the title
    bool horizontal = false;     // a row instead of a column

private:
    void addButton (const juce::String& text, int value);
    void buttonClicked (size_t index);
    void applyArrivedValue();

    std::vector<int> buttonValues;   // the value each button stands for
    ParameterInbox inbox;
};
