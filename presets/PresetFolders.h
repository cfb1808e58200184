#pragma once

#include <juce_core/juce_core.h>

// Where the product keeps its files, and where it fetches pack archives from. Each root is
// the product's own folder (".../VORNIX/VORNIX Tindrel 2"); an empty root means there is no
// such folder. Tests give temporary roots and a local server.
struct PresetFolders
{
    // The installed packs live under this folder's "Presets". It is only ever read: making
    // it takes administrator rights.
    juce::File factoryRoot;

    // The user's presets ("Presets", and older ones in the root itself) and downloaded
    // packs ("Packs").
    juce::File userRoot;

    // The per-user settings (the favourites).
    juce::File settingsRoot;

    // The file server of pack archives: scheme, server and any leading path, ending in "/".
    // A pack's archive is fetched from here, whatever server its package address names.
    // Empty: no downloads.
    juce::String packAddressPrefix;

    // The common application data folder (/opt), the user's documents folder and the
    // user's application data folder (~/.config), each + "VORNIX/VORNIX Tindrel 2"; the
    // product's pack server.
    static PresetFolders standard();

    // A sub-folder of the factory root; not created. None when there is no factory root.
    juce::File getFactoryFolder (const juce::String& subPath) const;

    // The user root, or a sub-folder of it when subPath is not empty, created (with its
    // parents) when missing. None when there is no user root or it can't be made.
    juce::File getUserFolder (const juce::String& subPath) const;
};

// Creates the folder, parents included, unless something exists at that path already;
// false when the path is empty or the folder can't be made.
bool ensureDirectoryExists (const juce::File& folder);

// The file at an absolute path; none for an empty or relative one.
juce::File fileAt (const juce::String& path);

// The child of folder with that file name, or none when the name would lead anywhere else
// (a separator, ".", "..", a leading "~") or there is no folder.
juce::File childFileWithin (const juce::File& folder, const juce::String& fileName);
