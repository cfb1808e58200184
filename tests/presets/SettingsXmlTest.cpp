#include "presets/SettingsXml.h"
#include "support/HostileXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>

namespace
{
    juce::MemoryBlock bytesOf (const std::string& text)
    {
        return { text.data(), text.size() };
    }

    bool isRead (const std::string& text)
    {
        return SettingsXml::read (bytesOf (text), "Favourites").has_value();
    }

    std::string repeated (const std::string& text, int times)
    {
        std::string result;

        for (int i = 0; i < times; ++i)
            result += text;

        return result;
    }

    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    const std::string entry = "  <VALUE name=\"Favourites\" val=\"PACK/ONE&#10;\"/>\n";

    std::string settingsWith (const std::string& entries)
    {
        return header + "<PROPERTIES>\n" + entries + "</PROPERTIES>\n";
    }

    std::string withFavourites (const std::string& value)
    {
        return settingsWith ("  <VALUE name=\"Favourites\" val=\"" + value + "\"/>\n");
    }
}

// JUCE's parser expands what a DOCTYPE declares without limit and reads the files it names;
// it also looks some markup up without regard to case, through the C library, whose folding
// follows the locale. The settings form has no such markup, whatever its spelling, and no
// escape but XML's own: anything else is refused, as is what no writer of settings leaves.
TEST (SettingsXml, RefusesWhatIsNotTheSettingsForm)
{
    // Under this locale the C library folds a dotless i to I.
    const ScopedLocale locale (utf8Locale);
    ASSERT_TRUE (locale.isSet());
    const auto body = settingsWith (entry).substr (header.size());

    const struct { const char* what; std::string text; } refused[] {
        { "a DOCTYPE", header + "<!DOCTYPE PROPERTIES [<!ENTITY a \"b\">]>\n" + body },
        { "a DOCTYPE in lower case", header + "<!doctype PROPERTIES>\n" + body },
        { "a DOCTYPE with a dotless i", header + "<!DOCTYPE PROPERTIES [<!ENT\xc4\xb1TY a \"b\">]>\n" + body },
        { "a DOCTYPE before the declaration", "<!DOCTYPE PROPERTIES>\n" + header + body },
        { "a declaration among the entries", settingsWith ("  <!ENTITY a \"b\">\n" + entry) },
        { "CDATA", settingsWith ("  <VALUE name=\"Favourites\"><![CDATA[PACK/ONE]]></VALUE>\n") },
        { "a processing instruction", settingsWith ("  <?php x ?>\n" + entry) },
        { "a second XML declaration", header + header + body },
        { "an encoding other than UTF-8", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body },
        { "an unknown setting in the declaration", "<?xml version=\"1.0\" href=\"x\"?>\n" + body },
        { "an escape naming an entity", withFavourites ("&leak;") },
        { "an escape in capitals", withFavourites ("A&AMP;B") },
        { "a reference to NUL", withFavourites ("A&#0;") },
        { "a reference beyond Unicode", withFavourites ("A&#x110000;") },
        { "a reference without digits", withFavourites ("A&#;") },
        { "a reference with more digits than any character", withFavourites ("A&#000000065;") },
        { "a reference not closed", withFavourites ("A&#65") },
        { "an ampersand alone", withFavourites ("A & B") },
        { "a < in a value", withFavourites ("A<B") },
        { "a value not closed", header + "<PROPERTIES>\n  <VALUE name=\"Favourites\" val=\"PACK/ONE/>\n</PROPERTIES>\n" },
        { "an unquoted value", settingsWith ("  <VALUE name=\"Favourites\" val=PACK/ONE/>\n") },
        { "an attribute without a value", settingsWith ("  <VALUE name=\"Favourites\" val/>\n") },
        { "attributes without space between", settingsWith ("  <VALUE name=\"Favourites\"val=\"PACK/ONE\"/>\n") },
        { "the value given twice", settingsWith ("  <VALUE name=\"Favourites\" val=\"A/B\" val=\"C/D\"/>\n") },
        { "the name given twice", settingsWith ("  <VALUE name=\"Other\" val=\"A/B\" name=\"Favourites\"/>\n") },
        { "tags closed out of order", settingsWith ("  <VALUE name=\"Other\"><a><b></a></b></VALUE>\n" + entry) },
        { "an end tag of another name", header + "<PROPERTIES>\n" + entry + "</SETTINGS>\n" },
        { "an element not closed", settingsWith ("  <VALUE name=\"Other\"><a></VALUE>\n" + entry) },
        { "a stray <", settingsWith ("  < VALUE name=\"Other\"/>\n" + entry) },
        { "another root", header + "<plist>\n" + entry + "</plist>\n" },
        { "two roots", settingsWith (entry) + "<PROPERTIES/>\n" },
        { "text after the settings", settingsWith (entry) + "x" },
        { "text before the settings", "x" + settingsWith (entry) },
        { "a comment not closed", settingsWith (entry) + "<!-- x" },
        { "nesting deeper than settings go",
          settingsWith ("  <VALUE name=\"Other\">" + repeated ("<a>", SettingsXml::maxNesting - 1) + repeated ("</a>", SettingsXml::maxNesting - 1)
                        + "</VALUE>\n" + entry) },
        { "a NUL", withFavourites (std::string ("PACK/ONE\0", 9)) },
        { "bytes that are no UTF-8", withFavourites ("PACK/\xff\xfe") },
        { "a UTF-16 byte order mark", "\xff\xfe" + settingsWith (entry) },
        { "favourites kept as an element larger than a line or two",
          settingsWith ("  <VALUE name=\"Favourites\"><a b=\"" + std::string (SettingsXml::maxElementValueSize, 'x') + "\"/></VALUE>\n") },
        { "nothing", "" },
        { "white space", " \n" },
    };

    for (const auto& c : refused)
        EXPECT_FALSE (isRead (c.text)) << c.what;

    for (const auto& prolog : entityDeclaringPrologs ("PROPERTIES", "x&e;"))
        EXPECT_FALSE (isRead (header + prolog.text.toStdString() + body)) << prolog.what;

    // Without what each adds, each reads.
    EXPECT_TRUE (isRead (settingsWith (entry)));
    EXPECT_TRUE (isRead (settingsWith ("  <VALUE name=\"Other\">" + repeated ("<a>", SettingsXml::maxNesting - 2)
                                       + repeated ("</a>", SettingsXml::maxNesting - 2) + "</VALUE>\n" + entry)));
}

