#include "presets/FavouritesStore.h"

#include "presets/PresetParser.h"
#include "presets/RegularFile.h"

#include <climits>
#include <cstdlib>
#include <mutex>

namespace
{
    constexpr const char* favouritesKey = "Favourites";

    // JUCE's PropertiesFile names, so that it and this store read each other's files.
    constexpr const char* settingsTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    // Settings nest two levels, or a few more for a value kept as XML.
    constexpr int maxNesting = 32;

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

    // What the settings path holds.
    struct Settings
    {
        // The settings read; none when there are none.
        std::unique_ptr<juce::XmlElement> document;

        // Whether the path may be written: nothing is there, an empty file or settings.
        // Anything else may be someone else's and is left as it is.
        bool writable = false;
    };

    Settings readSettings (const juce::File& file)
    {
        // A link to nothing is kept: writing would create a file wherever it points.
        if (! file.exists() && ! file.isSymbolicLink())
            return { nullptr, true };

        const auto data = readRegularFile (file, FavouritesStore::maxFileSize);

        if (! data.has_value())
            return {};

        if (data->getSize() == 0)
            return { nullptr, true };

        const auto text = juce::String::createStringFromData (data->getData(), (int) data->getSize());

        // Neither PropertiesFile nor this store writes a DOCTYPE. JUCE expands the entities
        // that one declares without limit, and a recursive one overflows the stack.
        if (text.contains ("<!DOCTYPE") || ! isNestedWithin (text, maxNesting))
            return {};

        auto document = juce::XmlDocument (text).getDocumentElement();

        if (document == nullptr || ! document->hasTagName (settingsTag))
            return {};

        return { std::move (document), true };
    }

    // The favourites entry, the last one as PropertiesFile reads it; none without one.
    juce::XmlElement* favouritesEntry (const Settings& settings)
    {
        juce::XmlElement* found = nullptr;

        if (settings.document != nullptr)
            for (auto* entry : settings.document->getChildWithTagNameIterator (valueTag))
                if (entry->getStringAttribute (nameAttribute) == favouritesKey)
                    found = entry;

        return found;
    }

    juce::String favouritesIn (const Settings& settings)
    {
        const auto* entry = favouritesEntry (settings);

        if (entry == nullptr)
            return {};

        // PropertiesFile keeps a value that parses as XML as an element.
        if (const auto* element = entry->getFirstChildElement())
            return element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

        return entry->getStringAttribute (valueAttribute);
    }

    // Sets the favourites, the rest of the settings as they were. The text always goes
    // into the attribute (where PropertiesFile reads it too): as an element it would come
    // back reformatted.
    void setFavourites (Settings& settings, const juce::String& text)
    {
        auto* entry = favouritesEntry (settings);

        if (settings.document == nullptr)
            settings.document = std::make_unique<juce::XmlElement> (settingsTag);

        if (entry == nullptr)
        {
            entry = settings.document->createNewChildElement (valueTag);
            entry->setAttribute (nameAttribute, favouritesKey);
        }

        entry->deleteAllChildElements();
        entry->setAttribute (valueAttribute, text);
    }

    // XmlElement::writeTo writes a temporary file beside the target and renames it over
    // the target once it is whole, so a failed write leaves the old file. A link is
    // followed: the file it names is replaced and the link stays.
    bool writeSettings (const juce::File& file, const juce::XmlElement& document)
    {
        auto target = file;

        if (file.isSymbolicLink())
        {
            char resolved[PATH_MAX];

            if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
                return false;

            target = juce::File (juce::String::fromUTF8 (resolved));
        }

        // Only a regular file is replaced: renaming over a FIFO or device would replace it.
        if (target.exists() ? ! isRegularFile (target) : ! target.getParentDirectory().createDirectory())
            return false;

        return document.writeTo (target, {});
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
        base = text;

    return text;
}

void FavouritesStore::save (const juce::String& text)
{
    if (file == juce::File())
        return;

    const std::lock_guard<std::mutex> instances (instancesLock());

    if (text == base)
        return;

    // Read, merge and write as one step for every process.
    const juce::InterProcessLock::ScopedLockType acrossProcesses (processLock);

    if (acrossProcesses.isLocked())
    {
        auto settings = readSettings (file);
        const auto stored = favouritesIn (settings);
        const auto merged = merge (base, text, stored);

        if (merged != stored && settings.writable)
        {
            setFavourites (settings, merged);
            writeSettings (file, *settings.document);
        }
    }

    base = text;
}
