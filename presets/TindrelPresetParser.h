#pragma once

#include "presets/PresetParser.h"

#include <juce_audio_formats/juce_audio_formats.h>

class DSPKernel;

// The instrument's parser: presets and host states carry the sample as text.
class TindrelPresetParser : public PresetParser
{
public:
    TindrelPresetParser();

    // Adds the sample to a copy of the parameter state.
    void writeStateExtras (juce::ValueTree& state);

    // Loads the sample of a restored host state.
    void readStateExtras (const juce::XmlElement& xml);

    juce::AudioFormatManager formatManager;
};
