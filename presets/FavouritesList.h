#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// The favourites text: one line per favourite preset, naming the preset's owner folder and
// the preset, "<folder>/<preset>" (for example "USER/MY PAD").
//
// Names come from the file system (and a pack's from its information), so they may hold
// anything but a NUL. A pair that such a plain line can't carry exactly (a "/" or double
// quote in a name, a line end or another control character, an empty folder name) is
// written as "/<folder>/<preset>" with "%", "/", the double quote and control characters
// percent-escaped, and a character that is no Unicode scalar value (a surrogate, or past
// U+10FFFF, which JUCE reads from a file name that isn't UTF-8) as its bytes, each escaped.
// No plain line begins with "/", since a folder's name is never empty, and versions that
// only know plain lines ignore such a line: it splits into three parts.
//
// Everything here takes time in proportion to the text: a list may hold tens of thousands
// of lines, and a line any length.
namespace FavouritesList
{
    using Entry = std::pair<juce::String, juce::String>;    // folder name, preset name

    struct EntryHash
    {
        size_t operator() (const Entry& entry) const noexcept
        {
            return entry.first.hash() * 31u + entry.second.hash();
        }
    };

    // The line of one favourite, without its line end.
    juce::String lineFor (const juce::String& folderName, const juce::String& presetName);

    // The favourite a line names; none for a line this version can't read (one a later
    // version may write).
    std::optional<Entry> entryOf (const juce::String& line);

    // The text's lines, empty ones left out, each exactly as it is.
    juce::StringArray linesOf (const juce::String& text);

    // The text of those lines, each ended by a line end.
    juce::String textOf (const juce::StringArray& lines);

    // The favourites a text names, in its order; lines that name none are skipped.
    std::vector<Entry> read (const juce::String& text);
}
