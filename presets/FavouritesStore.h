#pragma once

#include <juce_core/juce_core.h>

// The favourites text kept in the per-user settings file, shared by every instance of the
// plug-in in every process.
//
// Saving merges: it re-reads the file and changes only the lines this instance changed
// since it last read or wrote them, so an instance that closes doesn't undo favourites
// that another one saved meanwhile. Lines are kept exactly as they are written. Reads and
// writes hold a lock across processes (and one across the instances of this process,
// which the first doesn't cover).
//
// The file is JUCE's XML settings form (a "PROPERTIES" element of "VALUE" elements, each
// with a "name" and a "val" attribute), the one juce::PropertiesFile reads and writes. It
// sits in the user's folder, where anything may take its place: only a regular file
// (links followed) no larger than maxFileSize is read, never in a way that can block, and
// only in that form (SettingsXml.h), never by JUCE's parser. Anything at that path that
// can't be read as settings reads as no favourites and is never written over; only a
// missing or empty file, or settings that the user may write, are replaced, through a
// temporary file beside them that takes their permissions, so that a failed write leaves
// the old file whole and a file made read-only stays as it is.
class FavouritesStore
{
public:
    // The settings file goes into settingsFolder; with no folder nothing is kept.
    explicit FavouritesStore (const juce::File& settingsFolder);

    // The stored text. A non-empty one becomes what the next save compares with.
    juce::String load();

    // Stores text, merged with what other instances saved since the last load or save.
    void save (const juce::String& text);

    // The largest settings file read. A favourite takes one line of a folder and a preset
    // name, some 130 bytes as written, so this holds tens of thousands of them, more than
    // there are presets, and still reads at once on a plug-in scan.
    static constexpr juce::int64 maxFileSize = 4 * 1024 * 1024;

private:
    juce::InterProcessLock processLock { "VORNIX Tindrel 2 settings" };
    juce::File file;

    // The favourites lines as this instance last read or wrote them (guarded by the lock
    // of this process's instances).
    juce::StringArray base;
};
