#include "presets/PresetDirectory.h"

namespace
{
    juce::String fixedFolderName (DirectoryType type, const juce::String& name)
    {
        switch (type)
        {
            case DirectoryType::all:        return "ALL";
            case DirectoryType::user:       return "USER";
            case DirectoryType::favourites: return "FAVOURITES";
            case DirectoryType::pack:       break;
        }

        return name;
    }
}

PresetDirectory::PresetDirectory (DirectoryType t, juce::String n)
    : PresetObject (fixedFolderName (t, n), folder), type (t)
{
}

PresetDirectory::PresetDirectory (juce::String folderPath, PresetFolders f)
    : PresetObject (folderPath.substring (folderPath.lastIndexOfChar ('/') + 1).toUpperCase(), folder),
      type (DirectoryType::pack),
      folders (std::move (f))
{
    path = std::move (folderPath);
}

void PresetDirectory::setPackInfo (const PackInfo& info)
{
    packState = info.packState;
    type = info.type;
    packName = info.packName;
    packDescription = info.packDescription;
    webURL = info.webURL;
    packageURL = info.packageURL;
    downloadCatalogue = info.downloadCatalogue;
    downloadProgress = info.downloadProgress;
    isMakerPack = info.isMakerPack;
}

juce::File PresetDirectory::getDownloadFolder() const
{
    if (packageURL.toString (false).isEmpty())
        return {};

    const auto packs = folders.getUserFolder ("Packs");

    if (packs == juce::File())
        return {};

    const auto folder = packs.getChildFile (name);
    ensureDirectoryExists (folder);
    return folder;
}

bool comparePresetDirectories (const PresetDirectory& a, const PresetDirectory& b)
{
    if (a.type != b.type)
        return a.type < b.type;

    if (a.isMakerPack != b.isMakerPack)
        return a.isMakerPack;

    return a.name.compare (b.name) < 0;
}
