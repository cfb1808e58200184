#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class PresetDirectory;

// What the preset browser lists: a preset or a folder.
class PresetObject
{
public:
    enum Kind : int
    {
        preset = 0,
        folder = 1
    };

    // shownName: the name unless given.
    explicit PresetObject (juce::String name, Kind kind = preset, juce::String shownName = {});
    virtual ~PresetObject() = default;

    // Upper case: "DEFAULT", a fixed folder's name, a pack folder's name or a preset's file
    // name without its extension (presetNameOf).
    const juce::String name;
    const Kind kind;

    // What the browser and the header show, and the name a host's state keeps: the name, but
    // for a user preset whose name another user preset's file gives too, its own file's name
    // ("mine.tdrpx" beside "MINE.tdrpx"), so that two rows never read alike.
    const juce::String shownName;

    // A preset's file or a pack folder; empty for DEFAULT, the fixed folders and a pack
    // preset that is not downloaded.
    juce::String path;

    JUCE_DECLARE_NON_COPYABLE (PresetObject)
};

// Where a preset's values come from.
enum class PresetStorage : int
{
    userFile = 1,
    defaultState = 2,   // the DEFAULT preset: the manager's default state
    packFile = 4        // a pack's preset file, installed or downloadable
};

// One loadable preset. A preset lists itself in its owner folder while it exists (all but
// DEFAULT, which no folder lists).
//
// The name, storage and owner never change. The path, favourite mark, folder names and
// categories may change on the preset manager's worker threads: read them under the
// manager's catalogue lock.
class Preset : public PresetObject
{
public:
    // The DEFAULT preset.
    Preset (juce::String name, PresetDirectory* owner, std::vector<juce::String> folderNames,
            std::vector<juce::String> categories);

    // A preset file of a pack.
    Preset (juce::String path, juce::String name, PresetDirectory* owner, std::vector<juce::String> folderNames,
            std::vector<juce::String> categories);

    ~Preset() override;

    // Setting adds "FAVOURITES" to the folder names, clearing removes every one.
    void setFavourite (bool isFavourite);

    const PresetStorage storage;
    PresetDirectory* const owner;

    bool favourite = false;

    // "ALL", then the owner's name (none for DEFAULT), then "FAVOURITES" while marked.
    std::vector<juce::String> folderNames;

    // Lower case for user presets; as their files spell them for pack presets.
    std::vector<juce::String> categories;

private:
    Preset (PresetStorage storage, juce::String path, juce::String name, juce::String shownName, PresetDirectory* owner,
            std::vector<juce::String> folderNames, std::vector<juce::String> categories);

    friend std::unique_ptr<Preset> makeUserPreset (juce::String, juce::String, PresetDirectory*, std::vector<juce::String>, bool);
};

// A preset file of the user's, listed in the USER folder. nameShared: another listed user
// preset file has the same name, so this one shows its file's name.
std::unique_ptr<Preset> makeUserPreset (juce::String path, juce::String name, PresetDirectory* owner,
                                        std::vector<juce::String> categories, bool nameShared = false);

// The preset order: DEFAULT first, then by name (code points, case-sensitive), presets of
// one name by the name they show.
bool comparePresets (const Preset& a, const Preset& b);

// The name a preset file's name (without its extension) is listed under, and under which a
// name given finds that preset. Text is upper-cased: spellings that differ only in letter case
// are one preset. A file name is bytes, and JUCE decodes each byte that is no UTF-8 to a
// character of its own (U+DC80..U+DCFF): a name holding one stays as it is, so that it meets
// no other name, none in another letter case either.
juce::String presetNameOf (const juce::String& name);

// A preset's name from its file path: presetNameOf the part between the last separator and
// the last "." (everything after the last separator when no "." follows it).
juce::String presetNameForPath (const juce::String& path);

// The file's own name in a path: everything after the last separator.
juce::String fileNameForPath (const juce::String& path);
