#include "presets/FavouritesStore.h"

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

    juce::StringArray linesOf (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addTokens (text, "\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    // Three-way merge of line sets: ours keeps what we didn't change; lines that only
    // another instance added stay; lines that only another instance removed go.
    juce::String merge (const juce::String& baseText, const juce::String& ours, const juce::String& stored)
    {
        const auto base = linesOf (baseText), mine = linesOf (ours), theirs = linesOf (stored);
        juce::String merged;

        for (const auto& line : mine)
            if (! base.contains (line) || theirs.contains (line))
                merged << line << "\n";

        for (const auto& line : theirs)
            if (! base.contains (line) && ! mine.contains (line))
                merged << line << "\n";

        return merged;
    }
}

FavouritesStore::FavouritesStore (const juce::File& settingsFolder)
{
    if (settingsFolder == juce::File())
        return;

    juce::PropertiesFile::Options options;
    options.applicationName = "VORNIX Tindrel 2";
    options.filenameSuffix = ".settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.processLock = &processLock;

    const std::lock_guard<std::mutex> instances (instancesLock());
    file = std::make_unique<juce::PropertiesFile> (settingsFolder.getChildFile ("Tindrel2.settings"), options);
}

juce::String FavouritesStore::load()
{
    if (file == nullptr)
        return {};

    const std::lock_guard<std::mutex> instances (instancesLock());
    file->reload();
    const auto text = file->getValue (favouritesKey);

    // An empty text sets no marks, so it isn't what the marks came from.
    if (text.isNotEmpty())
        base = text;

    return text;
}

void FavouritesStore::save (const juce::String& text)
{
    if (file == nullptr)
        return;

    const std::lock_guard<std::mutex> instances (instancesLock());

    if (text == base)
        return;

    // Read, merge and write as one step for every process.
    const juce::InterProcessLock::ScopedLockType acrossProcesses (processLock);
    file->reload();
    const auto stored = file->getValue (favouritesKey);
    const auto merged = merge (base, text, stored);

    if (merged != stored)
    {
        file->setValue (favouritesKey, merged);
        file->saveIfNeeded();
    }

    base = text;
}
