/*
 * Builds the product's roots under the platform's special folders and resolves folders and files
 * beneath them. User sub-folders are created on request, factory ones only named. Every helper
 * answers an empty juce::File when a root, path or name is unusable, and callers test for that by
 * comparing with juce::File().
 */
#include "presets/PresetFolders.h"

namespace
{
    juce::File productFolderUnder (juce::File::SpecialLocationType location)
    {
        return juce::File::getSpecialLocation (location).getChildFile ("VORNIX").getChildFile ("VORNIX Tindrel 2");
    }
}

PresetFolders PresetFolders::standard()
{
    return { productFolderUnder (juce::File::commonApplicationDataDirectory),
             productFolderUnder (juce::File::userDocumentsDirectory),
             productFolderUnder (juce::File::userApplicationDataDirectory),
             "https://packs.vornix.example/" };
}

juce::File PresetFolders::getFactoryFolder (const juce::String& subPath) const
{
    // An empty root means there is no factory folder, so no path is built under it.
    if (factoryRoot == juce::File())
        return {};

    return subPath.isEmpty() ? factoryRoot : factoryRoot.getChildFile (subPath);
}

juce::File PresetFolders::getUserFolder (const juce::String& subPath) const
{
    if (userRoot == juce::File() || ! ensureDirectoryExists (userRoot))
        return {};

    if (subPath.isEmpty())
        return userRoot;

    const auto folder = userRoot.getChildFile (subPath);
    // The root is made first, so "Presets" ends up with its parents created.
    return ensureDirectoryExists (folder) ? folder : juce::File();
}

bool ensureDirectoryExists (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    return folder.exists() || folder.createDirectory().wasOk();
}

juce::File fileAt (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::File childFileWithin (const juce::File& folder, const juce::String& fileName)
{
    if (folder == juce::File())
        return {};

    const auto child = folder.getChildFile (fileName);
    // "mine.tdrpx" keeps folder as its parent and is accepted, while "../x.tdrpx" or "a/b.tdrpx"
    // resolves elsewhere and is refused.
    return child.getParentDirectory() == folder ? child : juce::File();
}
