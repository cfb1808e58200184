#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Reads and writes preset files and the extras of the host state.
class PresetParser
{
public:
    virtual ~PresetParser() = default;
};
