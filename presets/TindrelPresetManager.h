#pragma once

#include "presets/PresetManager.h"
#include "presets/TindrelPresetParser.h"

class TindrelPresetManager : public PresetManager
{
public:
    explicit TindrelPresetManager (PresetFolders folders = PresetFolders::standard());

    // Gives the sample store its kernel.
    void setKernel (DSPKernel* kernel) override;

    // Loads the preset's sample, or the default sample when it carries none.
    void presetLoaded (Preset* preset, PresetReadResult result) override;

    TindrelPresetParser& getTindrelParser() const noexcept { return static_cast<TindrelPresetParser&> (getParser()); }
};
