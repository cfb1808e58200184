#include "presets/FavouritesList.h"

#include <optional>

namespace
{
    // What a plain line can't carry: earlier versions split on line ends, "/" and quotes.
    bool needsEscaping (juce::juce_wchar c)
    {
        return c < 0x20 || c == 0x7f || c == '/' || c == '"';
    }

    bool isEscaped (juce::juce_wchar c)
    {
        return needsEscaping (c) || c == '%';
    }

    // A "%" stays plain: plain lines are never unescaped, and earlier versions read them.
    bool isPlain (const juce::String& name)
    {
        for (auto c : name)
            if (needsEscaping (c))
                return false;

        return true;
    }

    juce::String escaped (const juce::String& name)
    {
        juce::String text;

        for (auto c : name)
        {
            if (isEscaped (c))
                text << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
            else
                text << juce::String::charToString (c);
        }

        return text;
    }

    // None for a "%" that isn't followed by two hex digits naming an escaped character.
    std::optional<juce::String> unescaped (const juce::String& text)
    {
        juce::String name;

        for (int i = 0; i < text.length(); ++i)
        {
            const auto c = text[i];

            if (c != '%')
            {
                name << juce::String::charToString (c);
                continue;
            }

            const auto high = juce::CharacterFunctions::getHexDigitValue (text[i + 1]);
            const auto low = juce::CharacterFunctions::getHexDigitValue (text[i + 2]);

            if (high < 0 || low < 0 || ! isEscaped ((juce::juce_wchar) (high * 16 + low)))
                return std::nullopt;

            name << juce::String::charToString ((juce::juce_wchar) (high * 16 + low));
            i += 2;
        }

        return name;
    }
}

juce::String FavouritesList::lineFor (const juce::String& folderName, const juce::String& presetName)
{
    if (folderName.isNotEmpty() && isPlain (folderName) && isPlain (presetName))
        return folderName + "/" + presetName;

    return "/" + escaped (folderName) + "/" + escaped (presetName);
}

std::vector<FavouritesList::Entry> FavouritesList::read (const juce::String& text)
{
    std::vector<Entry> entries;
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});

    for (const auto& line : lines)
    {
        const auto escapedLine = line.startsWithChar ('/');
        const auto body = escapedLine ? line.substring (1) : line;
        const auto separator = body.indexOfChar ('/');

        // Exactly one separator.
        if (separator < 0 || body.indexOfChar (separator + 1, '/') >= 0)
            continue;

        const auto folder = body.substring (0, separator), preset = body.substring (separator + 1);

        if (! escapedLine)
        {
            entries.emplace_back (folder, preset);
            continue;
        }

        const auto folderName = unescaped (folder);
        const auto presetName = unescaped (preset);

        if (folderName.has_value() && presetName.has_value())
            entries.emplace_back (*folderName, *presetName);
    }

    return entries;
}
