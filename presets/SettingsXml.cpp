#include "presets/SettingsXml.h"

#include "presets/Utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

namespace
{
    // JUCE's PropertiesFile names.
    constexpr std::string_view settingsTag = "PROPERTIES", valueTag = "VALUE";
    constexpr const char* nameAttribute = "name";
    constexpr const char* valueAttribute = "val";

    constexpr auto none = std::string_view::npos;

    bool isSpace (char c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n';
    }

    // The characters of tag and attribute names. Any byte of a multi-byte character counts,
    // so that no name depends on the C library's idea of a letter, which follows the locale.
    bool isNameByte (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.' || (unsigned char) c >= 0x80;
    }

    // Letters compared without regard to case, in ASCII only.
    bool equalsAsciiIgnoringCase (std::string_view a, std::string_view b)
    {
        const auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? (char) (c - 'A' + 'a') : c; };

        if (a.size() != b.size())
            return false;

        for (size_t i = 0; i < a.size(); ++i)
            if (lower (a[i]) != lower (b[i]))
                return false;

        return true;
    }

    void appendUTF8 (std::string& text, juce::juce_wchar c)
    {
        char encoded[8] {};
        juce::CharPointer_UTF8 end (encoded);
        end.write (c);
        text.append (encoded, (size_t) (end.getAddress() - encoded));
    }

    struct Span
    {
        size_t begin = 0, end = 0;
    };

    // What one pass over the bytes found.
    struct Layout
    {
        size_t rootClose = 0;
        bool rootIsEmpty = false;

        bool hasEntry = false;
        Span entry, entryAttributes, entryName, entryValue, entryContent;
        bool entryHasName = false, entryHasValue = false;
    };

    // A single pass over the bytes, never going back: each step either moves forward or
    // fails. Elements are followed with a stack of their names, not by recursion.
    class Scanner
    {
    public:
        explicit Scanner (std::string_view bytes) : text (bytes) {}

        std::optional<Layout> document (const juce::String& key)
        {
            if (startsWith ("\xef\xbb\xbf"))
                pos += 3;

            // JUCE's parser takes comments before the declaration too.
            if (! skipMisc())
                return std::nullopt;

            if (startsWith ("<?xml") && pos + 5 < text.size() && (isSpace (text[pos + 5]) || text[pos + 5] == '?'))
                if (! declaration())
                    return std::nullopt;

            if (! skipMisc() || ! consume ('<') || name() != settingsTag)
                return std::nullopt;

            Layout layout;
            bool empty = false;

            if (! attributes (empty, nullptr))
                return std::nullopt;

            if (empty)
            {
                layout.rootIsEmpty = true;
                layout.rootClose = pos - 2;
            }
            else if (! settings (key, layout))
            {
                return std::nullopt;
            }

            if (! skipMisc() || pos != text.size())
                return std::nullopt;

            return layout;
        }

        // The text of a quoted attribute value, its escapes undone. The value was read once
        // already, so its escapes are known to be good.
        static juce::String valueOf (std::string_view bytes, Span quoted)
        {
            Scanner scanner (bytes);
            std::string value;
            value.reserve (quoted.end - quoted.begin);
            scanner.pos = quoted.begin + 1;
            const auto end = quoted.end - 1;

            // Looked for within the value only: settings hold many entries, each read here.
            const auto inValue = bytes.substr (0, end);

            while (scanner.pos < end)
            {
                const auto next = std::min (inValue.find ('&', scanner.pos), end);
                value.append (bytes.substr (scanner.pos, next - scanner.pos));
                scanner.pos = next;

                if (next < end)
                    scanner.reference (&value);
            }

            return juce::String::fromUTF8 (value.data(), (int) value.size());
        }

        // Whether a piece holds nothing but white space and comments.
        static bool isBlank (std::string_view bytes, Span piece)
        {
            Scanner scanner (bytes.substr (0, piece.end));
            scanner.pos = piece.begin;
            return scanner.skipMisc() && scanner.pos == piece.end;
        }

    private:
        bool startsWith (std::string_view prefix) const
        {
            return text.compare (pos, prefix.size(), prefix) == 0;
        }

        bool consume (char c)
        {
            if (pos >= text.size() || text[pos] != c)
                return false;

            ++pos;
            return true;
        }

        bool skipSpace()
        {
            const auto start = pos;

            while (pos < text.size() && isSpace (text[pos]))
                ++pos;

            return pos != start;
        }

        bool comment()
        {
            const auto end = text.find ("-->", pos + 4);

            if (end == none)
                return false;

            pos = end + 3;
            return true;
        }

        // White space and comments; false for a comment cut short.
        bool skipMisc()
        {
            for (;;)
            {
                skipSpace();

                if (! startsWith ("<!--"))
                    return true;

                if (! comment())
                    return false;
            }
        }

        bool equalsSign()
        {
            skipSpace();
            const auto found = consume ('=');
            skipSpace();
            return found;
        }

        // The end of a tag that was opened with that name: "</name>", white space allowed
        // before the ">".
        bool endTag (std::string_view tag)
        {
            pos += 2;

            if (name() != tag)
                return false;

            skipSpace();
            return consume ('>');
        }

        std::string_view name()
        {
            const auto start = pos;

            while (pos < text.size() && isNameByte (text[pos]))
                ++pos;

            return text.substr (start, pos - start);
        }

        // One of the escapes XML defines; with decoded, what it stands for goes there.
        bool reference (std::string* decoded)
        {
            static constexpr std::pair<std::string_view, char> named[] {
                { "&amp;", '&' }, { "&lt;", '<' }, { "&gt;", '>' }, { "&quot;", '"' }, { "&apos;", '\'' } };

            for (const auto& [escape, character] : named)
            {
                if (startsWith (escape))
                {
                    pos += escape.size();

                    if (decoded != nullptr)
                        decoded->push_back (character);

                    return true;
                }
            }

            if (! startsWith ("&#"))
                return false;

            pos += 2;
            const bool hex = consume ('x');
            const auto digitAt = [this, hex] (size_t i)
            {
                if (i >= text.size())
                    return -1;

                const auto c = text[i];
                return hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c)
                           : (c >= '0' && c <= '9' ? c - '0' : -1);
            };

            // Eight digits at most, as JUCE reads them; more never name a character.
            juce::uint32 code = 0;
            const auto first = pos;

            for (int digit; (digit = digitAt (pos)) >= 0 && pos - first < 8; ++pos)
                code = code * (hex ? 16u : 10u) + (juce::uint32) digit;

            // Surrogates are no characters: JUCE would write them as bytes that are no UTF-8.
            if (pos == first || ! consume (';') || code == 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
                return false;

            if (decoded != nullptr)
                appendUTF8 (*decoded, (juce::juce_wchar) code);

            return true;
        }

        bool quotedValue (Span& quoted)
        {
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return false;

            const auto ends = text[pos] == '"' ? std::string_view ("\"<&") : std::string_view ("'<&");
            quoted.begin = pos++;

            for (;;)
            {
                pos = text.find_first_of (ends, pos);

                if (pos == none || text[pos] == '<')
                    return false;

                if (text[pos] == ends[0])
                {
                    quoted.end = ++pos;
                    return true;
                }

                if (! reference (nullptr))
                    return false;
            }
        }

        // The rest of a start tag, after its name. A settings entry's "name" and "val" go into
        // entry, and refuse the tag when given twice.
        bool attributes (bool& empty, Layout* entry)
        {
            for (;;)
            {
                const auto spaced = skipSpace();

                if (startsWith ("/>") || startsWith (">"))
                {
                    empty = text[pos] == '/';
                    pos += empty ? 2 : 1;
                    return true;
                }

                const auto attribute = name();
                Span quoted;

                if (! spaced || attribute.empty() || ! equalsSign() || ! quotedValue (quoted))
                    return false;

                if (entry == nullptr)
                    continue;

                entry->entryAttributes.end = quoted.end;

                if (attribute == nameAttribute)
                {
                    if (std::exchange (entry->entryHasName, true))
                        return false;

                    entry->entryName = quoted;
                }
                else if (attribute == valueAttribute)
                {
                    if (std::exchange (entry->entryHasValue, true))
                        return false;

                    entry->entryValue = quoted;
                }
            }
        }

        bool declaration()
        {
            pos += 5;

            for (;;)
            {
                const auto spaced = skipSpace();

                if (startsWith ("?>"))
                {
                    pos += 2;
                    return true;
                }

                const auto attribute = name();
                Span quoted;

                if (! spaced || ! equalsSign() || ! quotedValue (quoted))
                    return false;

                const auto setting = text.substr (quoted.begin + 1, quoted.end - quoted.begin - 2);

                if (attribute == "encoding" ? ! equalsAsciiIgnoringCase (setting, "UTF-8")
                                            : attribute != "version" && attribute != "standalone")
                    return false;
            }
        }

        // Text, escapes and comments, up to the next tag.
        bool characterData()
        {
            for (;;)
            {
                pos = text.find_first_of ("<&", pos);

                if (pos == none)
                    return false;

                if (text[pos] == '&')
                {
                    if (! reference (nullptr))
                        return false;
                }
                else if (startsWith ("<!--"))
                {
                    if (! comment())
                        return false;
                }
                else
                {
                    return true;
                }
            }
        }

        bool startsStartTag() const
        {
            return pos + 1 < text.size() && text[pos] == '<' && isNameByte (text[pos + 1]);
        }

        // The content of an element whose start tag was just read, at that depth, and its
        // end tag; closeStart is where that begins.
        bool content (std::string_view tag, int depth, size_t& closeStart)
        {
            std::vector<std::string_view> open { tag };

            for (;;)
            {
                if (! characterData())
                    return false;

                if (startsWith ("</"))
                {
                    const auto start = pos;

                    if (! endTag (open.back()))
                        return false;

                    open.pop_back();

                    if (open.empty())
                    {
                        closeStart = start;
                        return true;
                    }
                }
                else if (startsStartTag())
                {
                    ++pos;
                    const auto child = name();
                    bool empty = false;

                    if (! attributes (empty, nullptr))
                        return false;

                    if (! empty)
                    {
                        if (depth + (int) open.size() > SettingsXml::maxNesting)
                            return false;

                        open.push_back (child);
                    }
                }
                else
                {
                    // CDATA, a DOCTYPE, a processing instruction or a stray "<".
                    return false;
                }
            }
        }

        // The settings element's content, its entries looked at one by one.
        bool settings (const juce::String& key, Layout& layout)
        {
            for (;;)
            {
                if (! characterData())
                    return false;

                if (startsWith ("</"))
                {
                    layout.rootClose = pos;
                    return endTag (settingsTag);
                }

                if (! startsStartTag())
                    return false;

                const auto start = pos++;
                const auto tag = name();
                Layout element;
                element.entryAttributes.begin = element.entryAttributes.end = pos;
                bool empty = false;

                if (! attributes (empty, tag == valueTag ? &element : nullptr))
                    return false;

                element.entryContent.begin = element.entryContent.end = pos;

                if (! empty && ! content (tag, 2, element.entryContent.end))
                    return false;

                if (tag == valueTag && element.entryHasName && valueOf (text, element.entryName) == key)
                {
                    layout.hasEntry = true;
                    layout.entry = { start, pos };
                    layout.entryAttributes = element.entryAttributes;
                    layout.entryHasValue = element.entryHasValue;
                    layout.entryValue = element.entryValue;
                    layout.entryContent = element.entryContent;
                }
            }
        }

        const std::string_view text;
        size_t pos = 0;
    };

    // An element as XmlElement::writeTo writes it on one line.
    std::string singleLine (const juce::XmlElement& element)
    {
        juce::MemoryOutputStream out;
        element.writeTo (out, juce::XmlElement::TextFormat().singleLine().withoutHeader());
        return out.toString().toStdString();
    }

    juce::XmlElement entryElement (const juce::String& key, const juce::String& value)
    {
        juce::XmlElement entry ((juce::String (valueTag.data(), valueTag.size())));
        entry.setAttribute (nameAttribute, key);
        entry.setAttribute (valueAttribute, value);
        return entry;
    }
}

