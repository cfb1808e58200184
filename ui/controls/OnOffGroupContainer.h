#pragma once

#include "ui/controls/OnOffContainer.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>
#include <vector>

// A grid of switches (at most `columns` across) under one title.
class OnOffGroupContainerBase : public UIContainer
{
public:
    OnOffGroupContainerBase (ParameterBase* firstParameter, std::string name);

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    std::vector<std::unique_ptr<UIContainer>> children;
    int columns = 2;

protected:
    // Adds a switch without title band or paddings.
    void addSwitch (std::unique_ptr<UIContainer> child);
};

// One switch per parameter.
class OnOffGroupContainer : public OnOffGroupContainerBase
{
public:
    OnOffGroupContainer (std::vector<ParameterBase*> parameters, std::string name, std::vector<std::string> labels);
};

// One switch per bit of an integer parameter; as a push-button delegate it sets all bits,
// or clears them when all are set.
class BitFlagsGroupContainer : public OnOffGroupContainerBase,
                               public SimpleButtonContainerDelegate
{
public:
    BitFlagsGroupContainer (Parameter* parameter, std::string name, std::vector<std::string> labels);

    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void simpleButtonClicked (SimpleButtonContainer* button) override;

    juce::RangedAudioParameter* flagsParameter = nullptr;
};
