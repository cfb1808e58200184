#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The favourites text: one line per favourite preset, naming the preset's owner folder and
// the preset, "<folder>/<preset>" (for example "USER/MY PAD").
//
// Names come from the file system (and a pack's from its information), so they may hold
// anything but a NUL. A pair that such a plain line can't carry exactly (a "/" or double
// quote in a name, a line end or another control character, an empty folder name) is
// written as "/<folder>/<preset>" with "%", "/", the double quote and control characters
// percent-escaped. No plain line begins with "/", since a folder's name is never empty, and
// versions that only know plain lines ignore such a line: it splits into three parts.
namespace FavouritesList
{
    using Entry = std::pair<juce::String, juce::String>;    // folder name, preset name

    // The line of one favourite, without its line end.
    juce::String lineFor (const juce::String& folderName, const juce::String& presetName);

    // The favourites a text names, in its order; lines that name none are skipped.
    std::vector<Entry> read (const juce::String& text);
}
