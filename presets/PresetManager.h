#pragma once

#include "presets/PresetManagerDelegate.h"
#include "presets/PresetParser.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

class DSPKernel;
class Preset;

// The catalogue of presets: the DEFAULT preset, user presets, packs and favourites.
class PresetManager
{
public:
    PresetManager (std::string fileExtension, std::string defaultPresetName, std::unique_ptr<PresetParser> parser);
    virtual ~PresetManager();

    void initialise (PresetManagerDelegate* delegate, DSPKernel* kernel, juce::ValueTree defaultState);

    virtual void setKernel (DSPKernel*) {}

    // Called after a preset's parameters were applied, with its own copy of what was read.
    virtual void presetLoaded (Preset*, PresetReadResult) {}

    // Marks the preset of that name current (and loads it when load is set); false when
    // there is none.
    bool selectPresetByName (const juce::String& name, bool load);

    // The current preset's name, or the default preset name when there is none.
    juce::String getCurrentPresetName() const;

    void saveFavourites();

    // Refreshes the downloadable presets; runs on a background task.
    void refreshPacks();

    PresetParser& getParser() const noexcept { return *parser; }

    std::atomic<bool> presetModified { false };
    std::atomic<bool> presetStateChanged { true };
    std::atomic<bool> presetListChanged { false };
    std::atomic<bool> reloadRequested { true };
    juce::String restoredPresetName;

    const std::string fileExtension;
    const std::string defaultPresetName;

protected:
    PresetManagerDelegate* delegate = nullptr;
    juce::ValueTree defaultState;

private:
    std::unique_ptr<PresetParser> parser;
};
