#include "presets/PresetParser.h"

#include "core/LocaleFreeText.h"
#include "core/Parameter.h"
#include "presets/Preset.h"
#include "presets/RegularFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace
{
    // The first child that is an element (text nodes are skipped).
    const juce::XmlElement* firstElement (const juce::XmlElement& parent)
    {
        for (auto* child : parent.getChildIterator())
            if (! child->isTextElement())
                return child;

        return nullptr;
    }

    bool hasChildNode (const juce::XmlElement& element)
    {
        return element.getNumChildElements() > 0;
    }

    // The text of an element's first child node (empty when it has none or it is no text).
    juce::String textOf (const juce::XmlElement& element)
    {
        const auto* child = element.getFirstChildElement();
        return child != nullptr && child->isTextElement() ? child->getText() : juce::String();
    }

    // Calls visit (key, element) for every child of a property list's dictionary (the root's
    // first child element), key being the text of the latest "key" element (a "key" element
    // comes with its own text), until visit returns false.
    template <typename Visit>
    void forEachDictionaryEntry (const juce::XmlElement* root, Visit&& visit)
    {
        const auto* dict = root != nullptr ? firstElement (*root) : nullptr;

        if (dict == nullptr)
            return;

        juce::String key;

        for (auto* element : dict->getChildIterator())
        {
            if (element->hasTagName ("key"))
                key = textOf (*element);

            if (! visit (key, *element))
                return;
        }
    }

    template <typename Visit>
    void forEachDictionaryEntry (juce::XmlDocument* document, Visit&& visit)
    {
        const auto root = document != nullptr ? document->getDocumentElement() : nullptr;
        forEachDictionaryEntry (root.get(), std::forward<Visit> (visit));
    }

    // The texts of an array's children that have a child node, in order.
    std::vector<juce::String> arrayTexts (const juce::XmlElement& array)
    {
        std::vector<juce::String> texts;

        for (auto* child : array.getChildIterator())
            if (hasChildNode (*child))
                texts.push_back (textOf (*child));

        return texts;
    }

    // A float with six significant digits, as printf's "%g" writes it (whatever the locale).
    juce::String formatReal (float value)
    {
        return localeFree::formatNumber (value, 6);
    }

    int toChoiceIndex (float value, size_t numChoices)
    {
        const auto last = (float) numChoices - 1.0f;
        return std::isfinite (value) ? (int) std::clamp (value, 0.0f, last) : 0;
    }

    // The value element of one parameter: choice and text-stored parameters by their text.
    std::unique_ptr<juce::XmlElement> makeValueElement (const Parameter* parameter, float value)
    {
        std::unique_ptr<juce::XmlElement> element;

        if (parameter != nullptr && ! parameter->choices.empty())
        {
            element = std::make_unique<juce::XmlElement> ("string");
            element->addTextElement (parameter->choices[(size_t) toChoiceIndex (value, parameter->choices.size())]);
        }
        else if (parameter != nullptr && parameter->hasFlag (ParameterFlags::storedAsText))
        {
            const auto whole = std::isfinite (value) ? (float) (int) std::clamp (value, parameter->min, parameter->max) : parameter->min;
            element = std::make_unique<juce::XmlElement> ("string");
            element->addTextElement (parameter->getText (whole));
        }
        else
        {
            element = std::make_unique<juce::XmlElement> ("real");
            element->addTextElement (formatReal (value));
        }

        return element;
    }

    // The value a text names for a parameter that stores text, as decimal text; no
    // change (empty) when a choice parameter has no such choice.
    juce::String valueForText (const Parameter& parameter, const juce::String& text)
    {
        const auto wanted = text.toStdString();

        if (! parameter.choices.empty())
        {
            const auto found = std::find (parameter.choices.begin(), parameter.choices.end(), wanted);
            return found != parameter.choices.end() ? juce::String (found - parameter.choices.begin()) : juce::String();
        }

        for (auto w = (int) parameter.min; (float) w <= parameter.max; ++w)
            if (parameter.getText ((float) w) == wanted)
                return juce::String (w);

        return "0";
    }

    // A number text as localeFree's reader takes it, written back exactly as JUCE then
    // reads it; empty for anything else, so a file can't hand "nan" or "inf" to the
    // parameters, nor "0x1p10", which JUCE would read as 0.
    juce::String numberText (const juce::String& text)
    {
        if (const auto number = localeFree::readNumber (text.toStdString()))
            return localeFree::formatExactly (*number);

        return {};
    }

    void setTreeValue (juce::ValueTree& state, const juce::String& id, const juce::String& value)
    {
        auto child = state.getChildWithProperty ("id", id);

        if (child.isValid())
            child.setProperty ("value", value, nullptr);
    }

    // The lines of a stream, read in chunks, without their line ends (LF or CR LF). Only the
    // first maxLength bytes of a line are kept: a preset's sample is one line of megabytes,
    // whose rest is read only if another line is asked for. Ends early once stopRequested
    // (when given) says so, which it is asked before every chunk.
    class LineReader
    {
    public:
        LineReader (juce::InputStream& source, size_t maxLineLength, std::function<bool()> stop = {})
            : stream (source), maxLength (maxLineLength), stopRequested (std::move (stop))
        {
        }

        // The next line, and whether it was longer than what was kept; false at the end.
        bool next (std::string& line, bool& cut)
        {
            line.clear();
            cut = false;

            // The rest of a line cut on the last call.
            while (skipping)
            {
                if (position == filled && ! fill())
                    return false;

                const auto* lineFeed = static_cast<const char*> (std::memchr (buffer + position, '\n', filled - position));
                skipping = lineFeed == nullptr;
                position = lineFeed != nullptr ? (size_t) (lineFeed - buffer) + 1 : filled;
            }

            for (bool readAny = false;; readAny = true)
            {
                if (position == filled && ! fill())
                    return readAny;

                const auto* begin = buffer + position;
                const auto* lineFeed = static_cast<const char*> (std::memchr (begin, '\n', filled - position));
                const auto length = (size_t) ((lineFeed != nullptr ? lineFeed : buffer + filled) - begin);
                const auto room = maxLength - line.size();

                if (length > room)
                {
                    line.append (begin, room);
                    position += room;
                    cut = skipping = true;
                    return true;
                }

                line.append (begin, length);
                position += length;

                if (lineFeed != nullptr)
                {
                    ++position;

                    if (! line.empty() && line.back() == '\r')
                        line.pop_back();

                    return true;
                }
            }
        }

    private:
        bool fill()
        {
            if (stopRequested && stopRequested())
                return false;

            filled = (size_t) juce::jmax (0, stream.read (buffer, (int) sizeof (buffer)));
            position = 0;
            return filled > 0;
        }

        juce::InputStream& stream;
        const size_t maxLength;
        const std::function<bool()> stopRequested;
        char buffer[4096];
        size_t position = 0, filled = 0;
        bool skipping = false;
    };

    std::string_view trimmed (std::string_view text)
    {
        const auto first = text.find_first_not_of (" \t");

        if (first == std::string_view::npos)
            return {};

        return text.substr (first, text.find_last_not_of (" \t") - first + 1);
    }

    bool startsWith (std::string_view text, std::string_view prefix) { return text.substr (0, prefix.size()) == prefix; }

    bool endsWith (std::string_view text, std::string_view suffix)
    {
        return text.size() >= suffix.size() && text.substr (text.size() - suffix.size()) == suffix;
    }

    // "<name ...>" alone: an element's start tag that isn't also its end.
    bool isStartTag (std::string_view line)
    {
        return line.size() >= 3 && line[0] == '<' && (localeFree::isAsciiLetter (line[1]) || line[1] == '_')
            && line.find ('>') == line.size() - 1 && line.find ('<', 1) == std::string_view::npos
            && line[line.size() - 2] != '/';
    }

    // The text of "<tag>text</tag>" alone on its line, unescaped; none when the line is
    // anything else or the text doesn't parse.
    std::optional<juce::String> elementText (std::string_view line, std::string_view tag)
    {
        const auto open = "<" + std::string (tag) + ">", close = "</" + std::string (tag) + ">";

        if (line == "<" + std::string (tag) + "/>")
            return juce::String();

        if (line.size() < open.size() + close.size() || ! startsWith (line, open) || ! endsWith (line, close))
            return std::nullopt;

        const auto raw = line.substr (open.size(), line.size() - open.size() - close.size());

        // Text that isn't UTF-8 the parser reads in another encoding, from the whole file.
        if (raw.find_first_of ("<>") != std::string_view::npos
            || ! juce::CharPointer_UTF8::isValidString (raw.data(), (int) raw.size()))
            return std::nullopt;

        const auto text = juce::String::fromUTF8 (raw.data(), (int) raw.size());

        if (raw.find ('&') == std::string_view::npos)
            return text;

        // Entities as the parser reads them.
        const auto element = juce::XmlDocument::parse ("<t>" + text + "</t>");
        return element != nullptr ? std::optional<juce::String> (element->getAllSubText()) : std::nullopt;
    }

    // The categories of a preset file laid out as the writer lays it out (one element per
    // line: the declaration, the root and the dictionary, then the categories as the first
    // pair when there are any, else the key the writer puts next), read from its head
    // without reading on into the sample. None for any other layout.
    std::optional<std::vector<juce::String>> categoriesFromHead (juce::InputStream& stream, const juce::String& keyAfterCategories)
    {
        LineReader lines (stream, 4096);
        std::string line;
        bool cut = false;

        // The next line that isn't blank, trimmed; none at the end or for an overlong line.
        const auto nextLine = [&]() -> std::optional<std::string_view>
        {
            while (lines.next (line, cut))
            {
                if (cut)
                    return std::nullopt;

                if (const auto text = trimmed (line); ! text.empty())
                    return text;
            }

            return std::nullopt;
        };

        // The declaration, then the start tags of the root and of the dictionary.
        for (int startTags = 0; startTags < 2;)
        {
            const auto text = nextLine();

            if (! text.has_value())
                return std::nullopt;

            if (startTags == 0 && startsWith (*text, "<?xml ") && endsWith (*text, "?>"))
                continue;

            if (! isStartTag (*text))
                return std::nullopt;

            ++startTags;
        }

        // The first pair: the key the writer puts after the categories means there are none.
        const auto key = nextLine();
        const auto keyText = key.has_value() ? elementText (*key, "key") : std::nullopt;

        if (! keyText.has_value())
            return std::nullopt;

        if (*keyText != "Categories")
        {
            if (keyAfterCategories.isNotEmpty() && *keyText == keyAfterCategories)
                return std::vector<juce::String>();

            return std::nullopt;
        }

        const auto array = nextLine();

        if (array.has_value() && *array == "<array/>")
            return std::vector<juce::String>();

        if (! array.has_value() || *array != "<array>")
            return std::nullopt;

        std::vector<juce::String> categories;

        for (auto text = nextLine(); text.has_value(); text = nextLine())
        {
            if (*text == "</array>")
                return categories;

            const auto category = elementText (*text, "string");

            if (! category.has_value())
                return std::nullopt;

            // An element without text has no category, as in the parsed document.
            if (category->containsNonWhitespaceChars())
                categories.push_back (localeFree::toLowerCase (*category));
        }

        return std::nullopt;
    }

    // Just past the markup at xml[at] (a '<') when JUCE's parser takes it for a comment, a
    // CDATA section or a processing instruction, ending each as the parser does (the text's
    // end when it has none); none for any other markup.
    std::optional<size_t> endOfMarkupNotParsed (std::string_view xml, size_t at)
    {
        const auto rest = xml.substr (at);
        const auto past = [xml] (size_t from, std::string_view end)
        {
            const auto found = xml.find (end, std::min (from, xml.size()));
            return found == std::string_view::npos ? xml.size() : found + end.size();
        };

        if (startsWith (rest, "<!--"))
            return past (at + 4, "-->");

        if (startsWith (rest, "<![CDATA["))
            return past (at + 9, "]]>");

        if (startsWith (rest, "<?"))
            return past (at + 2, "?>");

        return std::nullopt;
    }

    // Whether the declaration at xml[at] is a DOCTYPE as JUCE's parser spells it (byte for
    // byte) without an internal subset, such as the header of a property list saved on a
    // Mac. Its end is where the parser ends it: at the '>' that balances its '<'s.
    bool isDoctypeWithoutSubset (std::string_view xml, size_t at)
    {
        const std::string_view doctype ("<!DOCTYPE");

        if (! startsWith (xml.substr (at), doctype))
            return false;

        int open = 1;

        for (auto i = at + doctype.size(); i < xml.size(); ++i)
        {
            if (xml[i] == '[')
                return false;

            open += xml[i] == '<' ? 1 : xml[i] == '>' ? -1 : 0;

            if (open == 0)
                return true;
        }

        return false;
    }
}

