#include "presets/FavouritesStore.h"

#include "presets/FavouritesList.h"
#include "presets/RegularFile.h"
#include "presets/SettingsXml.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace
{
    constexpr const char* favouritesKey = "Favourites";

    // Instances in one process all hold the inter-process lock at once (the lock is per
    // process), so they also take this one.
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

    Settings readSettings (const juce::File& file)
    {
        // A link to nothing is kept: writing would create a file wherever it points.
        if (! file.exists() && ! file.isSymbolicLink())
            return { std::nullopt, true };

        const auto data = readRegularFile (file, FavouritesStore::maxFileSize);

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

    // Whether an existing file may be replaced: the caller may write it, and it isn't
    // read-only for everyone (access() lets root write anything).
    bool mayReplace (const juce::File& file, const struct stat& info)
    {
        return (info.st_mode & 0222) != 0 && ::access (file.getFullPathName().toRawUTF8(), W_OK) == 0;
    }

    // Writes a temporary file beside the target and renames it over the target once it is
    // whole, so a failed write leaves the old file; the new file keeps the old one's
    // permissions. A link is followed: the file it names is replaced and the link stays.
    bool writeSettings (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        auto target = file;

        if (file.isSymbolicLink())
        {
            char resolved[PATH_MAX];

            if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
                return false;

            target = juce::File (juce::String::fromUTF8 (resolved));
        }

        struct stat existing {};
        const auto exists = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0;

        // Only a regular file is replaced: renaming over a FIFO or device would replace it.
        if (exists ? ! S_ISREG (existing.st_mode) || ! mayReplace (target, existing)
                   : ! target.getParentDirectory().createDirectory())
            return false;

        juce::TemporaryFile temporary (target);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        if (exists && ::chmod (temporary.getFile().getFullPathName().toRawUTF8(), existing.st_mode & 07777) != 0)
            return false;

        return temporary.overwriteTargetFileWithTemporary();
    }
}

FavouritesStore::FavouritesStore (const juce::File& settingsFolder)
{
    if (settingsFolder != juce::File())
        file = settingsFolder.getChildFile ("Tindrel2.settings");
}

juce::String FavouritesStore::load()
{
    if (file == juce::File())
        return {};

    const std::lock_guard<std::mutex> instances (instancesLock());
    const juce::InterProcessLock::ScopedLockType acrossProcesses (processLock);

    if (! acrossProcesses.isLocked())
        return {};

    const auto text = favouritesIn (readSettings (file));

    // An empty text sets no marks, so it isn't what the marks came from.
    if (text.isNotEmpty())
        base = FavouritesList::linesOf (text);

    return text;
}

void FavouritesStore::save (const juce::String& text)
{
    if (file == juce::File())
        return;

    const std::lock_guard<std::mutex> instances (instancesLock());
    auto ours = FavouritesList::linesOf (text);

    // The same favourites in another order are no change of this instance's.
    if (sameLines (ours, base))
        return;

    // Read, merge and write as one step for every process.
    const juce::InterProcessLock::ScopedLockType acrossProcesses (processLock);

    if (acrossProcesses.isLocked())
    {
        auto settings = readSettings (file);
        const auto stored = FavouritesList::linesOf (favouritesIn (settings));
        const auto merged = merge (base, ours, stored);

        if (settings.writable && ! sameLines (merged, stored))
        {
            const auto mergedText = FavouritesList::textOf (merged);
            writeSettings (file, settings.document.has_value() ? settings.document->withValue (mergedText)
                                                               : SettingsXml::create (favouritesKey, mergedText));
        }
    }

    base.swapWith (ours);
}