// A comment holds any text, declarations among it: they declare nothing.
TEST (SettingsXml, CommentsAreNoMarkup)
{
    const ScopedLocale locale (utf8Locale);

    for (const auto& lookalike : declarationLookalikes())
    {
        // Of these only comments belong in settings.
        if (lookalike.text.startsWith ("<!--"))
        {
            const auto settings = SettingsXml::read (bytesOf (header + lookalike.text.toStdString() + settingsWith (entry).substr (header.size())), "Favourites");
            ASSERT_TRUE (settings.has_value()) << lookalike.what;
            EXPECT_EQ (settings->getValue(), "PACK/ONE\n");
        }
    }

    const std::string comment = "<!-- <!DOCTYPE PROPERTIES [<!ENTITY a \"b\">]> <![CDATA[ <?x ?> &a; <VALUE name=\"Favourites\" val=\"X/Y\"/> -->";
    const auto text = comment + "\n" + header + comment + "<PROPERTIES>" + comment + "\n" + entry + comment + "\n</PROPERTIES>\n" + comment;

    const auto settings = SettingsXml::read (bytesOf (text), "Favourites");
    ASSERT_TRUE (settings.has_value());
    EXPECT_EQ (settings->getValue(), "PACK/ONE\n");
}

// The settings as PropertiesFile writes them, cut short anywhere but in the line end after
// them, are refused.
TEST (SettingsXml, SettingsCutShortAreRefused)
{
    const auto text = settingsWith ("  <VALUE name=\"Other\">\n    <kept a=\"1 &amp; 2\">text</kept>\n  </VALUE>\n"
                                    "  <VALUE name=\"Favourites\" val=\"PACK/ONE&#10;/USER/A%22B&#10;&#220;BER/&quot;&lt;&gt;&apos;&#10;\"/>\n"
                                    "  <!-- kept -->\n");
    const auto settings = SettingsXml::read (bytesOf (text), "Favourites");
    ASSERT_TRUE (settings.has_value());
    EXPECT_EQ (settings->getValue(), juce::String::fromUTF8 ("PACK/ONE\n/USER/A%22B\n\xc3\x9c" "BER/\"<>'\n"));

    for (size_t length = 0; length + 1 < text.size(); ++length)
        EXPECT_FALSE (isRead (text.substr (0, length))) << text.substr (0, length);
}

