#pragma once

#include "presets/PresetFolders.h"

#include <juce_core/juce_core.h>

#include <dirent.h>
#include <sys/stat.h>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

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

// The files of a folder (not its folders) by their names' bytes, with their bytes: a
// juce::File would decode the names.
inline std::map<std::string, std::string> filesIn (const std::string& folder)
{
    std::map<std::string, std::string> files;

    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
        {
            const std::string name (entry->d_name);
            struct stat info {};

            if (name != "." && name != ".." && ! (::stat ((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR (info.st_mode)))
            {
                std::ifstream in (folder + "/" + name, std::ios::binary);
                files[name] = std::string (std::istreambuf_iterator<char> (in), {});
            }
        }

        ::closedir (dir);
    }

    return files;
}
