#include "core/TindrelProcessor.h"

#include "editor/TindrelEditor.h"

TindrelProcessor::TindrelProcessor (PresetFolders folders)
    : InstrumentProcessor (makeBuses(), std::make_unique<TindrelDSPKernel>(), std::make_unique<TindrelPresetManager> (std::move (folders)))
{
    lastEditorPage = 1;
}

TindrelProcessor::~TindrelProcessor() = default;

juce::AudioProcessorEditor* TindrelProcessor::createEditor()
{
    return new TindrelEditor (*this);
}

juce::AudioProcessor::BusesProperties TindrelProcessor::makeBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Main Output", juce::AudioChannelSet::stereo(), true);
}

void TindrelProcessor::writeStateExtras (juce::ValueTree& state)
{
    getTindrelPresetManager().getTindrelParser().writeStateExtras (state);
}

void TindrelProcessor::readStateExtras (const juce::XmlElement& xml)
{
    getTindrelPresetManager().getTindrelParser().readStateExtras (xml);
}
