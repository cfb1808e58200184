#include "presets/SettingsXml.h"
#include "support/HostileXml.h"

#include <gtest/gtest.h>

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
