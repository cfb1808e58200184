#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

// One entry of a settings file in juce::PropertiesFile's XML form, read and changed without
// JUCE's XML parser.
//
// The form is what XmlElement::writeTo writes for PropertiesFile: an XML declaration, a
// "PROPERTIES" element, and in it "VALUE" elements with a "name" and a "val" attribute (or,
// for a value that parsed as XML, that element inside), with the five named escapes and
// numeric character references. Other elements, attributes and comments may be there too,
// well formed, and are kept byte for byte.
//
// Anything else is refused, whatever it spells: a DOCTYPE or any other "<!" or "<?" markup
// (JUCE's parser would expand the entities one declares without limit, and read files one
// names), any other escape, text that isn't UTF-8, markup cut short or not closed in order,
// and nesting deeper than settings ever go. Reading takes time in proportion to the bytes:
// JUCE's parser grows a long attribute value by exact reallocations, which took minutes for
// a few megabytes of favourites.
class SettingsXml
{
public:
    // The settings in bytes, and the last entry of that key in them, as PropertiesFile reads
    // it; none for anything that isn't settings of this form.
    static std::optional<SettingsXml> read (const juce::MemoryBlock& bytes, const juce::String& key);

    // Settings holding only that entry, as PropertiesFile writes them.
    static juce::MemoryBlock create (const juce::String& key, const juce::String& value);

    // The entry's value; empty without one.
    const juce::String& getValue() const noexcept { return value; }

    // The same bytes with the entry's value replaced, in its attribute (where PropertiesFile
    // reads it too: as an element it would come back reformatted), or the entry added at the
    // end of the settings.
    juce::MemoryBlock withValue (const juce::String& newValue) const;

    // Settings nest two levels, or a few more for a value kept as XML.
    static constexpr int maxNesting = 32;

    // The most that a value kept as XML may take. PropertiesFile keeps a text that way only
    // when it begins with an XML element, and keeps just that element: for favourites, a
    // line or two. It is read by JUCE's parser, whose time grows faster than its length.
    static constexpr size_t maxElementValueSize = 64 * 1024;

private:
    SettingsXml() = default;

    // A piece of the bytes, [begin, end).
    struct Span
    {
        size_t begin = 0, end = 0;
    };

    std::string bytes;
    juce::String key, value;

    // The entry, when there is one: the element, where its start tag's attributes end and
    // the tag closes ("/>" or ">"), and its "val" attribute's value with the quotes.
    bool hasEntry = false;
    Span entry, entryAttributes, entryValue;
    bool entryHasValue = false;

    // Where "</PROPERTIES>" begins, or where "/>" closes an empty "<PROPERTIES/>".
    size_t rootClose = 0;
    bool rootIsEmpty = false;
};