// UTF-8 as a conforming decoder reads it. JUCE's check lets overlong forms, surrogates and
// code points past U+10FFFF through, and its decoder reads "C0 AF" as "/" and "C0 80" as a
// NUL: a favourite would come back as another, or split in two.
TEST (SettingsXml, OnlyWellFormedUtf8IsRead)
{
    const struct { const char* what; std::string bytes; bool read; } cases[] {
        { "a \"/\" in two bytes (C0)", "\xc0\xaf", false },
        { "a NUL in two bytes", "\xc0\x80", false },
        { "the last overlong two bytes (C1)", "\xc1\xbf", false },
        { "the first two bytes (C2)", "\xc2\x80", true },
        { "a \"/\" in three bytes", "\xe0\x80\xaf", false },
        { "the last overlong three bytes (E0 9F)", "\xe0\x9f\xbf", false },
        { "the first three bytes (E0 A0)", "\xe0\xa0\x80", true },
        { "the last before the surrogates (ED 9F)", "\xed\x9f\xbf", true },
        { "the first surrogate (ED A0)", "\xed\xa0\x80", false },
        { "the last surrogate (ED BF)", "\xed\xbf\xbf", false },
        { "the first after the surrogates (EE)", "\xee\x80\x80", true },
        { "a \"/\" in four bytes", "\xf0\x80\x80\xaf", false },
        { "the last overlong four bytes (F0 8F)", "\xf0\x8f\xbf\xbf", false },
        { "the first four bytes (F0 90)", "\xf0\x90\x80\x80", true },
        { "the last code point (F4 8F)", "\xf4\x8f\xbf\xbf", true },
        { "past the last code point (F4 90)", "\xf4\x90\x80\x80", false },
        { "a lead past F4 (F5)", "\xf5\x80\x80\x80", false },
        { "a lead of FF", "\xff", false },
        { "a continuation alone", "\x80", false },
        { "a sequence cut short", "\xe2\x82", false },
        { "a reference to the first surrogate", "&#xD800;", false },
        { "a reference to the last surrogate", "&#57343;", false },
        { "a reference before the surrogates", "&#xD7FF;", true },
        { "a reference after the surrogates", "&#xE000;", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isRead (withFavourites ("USER/A" + c.bytes + "B&#10;")), c.read) << c.what;
}

namespace
{
    // The least of a few runs' processor time, in seconds: the fairest look at what a read
    // costs when other work shares the machine.
    double leastTimeToRead (const juce::MemoryBlock& bytes)
    {
        double least = 1e30;

        for (int run = 0; run < 3; ++run)
        {
            const auto start = std::clock();
            EXPECT_TRUE (SettingsXml::read (bytes, "Favourites").has_value());
            least = std::min (least, (double) (std::clock() - start) / CLOCKS_PER_SEC);
        }

        return least;
    }
}

// Reading takes time in proportion to the bytes, however they divide into entries: many
// small entries take about what one entry of the same size takes, not time in the square of
// their number (each entry's name was once searched for escapes to the end of the file).
// Here many take two or three times as long as one, and took 250 times as long with the
// search to the end: the margin leaves room for any load on the machine either way.
TEST (SettingsXml, ManyEntriesReadAsFastAsOneOfTheSameSize)
{
    constexpr int entries = 100000;
    const std::string small = "<VALUE name=\"a\"/>";
    std::string many, one = "<VALUE name=\"a\" val=\"";

    for (int i = 0; i < entries; ++i)
        many += small;

    one += std::string (many.size() - one.size() - 3, 'x') + "\"/>";
    ASSERT_EQ (one.size(), many.size());

    const auto manyTime = leastTimeToRead (bytesOf (settingsWith (many + entry)));
    const auto oneTime = leastTimeToRead (bytesOf (settingsWith (one + entry)));

    EXPECT_LT (manyTime, 30.0 * oneTime) << manyTime << " s for many entries, " << oneTime << " s for one";
}
