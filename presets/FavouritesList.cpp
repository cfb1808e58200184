#include "presets/FavouritesList.h"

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

    // Built in a stream: a juce::String grows by exact reallocations, so appending one
    // character at a time would take time in the square of the name's length.
    void writeEscaped (juce::MemoryOutputStream& out, const juce::String& name)
    {
        for (auto c : name)
        {
            if (isEscaped (c))
                out << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
            else
                out.appendUTF8Char (c);
        }
    }

    // None for a "%" that isn't followed by two hex digits naming an escaped character.
    std::optional<juce::String> unescaped (juce::String::CharPointerType text, juce::String::CharPointerType end)
    {
        juce::MemoryOutputStream name;

        while (text != end)
        {
            const auto c = text.getAndAdvance();

            if (c != '%')
            {
                name.appendUTF8Char (c);
                continue;
            }

            // Two more characters first: the line may end right after the "%".
            if (text == end || text + 1 == end)
                return std::nullopt;

            const auto high = juce::CharacterFunctions::getHexDigitValue (text.getAndAdvance());
            const auto low = juce::CharacterFunctions::getHexDigitValue (text.getAndAdvance());

            if (high < 0 || low < 0 || ! isEscaped ((juce::juce_wchar) (high * 16 + low)))
                return std::nullopt;

            name.appendUTF8Char ((juce::juce_wchar) (high * 16 + low));
        }

        return name.toUTF8();
    }
}

juce::String FavouritesList::lineFor (const juce::String& folderName, const juce::String& presetName)
{
    if (folderName.isNotEmpty() && isPlain (folderName) && isPlain (presetName))
        return folderName + "/" + presetName;

    juce::MemoryOutputStream line;
    line << "/";
    writeEscaped (line, folderName);
    line << "/";
    writeEscaped (line, presetName);
    return line.toUTF8();
}

std::optional<FavouritesList::Entry> FavouritesList::entryOf (const juce::String& line)
{
    const auto escapedLine = line.startsWithChar ('/');
    auto start = line.getCharPointer();

    if (escapedLine)
        ++start;

    // Exactly one separator.
    const auto separator = juce::CharacterFunctions::find (start, (juce::juce_wchar) '/');

    if (separator.isEmpty() || juce::CharacterFunctions::find (separator + 1, (juce::juce_wchar) '/').isNotEmpty())
        return std::nullopt;

    const auto end = separator.findTerminatingNull();

    if (! escapedLine)
        return Entry { juce::String (start, separator), juce::String (separator + 1, end) };

    const auto folderName = unescaped (start, separator);
    const auto presetName = unescaped (separator + 1, end);

    if (! folderName.has_value() || ! presetName.has_value())
        return std::nullopt;

    return Entry { *folderName, *presetName };
}

juce::StringArray FavouritesList::linesOf (const juce::String& text)
{
    juce::StringArray lines;

    for (auto start = text.getCharPointer(); ! start.isEmpty();)
    {
        auto end = juce::CharacterFunctions::find (start, (juce::juce_wchar) '\n');

        if (end.isEmpty())
            end = start.findTerminatingNull();

        if (end != start)
            lines.add (juce::String (start, end));

        start = end.isEmpty() ? end : end + 1;
    }

    return lines;
}

juce::String FavouritesList::textOf (const juce::StringArray& lines)
{
    juce::MemoryOutputStream text;

    for (const auto& line : lines)
        text << line << "\n";

    return text.toUTF8();
}

std::vector<FavouritesList::Entry> FavouritesList::read (const juce::String& text)
{
    std::vector<Entry> entries;

    for (const auto& line : linesOf (text))
        if (auto entry = entryOf (line))
            entries.push_back (std::move (*entry));

    return entries;
}
