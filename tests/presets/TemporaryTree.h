#pragma once

#include "presets/PresetFolders.h"

#include <juce_core/juce_core.h>

// A temporary product tree: factory, user and settings roots, deleted afterwards.
class TemporaryTree
{
public:
    TemporaryTree()
    {
        root.createDirectory();
    }

    ~TemporaryTree()
    {
        root.deleteRecursively();
    }

    // The roots, and the file server of pack archives (none by default).
    PresetFolders folders (const juce::String& packAddressPrefix = {}) const
    {
        return { root.getChildFile ("factory"), root.getChildFile ("user"), root.getChildFile ("settings"), packAddressPrefix };
    }

    juce::File factoryPack (const juce::String& name) const
    {
        const auto folder = root.getChildFile ("factory/Presets").getChildFile (name);
        folder.createDirectory();
        return folder;
    }

    juce::File userPresets() const { return root.getChildFile ("user/Presets"); }
    juce::File legacyUserPresets() const { return root.getChildFile ("user"); }

    // Every file under the root, as paths relative to it.
    juce::StringArray listing() const
    {
        juce::StringArray paths;

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
            paths.add (entry.getFile().getRelativePathFrom (root));

        paths.sort (false);
        return paths;
    }

    // A name of its own: a free name looked up by number can be taken by a test process
    // running alongside before this one creates it.
    const juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("tindrel-catalogue-" + juce::Uuid().toString()) };
};
