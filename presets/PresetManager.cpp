#include "presets/PresetManager.h"

PresetManager::PresetManager (std::string extension, std::string defaultName, std::unique_ptr<PresetParser> p)
    : fileExtension (std::move (extension)), defaultPresetName (std::move (defaultName)), parser (std::move (p))
{
}

PresetManager::~PresetManager() = default;

void PresetManager::initialise (PresetManagerDelegate* d, DSPKernel* kernel, juce::ValueTree state)
{
    delegate = d;
    defaultState = state;
    setKernel (kernel);

    // The DEFAULT preset: the processor already holds its parameters; it carries no
    // sample, so the default sample is loaded.
    presetLoaded (nullptr, { defaultState.createCopy(), {} });
}

bool PresetManager::selectPresetByName (const juce::String&, bool)
{
    return false;
}

juce::String PresetManager::getCurrentPresetName() const
{
    return juce::String (defaultPresetName);
}

void PresetManager::saveFavourites() {}

void PresetManager::refreshPacks() {}
