/*
 * Builds the preset browser's entries and the rules for naming and ordering them. Each constructor
 * of Preset leads to the private one, which puts "ALL" ahead of the given folder names. Every
 * preset but DEFAULT adds itself to its owner folder's `presets` list and takes itself out again
 * when it is destroyed, so that list only holds presets that still exist. The free functions turn
 * a file path into the upper-case name it is listed under and compare presets for sorting.
 */
#include "presets/Preset.h"

#include "core/LocaleFreeText.h"
#include "core/TextSteps.h"
#include "presets/PresetDirectory.h"

#include <algorithm>

// `name` is declared before `shownName`, so it is already set when the fallback reads it, even
// though `n` has been moved from.
PresetObject::PresetObject (juce::String n, Kind k, juce::String shown)
    : name (std::move (n)), kind (k), shownName (shown.isNotEmpty() ? std::move (shown) : name)
{
}

//==============================================================================
Preset::Preset (juce::String n, PresetDirectory* o, std::vector<juce::String> folders, std::vector<juce::String> c)
    : Preset (PresetStorage::defaultState, {}, std::move (n), {}, o, std::move (folders), std::move (c))
{
}

Preset::Preset (juce::String p, juce::String n, PresetDirectory* o, std::vector<juce::String> folders, std::vector<juce::String> c)
    : Preset (PresetStorage::packFile, std::move (p), std::move (n), {}, o, std::move (folders), std::move (c))
{
}

Preset::Preset (PresetStorage s, juce::String p, juce::String n, juce::String shown, PresetDirectory* o,
                std::vector<juce::String> folders, std::vector<juce::String> c)
    : PresetObject (std::move (n), preset, std::move (shown)), storage (s), owner (o), categories (std::move (c))
{
    // `path` belongs to PresetObject, so it can't go in this class's initializer list and is set
    // here instead.
    path = std::move (p);
    folderNames.push_back ("ALL");
    folderNames.insert (folderNames.end(), folders.begin(), folders.end());

    // DEFAULT is never listed in a folder, so its destructor has nothing to take out.
    if (owner != nullptr && storage != PresetStorage::defaultState)
        owner->presets.push_back (this);
}

Preset::~Preset()
{
    if (owner != nullptr)
    {
        auto& list = owner->presets;
        // Removes every entry that points at this preset, so no dangling pointer is left in the
        // owner.
        list.erase (std::remove (list.begin(), list.end(), this), list.end());
    }
}

void Preset::setFavourite (bool isFavourite)
{
    favourite = isFavourite;

    if (isFavourite)
        folderNames.push_back ("FAVOURITES");
    else
        folderNames.erase (std::remove (folderNames.begin(), folderNames.end(), "FAVOURITES"), folderNames.end());
}

std::unique_ptr<Preset> makeUserPreset (juce::String path, juce::String name, PresetDirectory* owner,
                                        std::vector<juce::String> categories, bool nameShared)
{
    // Example: path "/u/mine.tdrpx" shows "mine.tdrpx"; an empty string makes PresetObject show
    // the name instead.
    auto shown = nameShared ? fileNameForPath (path) : juce::String();
    // Built with `new` because this constructor is private and only this function is a friend.
    return std::unique_ptr<Preset> (new Preset (PresetStorage::userFile, std::move (path), std::move (name), std::move (shown),
                                                owner, { "USER" }, std::move (categories)));
}

bool comparePresets (const Preset& a, const Preset& b)
{
    const bool aIsDefault = a.storage == PresetStorage::defaultState;
    const bool bIsDefault = b.storage == PresetStorage::defaultState;

    // DEFAULT comes before every other preset; two DEFAULTs compare equal, since neither comes
    // first.
    if (aIsDefault || bIsDefault)
        return aIsDefault && ! bIsDefault;

    if (const auto byName = a.name.compare (b.name); byName != 0)
        return byName < 0;

    return a.shownName.compare (b.shownName) < 0;
}

juce::String presetNameOf (const juce::String& name)
{
    return textSteps::holdsNoScalarValue (name) ? name : localeFree::toUpperCase (name);
}

juce::String fileNameForPath (const juce::String& path)
{
    // lastIndexOfChar gives -1 when there is no '/', so the result is then the whole path: "a/b.c"
    // gives "b.c", and "b.c" stays "b.c".
    return path.substring (path.lastIndexOfChar ('/') + 1);
}

juce::String presetNameForPath (const juce::String& path)
{
    const auto fileName = fileNameForPath (path);
    const auto dot = fileName.lastIndexOfChar ('.');
    // Example: "/p/Warm.Pad.tdrpx" cuts at the dot at index 8, giving "Warm.Pad", which becomes
    // "WARM.PAD"; ".tdrpx" alone gives an empty name.
    return presetNameOf (dot >= 0 ? fileName.substring (0, dot) : fileName);
}
