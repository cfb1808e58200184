#include "presets/FavouritesList.h"

#include "core/TextSteps.h"

#include <cstring>

namespace
{
    // JUCE decodes each byte of a name that is no UTF-8 as a character of its own, one of
    // U+DC80..U+DCFF, which the settings file can't carry as it is.
    bool isNoScalarValue (juce::juce_wchar c)
    {
        return ! textSteps::isScalarValue (c);
    }

    // What a plain line can't carry: earlier versions split on line ends, "/" and quotes.
    bool needsEscaping (juce::juce_wchar c)
    {
        return c < 0x20 || c == 0x7f || c == '/' || c == '"' || isNoScalarValue (c);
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

    void writeByteEscape (juce::MemoryOutputStream& out, juce::uint8 byte)
    {
        out << "%" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2).toUpperCase();
    }

    // Built in a stream: a juce::String grows by exact reallocations, so appending one
    // character at a time would take time in the square of the name's length. A character
    // that is no scalar value goes as the bytes JUCE holds it in (a byte that is no UTF-8 as
    // itself), each escaped.
    void writeEscaped (juce::MemoryOutputStream& out, const juce::String& name)
    {
        for (auto c : name)
        {
            if (isNoScalarValue (c))
            {
                std::string bytes;
                textSteps::append (bytes, c);

                for (const auto byte : bytes)
                    writeByteEscape (out, (juce::uint8) byte);
            }
            else if (isEscaped (c))
            {
                writeByteEscape (out, (juce::uint8) c);
            }
            else
            {
                out.appendUTF8Char (c);
            }
        }
    }

    // The byte of a "%" and two hex digits at text; none without one there.
    std::optional<juce::uint8> byteEscape (juce::String::CharPointerType& text, juce::String::CharPointerType end)
    {
        // Three characters at most: the line may end anywhere.
        if (text == end || *text != '%' || text + 1 == end || text + 2 == end)
            return std::nullopt;

        ++text;
        const auto high = juce::CharacterFunctions::getHexDigitValue (text.getAndAdvance());
        const auto low = juce::CharacterFunctions::getHexDigitValue (text.getAndAdvance());

        if (high < 0 || low < 0)
            return std::nullopt;

        return (juce::uint8) (high * 16 + low);
    }

    // None for an escape that writeEscaped never writes.
    std::optional<juce::String> unescaped (juce::String::CharPointerType text, juce::String::CharPointerType end)
    {
        const auto start = text;
        juce::MemoryOutputStream name;

        while (text != end)
        {
            if (*text != '%')
            {
                name.appendUTF8Char (text.getAndAdvance());
                continue;
            }

            const auto byte = byteEscape (text, end);

            if (! byte.has_value())
                return std::nullopt;

            name.writeByte ((char) *byte);
        }

        // Not through String::fromUTF8, which asserts on bytes that are no UTF-8: a name's
        // bytes are kept as they are.
        const auto* bytes = static_cast<const char*> (name.getData());
        const auto result = name.getDataSize() == 0 ? juce::String()
                                                     : juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + name.getDataSize()));

        // Exactly as writeEscaped writes it: a character is escaped only when it must be, and
        // bytes that make one are never escaped one by one.
        juce::MemoryOutputStream again;
        writeEscaped (again, result);
        const auto escapedSize = (size_t) (end.getAddress() - start.getAddress());

        if (again.getDataSize() != escapedSize || std::memcmp (again.getData(), start.getAddress(), escapedSize) != 0)
            return std::nullopt;

        return result;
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