std::optional<SettingsXml> SettingsXml::read (const juce::MemoryBlock& data, const juce::String& key)
{
    const std::string_view bytes (static_cast<const char*> (data.getData()), data.getSize());

    // A NUL ends JUCE's strings early.
    if (bytes.size() > (size_t) std::numeric_limits<int>::max() || bytes.find ('\0') != none
        || ! Utf8::isValid (bytes.data(), bytes.size()))
        return std::nullopt;

    const auto layout = Scanner (bytes).document (key);

    if (! layout.has_value())
        return std::nullopt;

    SettingsXml settings;
    settings.bytes = std::string (bytes);
    settings.key = key;
    settings.rootClose = layout->rootClose;
    settings.rootIsEmpty = layout->rootIsEmpty;
    settings.hasEntry = layout->hasEntry;
    settings.entry = { layout->entry.begin, layout->entry.end };
    settings.entryAttributes = { layout->entryAttributes.begin, layout->entryAttributes.end };
    settings.entryValue = { layout->entryValue.begin, layout->entryValue.end };
    settings.entryHasValue = layout->entryHasValue;

    if (! layout->hasEntry)
        return settings;

    // PropertiesFile reads a value kept as an element (a text, or an element, inside the
    // entry) before the attribute, and gives that element as one line. Only such a short
    // piece, with nothing in it that reads other files or expands, reaches JUCE's parser.
    const auto content = layout->entryContent;

    if (! Scanner::isBlank (bytes, content))
    {
        if (content.end - content.begin > maxElementValueSize)
            return std::nullopt;

        const auto inner = juce::String::fromUTF8 (bytes.data() + content.begin, (int) (content.end - content.begin));

        if (const auto element = juce::parseXML ("<VALUE>" + inner + "</VALUE>"))
        {
            if (const auto* first = element->getFirstChildElement())
            {
                settings.value = first->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
                return settings;
            }
        }
    }

    if (layout->entryHasValue)
        settings.value = Scanner::valueOf (bytes, layout->entryValue);

    return settings;
}

