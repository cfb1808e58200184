/*
 * Hands the kernel to the parser's sample adapter, and after each preset load passes that preset's
 * sample text to the parser.
 */
#include "presets/TindrelPresetManager.h"

TindrelPresetManager::TindrelPresetManager (PresetFolders folders)
    : PresetManager ("tdrpx", "Default", std::make_unique<TindrelPresetParser>(), std::move (folders))
{
}

void TindrelPresetManager::setKernel (DSPKernel* kernel)
{
    getTindrelParser().getAdapter().setKernel (kernel);
}

void TindrelPresetManager::presetLoaded (Preset*, PresetReadResult result)
{
    auto& parser = getTindrelParser();
    const auto found = result.stringProperties.find (parser.sampleKey);
    // Without the key, the empty text loads the default sample.
    parser.loadSampleFromBase64 (found != result.stringProperties.end() ? found->second : juce::String());
}
