#include "presets/TindrelPresetParser.h"

TindrelPresetParser::TindrelPresetParser()
{
    formatManager.registerBasicFormats();
}

void TindrelPresetParser::writeStateExtras (juce::ValueTree&) {}

void TindrelPresetParser::readStateExtras (const juce::XmlElement&) {}