juce::MemoryBlock SettingsXml::create (const juce::String& key, const juce::String& value)
{
    juce::XmlElement settings ((juce::String (settingsTag.data(), settingsTag.size())));
    settings.addChildElement (new juce::XmlElement (entryElement (key, value)));

    juce::MemoryOutputStream out;
    settings.writeTo (out, {});
    return out.getMemoryBlock();
}

juce::MemoryBlock SettingsXml::withValue (const juce::String& newValue) const
{
    // Lines end as they end in the file; XmlElement::writeTo ends them with "\r\n".
    const auto firstLineEnd = bytes.find ('\n');
    const std::string newLine = firstLineEnd != none && (firstLineEnd == 0 || bytes[firstLineEnd - 1] != '\r') ? "\n" : "\r\n";

    // JUCE escapes the value: written as <VALUE name="..." val="..."/>, the attribute is what
    // follows the name's.
    const auto element = singleLine (entryElement (key, newValue));
    const auto withName = singleLine (entryElement (key, {})).size() - std::strlen (" val=\"\"/>");
    const auto attribute = element.substr (withName, element.size() - withName - 2);

    std::string edited;
    edited.reserve (bytes.size() + element.size() + 32);

    if (hasEntry)
    {
        // The entry's other attributes stay as they are; whatever it held goes, so that it
        // closes at once.
        if (entryHasValue)
        {
            edited.append (bytes, 0, entryValue.begin);
            edited.append (attribute.substr (attribute.find ('"')));
            edited.append (bytes, entryValue.end, entryAttributes.end - entryValue.end);
        }
        else
        {
            edited.append (bytes, 0, entryAttributes.end);
            edited.append (attribute);
        }

        edited.append ("/>");
        edited.append (bytes, entry.end);
    }
    else if (rootIsEmpty)
    {
        edited.append (bytes, 0, rootClose);
        edited.append (">" + newLine + "  " + element + newLine + "</" + std::string (settingsTag) + ">");
        edited.append (bytes, rootClose + 2);
    }
    else
    {
        edited.append (bytes, 0, rootClose);

        if (rootClose == 0 || bytes[rootClose - 1] != '\n')
            edited.append (newLine);

        edited.append ("  " + element + newLine);
        edited.append (bytes, rootClose);
    }

    return { edited.data(), edited.size() };
}
