#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// The favourites text kept in the per-user settings file, shared by every instance of the
// plug-in in every process.
//
// Saving merges: it re-reads the file and changes only the lines this instance changed
// since it last read or wrote them, so an instance that closes doesn't undo favourites
// that another one saved meanwhile. Reads and writes hold a lock across processes (and
// one across the instances of this process, which the first doesn't cover).
class FavouritesStore
{
public:
    // The settings file goes into settingsFolder; with no folder nothing is kept.
    explicit FavouritesStore (const juce::File& settingsFolder);

    // The stored text. A non-empty one becomes what the next save compares with.
    juce::String load();

    // Stores text, merged with what other instances saved since the last load or save.
    void save (const juce::String& text);

private:
    juce::InterProcessLock processLock { "VORNIX Tindrel 2 settings" };
    std::unique_ptr<juce::PropertiesFile> file;

    // The favourites as this instance last read or wrote them (guarded by the lock of
    // this process's instances).
    juce::String base;
};
