#pragma once

#include <juce_data_structures/juce_data_structures.h>

class ParameterList;

// What the preset manager needs of the processor.
class PresetManagerDelegate
{
public:
    virtual ~PresetManagerDelegate() = default;

    // The parameter state (and through it the kernel) takes every value of state
    // before the call returns.
    virtual void replaceState (juce::ValueTree state) = 0;
    // Stores the favourites text; fails, saying why, when it wasn't stored.
    virtual juce::Result saveFavourites (juce::String text) = 0;
    virtual void loadFavourites() = 0;
    virtual ParameterList* getParameterList() = 0;
    virtual juce::ValueTree copyState() = 0;

    // What the host saves changed where no parameter shows it (a preset loaded: its name
    // and sample). Any thread but the audio thread.
    virtual void stateChangedOutsideParameters() noexcept {}
};
