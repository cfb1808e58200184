#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The kind of a preset folder.
enum class DirectoryType : int
{
    all = 0,
    user = 1,
    favourites = 2,
    pack = 3
};

// Where a pack's download stands.
enum class PackState : int
{
    none = 0,           // nothing requested
    downloading = 2,    // queued or running
    installed = 3
};

// What a pack's information file says about it.
struct PackInfo
{
    PackState packState = PackState::none;
    DirectoryType type = DirectoryType::pack;
    juce::String packName, packDescription;
    juce::URL webURL, packageURL;
    std::vector<juce::String> downloadCatalogue;    // preset names the pack's archive delivers, as presetNameOf gives them
    float downloadProgress = 0.0f;
    bool isMakerPack = false;
};