// JUCE's parser recurses once per level, so a file of nothing but nested tags would
// overflow the stack.
bool isNestedWithin (const juce::String& text, int maxDepth)
{
    const std::string_view xml (text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto skipPast = [&xml] (size_t from, std::string_view end)
    {
        const auto found = xml.find (end, from);
        return found == std::string_view::npos ? xml.size() : found + end.size();
    };

    int depth = 0;

    for (size_t i = xml.find ('<'); i < xml.size(); i = xml.find ('<', i))
    {
        const auto rest = xml.substr (i);

        if (const auto end = endOfMarkupNotParsed (xml, i))
            i = *end;
        else if (rest.rfind ("<!", 0) == 0)
            i = skipPast (i, ">");
        else if (rest.rfind ("</", 0) == 0)
        {
            --depth;
            i = skipPast (i, ">");
        }
        else
        {
            // An opening tag: find its end outside quoted attribute values.
            char quote = 0;
            size_t end = i + 1;

            for (; end < xml.size(); ++end)
            {
                const auto c = xml[end];

                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }

            if (depth + 1 > maxDepth)
                return false;

            if (end >= xml.size() || xml[end - 1] != '/')
                ++depth;

            i = end + 1;
        }
    }

    return true;
}

// JUCE expands the entities a DOCTYPE's internal subset declares without limit: an entity
// that names itself overflows the stack, a few that name each other fill the memory. It
// takes "<!ENTITY" without regard to case through the C library's towupper, which follows
// the process's locale (under a UTF-8 one, "ENTITY" spelled with a dotless i, U+0131,
// matches), so no spelling is looked for: every declaration counts, decided byte by byte,
// except a DOCTYPE without an internal subset. Our files declare nothing; a DOCTYPE of that
// kind names an outside DTD, which a document parsed from memory never reads.
bool declaresEntities (const juce::String& text)
{
    const std::string_view xml (text.toRawUTF8(), text.getNumBytesAsUTF8());

    for (size_t i = xml.find ('<'); i < xml.size(); i = xml.find ('<', i))
    {
        if (const auto end = endOfMarkupNotParsed (xml, i))
        {
            i = *end;
            continue;
        }

        if (startsWith (xml.substr (i), "<!") && ! isDoctypeWithoutSubset (xml, i))
            return true;

        ++i;
    }

    return false;
}

bool isSafeToParse (const juce::String& text, int maxDepth)
{
    return isNestedWithin (text, maxDepth) && ! declaresEntities (text);
}

PresetParser::~PresetParser() = default;

//==============================================================================
PresetReadResult PresetParser::readPreset (const juce::ValueTree& defaultState, juce::XmlDocument* document,
                                           const ParameterList& parameters)
{
    PresetReadResult result;
    result.state = defaultState.createCopy();

    forEachDictionaryEntry (document, [&] (const juce::String& key, const juce::XmlElement& element)
    {
        if (element.hasTagName ("real") || element.hasTagName ("integer"))
        {
            if (const auto number = numberText (textOf (element)); hasChildNode (element) && number.isNotEmpty())
                setTreeValue (result.state, key, number);
        }
        else if (element.hasTagName ("string") && hasChildNode (element))
        {
            const auto text = textOf (element);

            if (std::find (stringPropertyKeys.begin(), stringPropertyKeys.end(), key) != stringPropertyKeys.end())
                result.stringProperties[key] = text;

            if (const auto* parameter = parameters.findParameter (key.toStdString()))
            {
                if (! parameter->choices.empty() || parameter->hasFlag (ParameterFlags::storedAsText))
                    if (const auto value = valueForText (*parameter, text); value.isNotEmpty())
                        setTreeValue (result.state, key, value);
            }
        }

        return true;
    });

    return result;
}

std::unique_ptr<juce::XmlElement> PresetParser::writePreset (const juce::ValueTree& state, const ParameterList& parameters,
                                                             const std::vector<juce::String>& categories)
{
    auto plist = std::make_unique<juce::XmlElement> ("plist");
    plist->setAttribute ("version", "1.0");
    auto* dict = plist->createNewChildElement ("dict");

    if (! categories.empty())
    {
        dict->createNewChildElement ("key")->addTextElement ("Categories");
        auto* array = dict->createNewChildElement ("array");

        for (const auto& category : categories)
            array->createNewChildElement ("string")->addTextElement (localeFree::toLowerCase (category));
    }

    appendPresetExtras (*dict);

    for (const auto& child : state)
    {
        const auto id = child.getProperty ("id").toString();
        const auto value = (float) (double) child.getProperty ("value", 0.0);

        dict->createNewChildElement ("key")->addTextElement (id);
        dict->addChildElement (makeValueElement (parameters.findParameter (id.toStdString()), value).release());
    }

    return plist;
}

PackInfo PresetParser::readPackInfo (juce::XmlDocument* document)
{
    PackInfo info;
    bool hasDesktopDescription = false;

    forEachDictionaryEntry (document, [&] (const juce::String& key, const juce::XmlElement& element)
    {
        if (key == "VornixPack")
        {
            info.isMakerPack = true;
        }
        else if (element.hasTagName ("string"))
        {
            const auto text = textOf (element);

            if (key == "PackName")
            {
                info.packName = text;
            }
            else if (key == "PackDescription_desktop")
            {
                info.packDescription = text;
                hasDesktopDescription = true;
            }
            else if (key == "PackDescription" && ! hasDesktopDescription)
            {
                info.packDescription = text;
            }
            else if (key == "WebURL")
            {
                info.webURL = juce::URL (text);
            }
            else if (key == "PackageURL")
            {
                info.packageURL = juce::URL (text);
            }
        }
        else if (element.hasTagName ("array") && key == catalogueKey)
        {
            info.downloadCatalogue.clear();

            for (const auto& name : arrayTexts (element))
                info.downloadCatalogue.push_back (presetNameOf (name));
        }

        return true;
    });

    return info;
}

//==============================================================================
namespace
{
    std::vector<juce::String> categoriesIn (const juce::XmlElement* root)
    {
        std::vector<juce::String> categories;

        forEachDictionaryEntry (root, [&categories] (const juce::String& key, const juce::XmlElement& element)
        {
            if (! element.hasTagName ("array") || key != "Categories")
                return true;

            for (const auto& category : arrayTexts (element))
                categories.push_back (localeFree::toLowerCase (category));

            return false;
        });

        return categories;
    }

    // The files found to hold no property list (too large, unsafe to parse, no document or no
    // dictionary in it): every instance lists the same folders, and each would read them
    // whole again. Their readers refuse them unopened while they stay as they were.
    RememberedFiles& filesWithoutPropertyList()
    {
        static RememberedFiles files;
        return files;
    }

    // Delivers what a preset may hold; a whole read (readWholeFile) takes a chunk more.
    std::unique_ptr<RegularFileStream> openPresetFile (const juce::File& file)
    {
        return openRegularFile (file, maxPresetFileSize, &filesWithoutPropertyList());
    }

    // The whole file as a document to read, or null, remembering a file that can't be one.
    std::unique_ptr<juce::XmlDocument> presetDocumentFrom (RegularFileStream& stream)
    {
        const auto data = readWholeFile (stream, maxPresetFileSize);
        auto text = data.has_value() ? juce::String::createStringFromData (data->getData(), (int) data->getSize()) : juce::String();

        if (! data.has_value() || ! isSafeToParse (text, maxPresetNesting))
        {
            filesWithoutPropertyList().add (stream.getVersion());
            return nullptr;
        }

        return std::make_unique<juce::XmlDocument> (text);
    }
}

std::vector<juce::String> readPresetCategories (juce::XmlDocument* document)
{
    const auto root = document != nullptr ? document->getDocumentElement() : nullptr;
    return categoriesIn (root.get());
}

std::vector<juce::String> readPresetFileCategories (const juce::File& file, const juce::String& keyAfterCategories)
{
    // Opened once: the head first, then, when it isn't in the writer's layout, the whole
    // file through the same descriptor.
    const auto stream = openPresetFile (file);

    if (stream == nullptr)
        return {};

    if (stream->getTotalLength() <= maxPresetFileSize)
        if (auto categories = categoriesFromHead (*stream, keyAfterCategories))
            return *categories;

    const auto document = presetDocumentFrom (*stream);
    const auto root = document != nullptr ? document->getDocumentElement() : nullptr;

    if (root == nullptr || firstElement (*root) == nullptr)
    {
        filesWithoutPropertyList().add (stream->getVersion());
        return {};
    }

    return categoriesIn (root.get());
}

void scanPresetCategories (const juce::File& file, std::vector<juce::String>& categories,
                           const std::function<bool()>& stopRequested)
{
    const auto stream = openPresetFile (file);

    // A file too large to load has no categories to show (and a sparse one of many
    // gigabytes would keep the scan, and the destructor waiting on it, reading zeros).
    if (stream == nullptr || stream->getTotalLength() > maxPresetFileSize)
        return;

    // Leaves the disk to the host for a moment: the scan runs in the background while
    // the host may be loading.
    juce::Thread::sleep (2);

    const std::string open = "<string>", close = "</string>";
    bool inCategories = false;
    LineReader lines (*stream, 65536, stopRequested);
    std::string line;
    bool cut = false;

    while (lines.next (line, cut))
    {
        if (line.size() < 5)
            continue;

        if (! inCategories)
        {
            inCategories = line.find ("<key>Categories</key>") != std::string::npos;
            continue;
        }

        if (line.find ("<array>") != std::string::npos)
            continue;

        if (line.find ("</array>") != std::string::npos)
            return;

        const auto start = line.find (open);
        const auto end = line.find (close);

        if (start != std::string::npos && end != std::string::npos && start < end)
            categories.push_back (juce::String::fromUTF8 (line.data() + start + open.size(), (int) (end - start - open.size())));
    }
}

std::unique_ptr<juce::XmlDocument> openPresetDocument (const juce::File& file)
{
    const auto stream = openPresetFile (file);
    return stream != nullptr ? presetDocumentFrom (*stream) : nullptr;
}
