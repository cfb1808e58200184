#include "presets/FavouritesStore.h"

#include "presets/FavouritesList.h"
#include "presets/LockAcrossProcesses.h"
#include "presets/RegularFile.h"
#include "presets/SettingsXml.h"
#include "presets/WholeFileWriter.h"

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace
{
    constexpr const char* favouritesKey = "Favourites";

    // Saves of the instances in one process take turns here before they take the lock
    // across processes; it also guards each store's own lines.
    std::mutex& instancesLock()
    {
        static std::mutex lock;
        return lock;
    }

    using Lines = juce::StringArray;

    std::unordered_set<juce::String> setOf (const Lines& lines)
    {
        return { lines.begin(), lines.end() };
    }

    // Whether two lists hold the same lines, as often each, in any order.
    bool sameLines (const Lines& a, const Lines& b)
    {
        if (a.size() != b.size())
            return false;

        if (a == b)
            return true;

        std::unordered_map<juce::String, int> counts;

        for (const auto& line : a)
            ++counts[line];

        for (const auto& line : b)
            if (--counts[line] < 0)
                return false;

        return true;
    }

    // Three-way merge of line sets: ours keeps what we didn't change; lines that only
    // another instance added stay; lines that only another instance removed go. Each line
    // is kept exactly as it is written.
    Lines merge (const Lines& baseLines, const Lines& mine, const Lines& theirs)
    {
        // What no other instance changed since (the usual case) needs no look-ups.
        if (theirs == baseLines)
            return mine;

        const auto base = setOf (baseLines), mineSet = setOf (mine), theirsSet = setOf (theirs);
        Lines merged;

        for (const auto& line : mine)
            if (base.count (line) == 0 || theirsSet.count (line) > 0)
                merged.add (line);

        for (const auto& line : theirs)
            if (base.count (line) == 0 && mineSet.count (line) == 0)
                merged.add (line);

        return merged;
    }

    // What the settings path holds.
    struct Settings
    {
        // The settings read; none when there are none.
        std::optional<SettingsXml> document;

        // Whether the path may be written: nothing is there, an empty file or settings.
        // Anything else may be someone else's and is left as it is.
        bool writable = false;
    };

    Settings readSettings (const juce::File& file, juce::int64 sizeLimit)
    {
        // A link to nothing is kept: writing would create a file wherever it points.
        if (! file.exists() && ! file.isSymbolicLink())
            return { std::nullopt, true };

        const auto data = readRegularFile (file, sizeLimit);

        if (! data.has_value())
            return {};

        if (data->getSize() == 0)
            return { std::nullopt, true };

        auto document = SettingsXml::read (*data, favouritesKey);

        if (! document.has_value())
            return {};

        return { std::move (document), true };
    }

    juce::String favouritesIn (const Settings& settings)
    {
        return settings.document.has_value() ? settings.document->getValue() : juce::String();
    }

    // Why a save didn't get the lock across processes, in a few words a user reads.
    juce::String reasonNotHeld (const LockAcrossProcesses& lock)
    {
        if (lock.hasTimedOut())
            return "another instance of the plug-in is saving them";

        if (lock.getLockError() != 0)
            return "the settings file can't be locked against other instances of the plug-in ("
                 + juce::String (std::strerror (lock.getLockError())) + ")";

        return "the settings folder can't be written";
    }

    // A failed save says why in a line a user reads, and the details go to the log.
    juce::Result notSaved (const juce::String& why, const juce::String& details)
    {
        const auto message = "The favourites could not be saved: " + why + ".";
        juce::Logger::writeToLog (message + " (" + details + ")");
        return juce::Result::fail (message);
    }
}

FavouritesStore::FavouritesStore (const juce::File& settingsFolder)
    : FavouritesStore (settingsFolder, maxFileSize, maxLockWait)
{
}

FavouritesStore::FavouritesStore (const juce::File& settingsFolder, juce::int64 fileSizeLimit, std::chrono::milliseconds maxWait,
                                  LockCall lock)
    : sizeLimit (fileSizeLimit), lockWait (maxWait),
      lockCall (std::move (lock))
{
    if (settingsFolder != juce::File())
    {
        file = settingsFolder.getChildFile ("Tindrel2.settings");
        lockFile = settingsFolder.getChildFile (lockFileName);
    }
}

juce::String FavouritesStore::load()
{
    if (file == juce::File())
        return {};

    const std::lock_guard<std::mutex> instances (instancesLock());
    const auto text = favouritesIn (readSettings (file, sizeLimit));

    if (unsaved.has_value())
    {
        // What no save wrote yet stays in view, merged with what others stored since; from
        // now on it is a change against what is stored.
        const auto stored = FavouritesList::linesOf (text);
        auto view = merge (base, *unsaved, stored);

        if (view.isEmpty())
            return {};

        base = stored;
        unsaved = view;
        return FavouritesList::textOf (view);
    }

    // An empty text sets no marks, so it isn't what the marks came from.
    if (text.isNotEmpty())
        base = FavouritesList::linesOf (text);

    return text;
}

juce::Result FavouritesStore::save (const juce::String& text)
{
    if (file == juce::File())
        return juce::Result::ok();

    const std::lock_guard<std::mutex> instances (instancesLock());
    auto ours = FavouritesList::linesOf (text);

    // The same favourites in another order are no change of this instance's.
    if (sameLines (ours, base))
    {
        unsaved.reset();
        return juce::Result::ok();
    }

    // Until the file holds them, they are kept to be saved with the next change.
    unsaved = ours;

    if (! file.getParentDirectory().createDirectory())
        return notSaved ("the settings folder can't be made", file.getParentDirectory().getFullPathName());

    // Read, merge and write as one step for every process.
    const LockAcrossProcesses acrossProcesses (lockFile, lockWait, lockCall);

    if (! acrossProcesses.isHeld())
        return notSaved (reasonNotHeld (acrossProcesses), acrossProcesses.getFailure());

    auto settings = readSettings (file, sizeLimit);
    const auto stored = FavouritesList::linesOf (favouritesIn (settings));
    const auto merged = merge (base, ours, stored);

    if (! sameLines (merged, stored))
    {
        if (! settings.writable)
            return notSaved ("the settings file holds something else, which is kept", file.getFullPathName());

        const auto mergedText = FavouritesList::textOf (merged);
        const auto bytes = settings.document.has_value() ? settings.document->withValue (mergedText)
                                                         : SettingsXml::create (favouritesKey, mergedText);

        // Never more than is read back: the next load would show no favourites at all.
        if ((juce::int64) bytes.getSize() > sizeLimit)
            return notSaved ("there are more of them than the settings file holds",
                             juce::String (bytes.getSize()) + " bytes, of at most " + juce::String (sizeLimit));

        // Never what the store's own reader refuses: every instance would show no stars, and
        // every later save would leave the file as it is.
        if (const auto back = SettingsXml::read (bytes, favouritesKey); ! back.has_value() || back->getValue() != mergedText)
            return notSaved ("a favourite's name can't be written into the settings file", file.getFullPathName());

        WholeFileWriter writer (file);
        auto written = writer.open();

        if (written.wasOk())
            written = writer.write (bytes.getData(), bytes.getSize());

        if (written.wasOk())
            written = writer.commit();

        if (written.failed())
            return notSaved (writer.isInPlace() ? "the settings file is written, but may not outlast a power cut"
                                                : "the settings file could not be written",
                             written.getErrorMessage());
    }

    // The file holds what was merged.
    base.swapWith (ours);
    unsaved.reset();
    return juce::Result::ok();
}
