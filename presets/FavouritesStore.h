#pragma once

#include "presets/LockAcrossProcesses.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <optional>

// The favourites text kept in the per-user settings file, shared by every instance of the
// plug-in in every process.
//
// Saving merges: it re-reads the file and changes only the lines this instance changed
// since it last read or wrote them, so an instance that closes doesn't undo favourites
// that another one saved meanwhile. Lines are kept exactly as they are written. A save
// reads, merges and writes holding a lock across processes (a file beside the settings,
// in the user's own folder) and one across the instances of this process. It waits for
// the first a bounded time only: a host's scan or session load never hangs on another
// process. Loading takes no lock: a save replaces the file by a rename, so a read sees the
// old file or the new one, whole.
//
// A save that doesn't reach the file (no lock in time, a failed write, settings that would
// grow past what is read back) says why, writes nothing, and keeps this instance's changes:
// the next load shows them merged with what is stored, and the next save that succeeds
// writes them.
//
// The file is JUCE's XML settings form (a "PROPERTIES" element of "VALUE" elements, each
// with a "name" and a "val" attribute), the one juce::PropertiesFile reads and writes. It
// sits in the user's folder, where anything may take its place: only a regular file
// (links followed) no larger than the size limit is read, never in a way that can block,
// and only in that form (SettingsXml.h), never by JUCE's parser. Anything at that path that
// can't be read as settings reads as no favourites and is never written over; only a
// missing or empty file, or settings that the user may write, are replaced, whole or not
// at all (WholeFileWriter.h), keeping their permissions, so that a failed write leaves the
// old file whole and a file made read-only stays as it is.
class FavouritesStore
{
public:
    // The settings file goes into settingsFolder; with no folder nothing is kept.
    explicit FavouritesStore (const juce::File& settingsFolder);

    // Takes the lock across processes (LockAcrossProcesses.h) on the open lock file.
    using LockCall = LockAcrossProcesses::LockCall;

    // With another size limit, another longest wait for the lock, and another way to take it.
    FavouritesStore (const juce::File& settingsFolder, juce::int64 fileSizeLimit, std::chrono::milliseconds lockWait,
                     LockCall lockCall = {});

    // The stored text, with this instance's changes that no save has written yet. A
    // non-empty one becomes what the next save compares with.
    juce::String load();

    // Stores text, merged with what other instances saved since the last load or save.
    // Fails, saying why, when the file doesn't hold the result.
    juce::Result save (const juce::String& text);

    // The largest settings file read (and so written). A favourite takes one line of a
    // folder and a preset name, some 130 bytes as written, so this holds tens of thousands
    // of them, more than there are presets, and still reads at once on a plug-in scan.
    static constexpr juce::int64 maxFileSize = 4 * 1024 * 1024;

    // How long a save waits for another process's save.
    static constexpr std::chrono::milliseconds maxLockWait { 2000 };

    // The file the lock across processes is held on, beside the settings file.
    static constexpr const char* lockFileName = "Tindrel2.settings.lock";

private:
    const juce::int64 sizeLimit;
    const std::chrono::milliseconds lockWait;
    const LockCall lockCall;
    juce::File file, lockFile;

    // Guarded by the lock of this process's instances: the favourites lines that this
    // instance's own were last merged with (as it last read or wrote them), and its lines
    // that a save didn't write.
    juce::StringArray base;
    std::optional<juce::StringArray> unsaved;
};
