#include "presets/FavouritesList.h"
#include "presets/FavouritesStore.h"
#include "presets/TemporaryTree.h"
#include "support/AssertionRecorder.h"

#include <gtest/gtest.h>

using Entries = std::vector<FavouritesList::Entry>;

// Every folder and preset name the file system allows (and a pack's folder name from its
// information, which may hold "/") comes back exactly from the settings file: nothing
// lost, nothing added.
TEST (FavouritesList, EveryNameComesBackExactlyFromTheSettingsFile)
{
    const std::pair<const char*, const char*> names[] {     // UTF-8
        { "USER", "M1" },
        { "USER", "A\"B" },
        { "\"QUOTED\" PACK", "\"" },
        { "PACK/WITH SLASH", "LEAD" },
        { "KEYS", "BACK\\SLASH" },
        { "KEYS", "COMMA, SEPARATED" },
        { "USER", "  SPACES AT BOTH ENDS  " },
        { "  SPACED PACK ", " " },
        { "\xc3\x9c" "BER", "\xe5\xa3\xb0 PAD \xf0\x9f\x8e\xb9" },
        { "USER", "LINE\nFEED" },
        { "USER", "CARRIAGE\rRETURN" },
        { "USER", "TAB\tAND\x01" "CONTROL\x7f" },
        { "USER", "100%" },
        { "USER", "%2F NOT AN ESCAPE %zz" },
        { "USER", "/LEADING SLASH" },
        { "USER", "" },
        { "", "NO FOLDER" },
        { "ALL", "DEFAULT" },
    };

    Entries entries;

    for (const auto& [folder, preset] : names)
        entries.push_back ({ juce::String::fromUTF8 (folder), juce::String::fromUTF8 (preset) });

    // Names that aren't UTF-8: bytes of no sequence (a lone continuation byte reads as no
    // '/', '.' or terminator), and those JUCE writes for characters that are no Unicode
    // scalar values (ED A0 80, ED BF BF, F4 90 80 80, F8 88 80 80, FF BF BF BF). The settings
    // file can't carry them as they are.
    juce::StringArray bytesOfNoText;

    for (const auto* bytes : { "\x80", "\xaf", ".\xae\xaf", "\xc0\xaf", "\xe0\x80\xaf", "x\xf0" })
        bytesOfNoText.add (juce::String (juce::CharPointer_UTF8 (bytes)));

    for (const juce::juce_wchar c : { 0xd800, 0xdfff, 0x110000, 0x208000, 0x3fffff })
        bytesOfNoText.add (juce::String::charToString (c));

    for (const auto& character : bytesOfNoText)
    {
        entries.push_back ({ "USER", "A" + character + "%" + character + "\"" });
        entries.push_back ({ character + " PACK", character });
    }

    Entries favourites;
    juce::String text;

    for (const auto& entry : entries)
    {
        const auto line = FavouritesList::lineFor (entry.first, entry.second);
        EXPECT_FALSE (line.containsAnyOf ("\r\n")) << line;
        EXPECT_EQ (FavouritesList::read (line + "\n"), Entries { entry }) << line;

        favourites.push_back (entry);
        text << line << "\n";
    }

    const TemporaryTree tree;
    const auto settings = tree.folders().settingsRoot;
    FavouritesStore (settings).save (text);
    EXPECT_EQ (FavouritesList::read (FavouritesStore (settings).load()), favourites);
}

// The lines that earlier versions wrote ("<folder>/<preset>", nothing escaped) read as they
// were meant, and versions that know only those lines skip the escaped ones.
TEST (FavouritesList, PlainLinesAreReadAsEarlierVersionsWroteThem)
{
    const struct { const char* text; Entries entries; } cases[] {
        { "KEYS/GRAND\nUSER/MINE\n", { { "KEYS", "GRAND" }, { "USER", "MINE" } } },
        { "USER/A\"B\nUSER/M1\nUSER/ZZ\n", { { "USER", "A\"B" }, { "USER", "M1" }, { "USER", "ZZ" } } },
        { "USER/100%\nUSER/50%41\n", { { "USER", "100%" }, { "USER", "50%41" } } },
        { "USER/MINE/EXTRA\nKEYS\n\nKEYS/GRAND", { { "KEYS", "GRAND" } } },
        { "\"USER/X\"/MINE\nUSER/OTHER\n", { { "USER", "OTHER" } } },
        { "/USER/%4\n/USER/%41\n/USER/%zz\n", {} },
        { "", {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (FavouritesList::read (c.text), c.entries) << c.text;

    // Names that plain lines carry are written as plain lines; the others start with "/",
    // which splits into three parts for a reader of plain lines only.
    EXPECT_EQ (FavouritesList::lineFor ("KEYS", "GRAND PIANO, BRIGHT"), "KEYS/GRAND PIANO, BRIGHT");
    EXPECT_EQ (FavouritesList::lineFor ("USER", "100%"), "USER/100%");
    EXPECT_EQ (FavouritesList::lineFor ("USER", "A\"B"), "/USER/A%22B");

    juce::StringArray parts;
    parts.addTokens (FavouritesList::lineFor ("USER", "A\"B"), "/", "\"");
    EXPECT_EQ (parts.size(), 3);
}

// An escaped line may end anywhere, a later version's escape or a line cut short among them:
// it names nothing, and nothing past its end is read.
TEST (FavouritesList, EscapedLinesEndingInAnEscapeNameNothing)
{
    const char* const lines[] { "/USER/%", "/USER/%4", "/USER/A%2", "/%/LEAD", "/%4/LEAD", "/USER/%%", "/USER/%41", "/USER/%zz",
                                "/USER/%ED%A0%8", "/USER/%ED%A0%", "/USER/%C3%BC", "/USER/%ED%9F%BF", "/USER/%F0%90%80%80",
                                "/USER/%00", "/USER/A%00B" };
    const AssertionRecorder assertions;

    for (const auto* line : lines)
    {
        EXPECT_EQ (FavouritesList::entryOf (line), std::nullopt) << line;
        EXPECT_TRUE (FavouritesList::read (juce::String (line) + "\n").empty()) << line;
    }

    EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();

    // The same escapes whole still read.
    EXPECT_EQ (FavouritesList::entryOf ("/USER/%25"), (FavouritesList::Entry { "USER", "%" }));
    EXPECT_EQ (FavouritesList::entryOf ("/%2F/A%0A"), (FavouritesList::Entry { "/", "A\n" }));
    EXPECT_EQ (FavouritesList::entryOf ("/USER/%ED%A0%80"), (FavouritesList::Entry { "USER", juce::String::charToString (0xd800) }));

    // Escapes of bytes that make no character are those bytes, wherever the line ends.
    for (const auto* bytes : { "\xed", "\xed\xa0", "\x80", "\xed\xa0X", "\xe0\x80\xaf", "\xed\xa0\x80\x80" })
    {
        const auto name = juce::String (juce::CharPointer_UTF8 (bytes));
        const auto line = FavouritesList::lineFor ("USER", name);
        EXPECT_EQ (FavouritesList::entryOf (line), (FavouritesList::Entry { "USER", name })) << line;
        EXPECT_EQ (FavouritesList::entryOf (line).value_or (FavouritesList::Entry()).second.toStdString(), std::string (bytes)) << line;
    }
}
