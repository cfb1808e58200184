/*
 * Tests the preset file reader and writer: the written layout and number format, how values,
 * choices and registered string keys are read back, pack information files, and the three ways
 * categories are read (from a parsed document, by a line scan and from a file's head). The later
 * tests feed openPresetDocument and the category readers hostile files (external doctypes,
 * entities, oversized, deep, FIFO, device and endless files) and check that each is refused or
 * read as nothing, within a bounded number of bytes. The helpers at the top build parameter state
 * trees in the processor's shape and write the largest preset a file may hold, which bounds how
 * far a reader may go.
 */
#include "core/TindrelDSPKernel.h"
#include "core/TindrelParameterList.h"
#include "presets/Base64.h"
#include "presets/HostileFiles.h"
#include "presets/PresetParser.h"
#include "presets/SampleFixtures.h"
#include "presets/TemporaryTree.h"
#include "presets/TindrelPresetParser.h"
#include "support/HostileXml.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace
{
    // A parameter tree as the processor's parameter state holds it.
    juce::ValueTree makeState (std::initializer_list<std::pair<const char*, float>> values)
    {
        // Each value becomes a PARAM child carrying "id" and "value", which is the shape that
        // valueOf and the parser look up by id.
        juce::ValueTree state ("Parameters");

        for (const auto& [id, value] : values)
            state.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);

        return state;
    }

    // Every host parameter at its default, in host order.
    juce::ValueTree makeDefaultState (const ParameterList& parameters)
    {
        // Follows hostParameters order, so a written default state lists its keys in host order
        // and readPreset can start from a full tree.
        juce::ValueTree state ("Parameters");

        for (auto* p : parameters.hostParameters)
            state.appendChild (juce::ValueTree ("PARAM", { { "id", juce::String (p->id) }, { "value", p->defaultValue } }), nullptr);

        return state;
    }

    juce::String valueOf (const juce::ValueTree& state, const juce::String& id)
    {
        // An id missing from the state gives an invalid child, whose property reads as an empty
        // string rather than throwing.
        return state.getChildWithProperty ("id", id).getProperty ("value").toString();
    }

    // Writes the largest preset a file may hold: the longest sample text (a WAV file of that
    // many frames, padded out with a chunk no reader looks at), a dozen categories and every
    // value.
    bool writeLargestPreset (const juce::File& file, int frames)
    {
        // Two channels of a quiet sine; the content only needs to be a WAV the kernel can load,
        // and 'frames' is the frame count it must report.
        std::vector<std::vector<float>> channels (2, std::vector<float> ((size_t) frames));

        for (size_t i = 0; i < (size_t) frames; ++i)
            channels[0][i] = channels[1][i] = 0.5f * std::sin (0.01f * (float) i);

        auto wav = makeWavFile (channels, 48000.0, 24);
        // Base64 turns each 3 bytes into 4 characters, so a WAV of exactly three quarters of the
        // limit encodes to the longest allowed sample text. For example, a limit of 4000
        // characters gives a WAV of 3000 bytes.
        const auto paddedSize = TindrelPresetParser::maxSampleTextLength / 4 * 3;
        // The 8 bytes are the JUNK chunk's own header (its four-character id and its 32-bit size),
        // so the padded WAV ends exactly at paddedSize.
        const auto paddingSize = paddedSize - wav.getSize() - 8;

        {
            // Appending to the existing block (the stream's second argument) keeps the WAV data
            // already in it and adds the chunk at its end.
            juce::MemoryOutputStream out (wav, true);
            out.write ("JUNK", 4);
            out.writeInt ((int) paddingSize);
            out.writeRepeatedByte (0, paddingSize);
        }

        // Once the padding is in, the RIFF size at offset 4 must cover everything after the first
        // 8 bytes, little-endian as RIFF requires, or a reader would stop at the old end.
        const auto riffSize = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (wav.getSize() - 8));
        std::memcpy (static_cast<char*> (wav.getData()) + 4, &riffSize, 4);

        TindrelPresetParser parser;
        TindrelParameterList parameters;
        std::vector<juce::String> categories;

        for (int i = 1; i <= 12; ++i)
            categories.push_back ("Category " + juce::String (i));

        // The sample goes where the writer puts it, in place of a mark.
        const juce::String mark ("SAMPLE-TEXT");
        // Written from the real writer, so the categories, the values and the position of the
        // sample key are exactly those the parser produces.
        const auto document = parser.writePreset (makeDefaultState (parameters), parameters, categories);
        bool afterSampleKey = false;

        // Walks the dict's children in order; the element right after the key whose text is the
        // sample key is the sample's value.
        for (auto* element : document->getFirstChildElement()->getChildIterator())
        {
            if (afterSampleKey)
            {
                element->deleteAllChildElements();
                element->addTextElement (mark);
                break;
            }

            // Set only while the previous element was the sample key, so after the loop it is true
            // either because the mark went in or because the key was the last child. The contains
            // check below tells these apart.
            afterSampleKey = element->hasTagName ("key") && element->getAllSubText() == parser.sampleKey;
        }

        const auto text = document->toString();
        // The sample is written straight into the stream between the two halves of the document
        // text rather than being spliced into the text itself.
        const auto sample = base64Encode (wav.getData(), wav.getSize());
        juce::FileOutputStream out (file);

        // FileOutputStream appends to an existing file, so the position is reset to 0 and the file
        // truncated before writing. Any failed step returns false and the caller's ASSERT stops
        // the test.
        return afterSampleKey && text.contains (mark) && out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
            && out.writeText (text.upToFirstOccurrenceOf (mark, false, false), false, false, nullptr)
            && out.write (sample.data(), sample.size())
            && out.writeText (text.fromFirstOccurrenceOf (mark, false, false), false, false, nullptr);
    }

    juce::String plist (const juce::String& pairs)
    {
        // Wraps key and value pairs in a plist dict with an XML declaration, the shape both preset
        // and pack information files have.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + pairs + "</dict></plist>";
    }

    struct PresetParserTest : public ::testing::Test
    {
        // Parses the text as a document and reads it over the fixture's default state, as a loaded
        // file would be read.
        PresetReadResult read (const juce::String& text)
        {
            juce::XmlDocument document (text);
            return parser.readPreset (defaults, &document, parameters);
        }

        // Returns the writer's document as text, which is the form the layout and number tests
        // compare.
        juce::String write (const juce::ValueTree& state, const std::vector<juce::String>& categories = {})
        {
            return parser.writePreset (state, parameters, categories)->toString();
        }

        TindrelParameterList parameters;
        PresetParser parser;
        // Declared after 'parameters', so that list is built before the default state is taken
        // from it.
        const juce::ValueTree defaults = makeDefaultState (parameters);
    };
}

//==============================================================================
// The category scan reads written presets line by line, so the layout is part of the format.
TEST_F (PresetParserTest, WritesTheFileLayout)
{
    const auto state = makeState ({ { "Volume", -6.0f },
                                    { "ModWheelDestination1", 5.0f },   // a choice: its text
                                    { "SlideMode", 0.0f },              // stored as text
                                    { "MotionSeqStepsPerBeat", 3.0f },  // has texts, stored as a number
                                    { "NoSuchParameter", 0.25f } });

    // The text is CRLF-terminated, has a blank line after the declaration and uses two-space
    // indents. Categories come out in lower case and first, values follow in the state's order,
    // and an id no parameter has is still written as a real.
    const juce::String expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "\r\n"
        "<plist version=\"1.0\">\r\n"
        "  <dict>\r\n"
        "    <key>Categories</key>\r\n"
        "    <array>\r\n"
        "      <string>pads</string>\r\n"
        "      <string>ambient keys</string>\r\n"
        "    </array>\r\n"
        "    <key>Volume</key>\r\n"
        "    <real>-6</real>\r\n"
        "    <key>ModWheelDestination1</key>\r\n"
        "    <string>VibratoAmount</string>\r\n"
        "    <key>SlideMode</key>\r\n"
        "    <string>Absolute</string>\r\n"
        "    <key>MotionSeqStepsPerBeat</key>\r\n"
        "    <real>3</real>\r\n"
        "    <key>NoSuchParameter</key>\r\n"
        "    <real>0.25</real>\r\n"
        "  </dict>\r\n"
        "</plist>\r\n";

    // Compared whole, since the line scan depends on each key and each array entry standing on its
    // own line.
    EXPECT_EQ (write (state, { "Pads", "Ambient Keys" }), expected);
}

TEST_F (PresetParserTest, APresetWithoutCategoriesHasNoCategoriesPair)
{
    const auto text = write (makeState ({ { "Volume", 0.0f } }));
    EXPECT_FALSE (text.contains ("Categories"));
    // With no categories, the first value's key is the first line inside the dict.
    EXPECT_TRUE (text.contains ("<dict>\r\n    <key>Volume</key>"));
}

TEST_F (PresetParserTest, NumbersKeepSixSignificantDigits)
{
    // These forms match printf's %g at its default precision of six: 1234567 rounds to
    // 1.23457e+06, 1/3 to 0.333333, and exponents start at 1e+06 and 1e-05.
    const struct { float value; const char* text; } cases[] {
        { 0.5f, "0.5" },        { 2.0f, "2" },              { 0.1f, "0.1" },
        { 1.0f, "1" },          { 100000.0f, "100000" },    { 1000000.0f, "1e+06" },
        { 0.00001f, "1e-05" },  { 1234567.0f, "1.23457e+06" }, { 0.0001f, "0.0001" },
        { -60.0f, "-60" },      { 0.85f, "0.85" },          { 0.03125f, "0.03125" },
        { 2.3f, "2.3" },        { 16000.0f, "16000" },      { 0.0f, "0" },
        { 1.0f / 3.0f, "0.333333" },
    };

    // SampleGain is used only as a plain real-valued parameter; each case is checked by its exact
    // text between the real tags.
    for (const auto& c : cases)
        EXPECT_TRUE (write (makeState ({ { "SampleGain", c.value } })).contains ("<real>" + juce::String (c.text) + "</real>"))
            << c.text;
}

TEST_F (PresetParserTest, ChoiceAndTextParametersTravelByName)
{
    // Lfo1Destination1 index 3 is written as its choice name, and SlideMode 1 is written as its
    // stored text.
    const auto written = write (makeState ({ { "Lfo1Destination1", 3.0f }, { "SlideMode", 1.0f } }));
    EXPECT_TRUE (written.contains ("<string>Pitch</string>"));
    EXPECT_TRUE (written.contains ("<string>Relative</string>"));

    // Reading maps the names back to their indices, so the state holds the numbers again.
    const auto result = read (written);
    EXPECT_EQ (valueOf (result.state, "Lfo1Destination1"), "3");
    EXPECT_EQ (valueOf (result.state, "SlideMode"), "1");

    // An unknown choice keeps the default; an unknown text of a text-stored value reads as 0.
    const auto unknown = read (plist ("<key>Lfo1Destination1</key><string>pitch</string>"
                                      "<key>SlideMode</key><string>Sideways</string>"));
    // The lower-case "pitch" finds no choice, which shows choice names are matched with their
    // case.
    EXPECT_EQ (valueOf (unknown.state, "Lfo1Destination1"), valueOf (defaults, "Lfo1Destination1"));
    EXPECT_EQ (valueOf (unknown.state, "SlideMode"), "0");

    // A choice value outside the list is written as a choice of the list.
    EXPECT_TRUE (write (makeState ({ { "Lfo1Destination1", 1000.0f } })).contains ("<string>ReverbShimmerAmount</string>"));
}

TEST_F (PresetParserTest, EveryParameterRoundTrips)
{
    // Each parameter moved away from its default, onto a whole step for stepped ones.
    auto state = defaults.createCopy();

    for (auto* p : parameters.hostParameters)
    {
        // Lands on the side of the midpoint away from the default, so the value surely differs
        // from it. For example, with range 0 to 1 and default 0.8 this gives 0.3, and with default
        // 0.2 it gives 0.7.
        auto value = p->min + (p->max - p->min) * (p->defaultValue > (p->min + p->max) * 0.5f ? 0.3f : 0.7f);

        // Stepped parameters are only stored as whole steps, so their test values are rounded to
        // one.
        if (p->valueKind == ValueKind::integer || p->valueKind == ValueKind::toggle || ! p->choices.empty())
            value = std::round (value);

        state.getChildWithProperty ("id", juce::String (p->id)).setProperty ("value", value, nullptr);
    }

    const auto result = read (write (state));

    for (auto* p : parameters.hostParameters)
    {
        const auto id = juce::String (p->id);
        const auto expected = (float) state.getChildWithProperty ("id", id).getProperty ("value");
        const auto restored = valueOf (result.state, id).getFloatValue();
        // The relative tolerance matches the six significant digits a written number keeps; an
        // expected value of 0 must come back exactly.
        EXPECT_NEAR (restored, expected, std::abs (expected) * 1e-5f) << id;
        EXPECT_NE (restored, p->defaultValue) << id;
    }

    // No string property keys are registered on this parser, so nothing lands in stringProperties.
    EXPECT_TRUE (result.stringProperties.empty());
}

TEST_F (PresetParserTest, ReadingFollowsTheKeysInOrder)
{
    // Registered keys are copied as text into stringProperties, whether or not they also name a
    // parameter.
    parser.stringPropertyKeys = { "sample_data", "SlideMode" };

    const auto result = read (plist (
        "<real>5</real>"                                        // before any key: no id is empty
        "<key>Volume</key><real>-12</real>"
        "<key>Volume</key><real>-3</real>"                      // the later value wins
        "<key>Glide</key><integer>40</integer>"                 // integer reads like real
        "<key>Tune</key><real/>"                                // no text: keeps the default
        "<key>Fine</key><real>nan</real>"                       // no number: keeps the default
        "<key>Octave</key><real>inf</real>"
        "<key>AmpAttack</key><real>0x1p10</real>"               // JUCE alone would read 0
        "<key>AmpDecay</key><real>1.5e3</real>"
        "<key>NoSuchParameter</key><real>1</real>"
        "<key>SlideMode</key><string>Absolute</string>"         // registered and a parameter: both
        "<key>sample_data</key><string>AAAA</string>"
        "<key>sample_data</key><string>BBBB</string>"
        "<key>PitchBend</key><array><real>7</real></array>"     // inside another element: skipped
        "<key/><real>9</real>"));

    // Repeated keys are applied in file order, so only the last value remains.
    EXPECT_EQ (valueOf (result.state, "Volume"), "-3");
    EXPECT_EQ (valueOf (result.state, "Glide"), "40");
    EXPECT_EQ (valueOf (result.state, "Tune"), valueOf (defaults, "Tune"));
    EXPECT_EQ (valueOf (result.state, "Fine"), valueOf (defaults, "Fine"));
    EXPECT_EQ (valueOf (result.state, "Octave"), valueOf (defaults, "Octave"));
    EXPECT_EQ (valueOf (result.state, "AmpAttack"), valueOf (defaults, "AmpAttack"));
    EXPECT_EQ (valueOf (result.state, "AmpDecay"), "1500");
    // SlideMode's "Absolute" is also applied as its parameter value, index 0.
    EXPECT_EQ (valueOf (result.state, "SlideMode"), "0");
    EXPECT_EQ (valueOf (result.state, "PitchBend"), valueOf (defaults, "PitchBend"));
    // Unknown keys add no children: the result has exactly the parameters of the default state.
    EXPECT_EQ (result.state.getNumChildren(), defaults.getNumChildren());
    EXPECT_FALSE (result.state.getChildWithProperty ("id", "NoSuchParameter").isValid());

    // A repeated registered key keeps its later text, as values do.
    const std::map<juce::String, juce::String> expectedStrings { { "SlideMode", "Absolute" }, { "sample_data", "BBBB" } };
    EXPECT_EQ (result.stringProperties, expectedStrings);

    // The default state itself is never changed.
    EXPECT_EQ ((float) defaults.getChildWithProperty ("id", "Volume").getProperty ("value"), 0.0f);
}

TEST_F (PresetParserTest, WhatIsNoPresetReadsAsTheDefaults)
{
    for (const char* text : { "", "not xml at all", "<plist version=\"1.0\"/>", "<plist><dict>", "<a><b><c/></b></a>",
                              "<plist><dict><key>Volume</key></dict></plist>", "\xff\xfe\x00garbage" })
    {
        // Empty text, non-XML, a plist without a dict, unclosed markup, unrelated elements and a
        // key without a value all give the defaults unchanged and no string properties.
        const auto result = read (text);
        EXPECT_TRUE (result.state.isEquivalentTo (defaults)) << text;
        EXPECT_TRUE (result.stringProperties.empty()) << text;
    }

    // A null document, as openPresetDocument returns for a refused file, reads as the defaults
    // too.
    const auto none = parser.readPreset (defaults, nullptr, parameters);
    EXPECT_TRUE (none.state.isEquivalentTo (defaults));

    // The names of the root and the dictionary are not checked.
    EXPECT_EQ (valueOf (read ("<a><b><key>Volume</key><real>-1</real></b></a>").state, "Volume"), "-1");
}

//==============================================================================
TEST (PackInfoFile, ReadsEveryField)
{
    PresetParser parser;
    // VornixPack is a key with no value: its presence alone marks a maker's pack.
    juce::XmlDocument document (plist (
        "<key>VornixPack</key>"
        "<key>PackName</key><string>Glass Garden</string>"
        "<key>PackDescription</key><string>Short</string>"
        "<key>WebURL</key><string>https://example.com/glass</string>"
        "<key>PackageURL</key><string>https://example.com/glass.zip</string>"
        "<key>DownloadCatalogue</key><array><string>Dew Drops</string><string/><real>mist</real></array>"
        "<key>Other</key><string>ignored</string>"));

    const auto info = parser.readPackInfo (&document);

    EXPECT_TRUE (info.isMakerPack);
    EXPECT_EQ (info.packName, "Glass Garden");
    EXPECT_EQ (info.packDescription, "Short");
    EXPECT_EQ (info.webURL.toString (false), "https://example.com/glass");
    EXPECT_EQ (info.packageURL.toString (false), "https://example.com/glass.zip");
    // Entries are upper-cased and empty ones dropped; a non-string element's text ("mist") is
    // taken as well.
    EXPECT_EQ (info.downloadCatalogue, (std::vector<juce::String> { "DEW DROPS", "MIST" }));
    EXPECT_EQ (info.packState, PackState::none);
    EXPECT_EQ (info.type, DirectoryType::pack);
}

TEST (PackInfoFile, TheDesktopDescriptionWinsInEitherOrder)
{
    PresetParser parser;

    // Both orders are tried, so the desktop text must replace a plain one that came before it and
    // must not be overwritten by a plain one that comes after it.
    for (const char* pairs : { "<key>PackDescription_desktop</key><string>Desk</string><key>PackDescription</key><string>Plain</string>",
                               "<key>PackDescription</key><string>Plain</string><key>PackDescription_desktop</key><string>Desk</string>" })
    {
        juce::XmlDocument document (plist (pairs));
        EXPECT_EQ (parser.readPackInfo (&document).packDescription, "Desk") << pairs;
    }
}

TEST (PackInfoFile, WhatIsNoPackInfoReadsAsADefaultOne)
{
    PresetParser parser;

    // Empty, non-XML, an empty plist and a document cut off after the maker key all read as a
    // default pack info.
    for (const char* text : { "", "garbage", "<plist/>", "<plist><dict><key>VornixPack" })
    {
        juce::XmlDocument document (text);
        const auto info = parser.readPackInfo (&document);
        EXPECT_FALSE (info.isMakerPack);
        EXPECT_TRUE (info.packName.isEmpty());
        EXPECT_TRUE (info.downloadCatalogue.empty());
    }

    EXPECT_FALSE (parser.readPackInfo (nullptr).isMakerPack);
}

//==============================================================================
TEST (PresetCategories, ReadFromTheDocumentInLowerCase)
{
    // Only the first Categories key counts ("second" is not read); entries are lower-cased and
    // empty ones dropped.
    juce::XmlDocument document (plist ("<key>Categories</key><array><string>Pads</string><string/><string>BASS</string></array>"
                                       "<key>Categories</key><array><string>second</string></array>"));
    EXPECT_EQ (readPresetCategories (&document), (std::vector<juce::String> { "pads", "bass" }));

    // An array that no Categories key precedes is not taken as categories.
    juce::XmlDocument none (plist ("<key>Volume</key><real>1</real><array><string>x</string></array>"));
    EXPECT_TRUE (readPresetCategories (&none).empty());
    EXPECT_TRUE (readPresetCategories (nullptr).empty());
}

TEST (PresetCategories, TheLineScanFindsWhatTheWriterWrote)
{
    TindrelParameterList parameters;
    PresetParser parser;
    const TemporaryTree tree;
    const auto& folder = tree.root;

    const auto written = folder.getChildFile ("written.tdrpx");
    parser.writePreset (makeState ({ { "Volume", 0.0f } }), parameters, { "Pads", "Warm" })->writeTo (written);

    std::vector<juce::String> categories { "kept" };
    // The scan appends to what the vector already holds rather than replacing it.
    scanPresetCategories (written, categories);
    EXPECT_EQ (categories, (std::vector<juce::String> { "kept", "pads", "warm" }));

    // An array on one line is skipped whole; no categories key reads to the end.
    const auto oneLine = folder.getChildFile ("oneLine.tdrpx");
    // replaceWithText writes these line feeds as CRLF by default. The first array opens and closes
    // on one line and is skipped; the scan then takes the entries on the lines that follow, up to
    // the closing array line.
    oneLine.replaceWithText ("<plist>\n<dict>\n<key>Categories</key>\n<array><string>lost</string></array>\n"
                             "<string>Found</string>\n</array>\n<string>after</string>\n</dict>\n");
    categories.clear();
    scanPresetCategories (oneLine, categories);
    // The scan keeps the text as the file holds it ("Found" stays capitalised); the written file's
    // entries came out lower case because the writer lowercases them.
    EXPECT_EQ (categories, (std::vector<juce::String> { "Found" }));

    const auto noKey = folder.getChildFile ("noKey.tdrpx");
    noKey.replaceWithText ("<plist>\n<dict>\n<array>\n<string>nope</string>\n</array>\n");
    categories.clear();
    scanPresetCategories (noKey, categories);
    // A missing file adds nothing and does not fail.
    scanPresetCategories (folder.getChildFile ("missing.tdrpx"), categories);
    EXPECT_TRUE (categories.empty());
}

// Categories are lower-cased and catalogue names upper-cased by one mapping whatever the
// host's locale: under tr_TR the C library lower-cases "I" to "ı" and upper-cases "i" to "İ".
TEST (PresetCategories, CaseIsMappedTheSameUnderEveryLocale)
{
    REQUIRE_LOCALES (turkishLocale);

    TindrelParameterList parameters;
    PresetParser parser;
    const TemporaryTree tree;
    const auto fievre = juce::String (juce::CharPointer_UTF8 ("Fi\xc3\xa8vre"));
    const auto hand = tree.root.getChildFile ("hand.tdrpx");
    // A hand-made file in upper case, to check that readPresetFileCategories lowercases what it
    // reads, not just what the writer wrote.
    hand.replaceWithText ("<plist>\n<dict>\n<key>Categories</key>\n<array>\n<string>CHOIR</string>\n</array>\n</dict>\n</plist>\n");

    for (const auto* name : { utf8Locale, turkishLocale })
    {
        SCOPED_TRACE (name);
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());

        const auto written = tree.root.getChildFile ("written.tdrpx");
        ASSERT_TRUE (parser.writePreset (makeState ({ { "Volume", 0.0f } }), parameters, { "EXPERIMENTAL", fievre })->writeTo (written));
        // Reading the written file gives both categories lower-cased by the same mapping under
        // either locale.
        EXPECT_EQ (readPresetFileCategories (written, {}), (std::vector<juce::String> { "experimental", juce::String (juce::CharPointer_UTF8 ("fi\xc3\xa8vre")) }));
        EXPECT_EQ (readPresetFileCategories (hand, {}), (std::vector<juce::String> { "choir" }));

        // One document holding both keys: the category reader takes only Categories, and the pack
        // reader takes only the catalogue key, in upper case.
        juce::XmlDocument document (plist ("<key>Categories</key><array><string>CHOIR</string></array>"
                                           "<key>" + juce::String (PresetParser::catalogueKey) + "</key><array><string>mix</string></array>"));
        EXPECT_EQ (readPresetCategories (&document), (std::vector<juce::String> { "choir" }));
        EXPECT_EQ (parser.readPackInfo (&document).downloadCatalogue, (std::vector<juce::String> { "MIX" }));
    }
}

//==============================================================================
struct PresetFileTest : public ::testing::Test
{
    const TemporaryTree tree;
    // Declared after 'tree', so the reference binds to a root that already exists.
    const juce::File& folder = tree.root;
};

TEST_F (PresetFileTest, ADoctypeCannotReadOtherFiles)
{
    // A file outside the document that declares an entity; if it were loaded, its text would
    // appear wherever &leak; is used.
    const auto secret = folder.getChildFile ("secret.dtd");
    secret.replaceWithText ("<!ENTITY leak \"SECRET\">");

    const auto preset = folder.getChildFile ("hostile.plist");
    preset.replaceWithText ("<?xml version=\"1.0\"?>\n"
                            "<!DOCTYPE plist SYSTEM \"" + secret.getFullPathName() + "\">\n"
                            "<plist><dict><key>PackName</key><string>x&leak;</string></dict></plist>");
    PresetParser parser;

    // Parsed straight from the file, the document would take text from the other file.
    juce::XmlDocument fromFile (preset);
    // Shows the test case is real: a document parsed from the file by JUCE alone does load the
    // external declaration, so the check below means something.
    ASSERT_TRUE (parser.readPackInfo (&fromFile).packName.contains ("SECRET")) << "the hazard this guards against";

    // openPresetDocument parses the same file without letting its doctype reach another file.
    const auto document = openPresetDocument (preset);
    ASSERT_NE (document, nullptr);
    EXPECT_FALSE (parser.readPackInfo (document.get()).packName.contains ("SECRET"));
}

TEST_F (PresetFileTest, RefusesFilesTooLargeOrTooDeep)
{
    const auto large = folder.getChildFile ("large.tdrpx");
    large.create();
    // Grows the file to one byte over the limit without writing its content, so the size alone
    // must make it refused.
    std::filesystem::resize_file (large.getFullPathName().toStdString(), (std::uintmax_t) maxPresetFileSize + 1);
    EXPECT_EQ (openPresetDocument (large), nullptr);

    // Nesting that would overflow the parser's stack.
    const auto deep = folder.getChildFile ("deep.tdrpx");
    // 200000 unclosed elements are refused before any recursive parse of them starts.
    deep.replaceWithText (juce::String::repeatedString ("<a>", 200000));
    EXPECT_EQ (openPresetDocument (deep), nullptr);

    // Entities, which the parser expands without limit: one naming itself overflows its
    // stack. In every spelling, under a locale whose case folding the parser follows.
    {
        const ScopedLocale locale (utf8Locale);
        ASSERT_TRUE (locale.isSet());

        // Each prolog declares an entity in another spelling; every one must be refused, not only
        // the plainest.
        for (const auto& prolog : entityDeclaringPrologs ("plist", "SECRET"))
        {
            const auto declaring = folder.getChildFile ("declaring.tdrpx");
            declaring.replaceWithText ("<?xml version=\"1.0\"?>\n" + prolog.text
                                       + plist ("<key>PackName</key><string>&e;</string>").fromFirstOccurrenceOf ("<plist", true, false));
            EXPECT_EQ (openPresetDocument (declaring), nullptr) << prolog.what;
        }
    }

    // A missing file and a folder give no document.
    EXPECT_EQ (openPresetDocument (folder.getChildFile ("missing.tdrpx")), nullptr);
    EXPECT_EQ (openPresetDocument (folder), nullptr);

    const auto fine = folder.getChildFile ("fine.tdrpx");
    fine.replaceWithText (plist ("<key>PackName</key><string>ok</string>"));
    ASSERT_NE (openPresetDocument (fine), nullptr);

    // A file too large to load lists no categories either, though its head holds some.
    const auto listed = folder.getChildFile ("listed.tdrpx");
    listed.replaceWithText (plist ("<key>Categories</key>\n<array>\n<string>Pads</string>\n</array>\n"));
    // The head still holds a valid Categories array, but at one byte over the limit both category
    // readers give nothing, as opening the file would.
    std::filesystem::resize_file (listed.getFullPathName().toStdString(), (std::uintmax_t) maxPresetFileSize + 1);
    std::vector<juce::String> scanned;
    scanPresetCategories (listed, scanned);
    EXPECT_TRUE (scanned.empty());
    EXPECT_TRUE (readPresetFileCategories (listed, {}).empty());
}

// Markup that only holds the text of declarations declares nothing, in any locale: such a
// file loads, and a CDATA section keeps its text as it is.
TEST_F (PresetFileTest, TextThatOnlyLooksLikeADeclarationLoads)
{
    const ScopedLocale locale (utf8Locale);
    ASSERT_TRUE (locale.isSet());
    PresetParser parser;

    for (const auto& prolog : declarationLookalikes())
    {
        // The same file name is rewritten for each lookalike prolog.
        const auto file = folder.getChildFile ("packInfo.plist");
        ASSERT_TRUE (file.replaceWithText ("<?xml version=\"1.0\"?>\n" + prolog.text + "<plist version=\"1.0\"><dict>\n"
                                           "<key>PackName</key><string>" + declarationInCData() + "</string>\n"
                                           "<key>PackDescription</key><string>&amp; more</string>\n</dict></plist>\n"));
        const auto document = openPresetDocument (file);
        ASSERT_NE (document, nullptr) << prolog.what;

        const auto info = parser.readPackInfo (document.get());
        // The CDATA text comes back verbatim, its doctype and entity reference not acted on, while
        // the ordinary &amp; outside it is still decoded.
        EXPECT_EQ (info.packName, "<!DOCTYPE r [<!ENTITY e \"x&e;\">]>&e;") << prolog.what;
        EXPECT_EQ (info.packDescription, "& more") << prolog.what;
    }
}

// The user presets list reads a file's categories from its head, without reading on into
// the sample; whatever the file's layout, it finds what the parsed file gives.
TEST_F (PresetFileTest, CategoriesFromTheHeadAreThoseOfTheParsedFile)
{
    TindrelParameterList parameters;
    TindrelPresetParser parser;
    // Writes through the Tindrel parser, so the file has a sample key and the categories sit
    // before keyAfterCategories.
    const auto written = [&] (const std::vector<juce::String>& categories)
    {
        return parser.writePreset (makeState ({ { "Volume", -3.0f } }), parameters, categories)->toString();
    };
    // Reads the head of the file only up to the key the writer puts after the categories.
    const auto categoriesOf = [&] (const juce::File& file) { return readPresetFileCategories (file, parser.keyAfterCategories); };

    const auto unicode = juce::String::fromUTF8 ("\xc3\xbc" "ber \xe5\xa3\xb0");

    // Each case gives the text and the categories expected; the second check in the loop also
    // demands that they equal what the parsed document gives. "Cut short" and "a broken entity"
    // make the document fail to parse, so the head read must give nothing there too.
    const struct { const char* what; juce::String text; std::vector<juce::String> categories; } cases[] {
        { "written", written ({ "Pads", "Warm" }), { "pads", "warm" } },
        { "written without categories", written ({}), {} },
        { "written with markup and non-ASCII", written ({ "R&B", "<odd> \"one\"", unicode, "  spaced  " }),
          { "r&b", "<odd> \"one\"", unicode.toLowerCase(), "  spaced  " } },
        { "with line feeds only", written ({ "Keys" }).replace ("\r\n", "\n"), { "keys" } },
        { "on one line", plist ("<key>Categories</key><array><string>Pads</string></array><key>Volume</key><real>1</real>"), { "pads" } },
        { "categories second", plist ("<key>Volume</key><real>1</real>\n<key>Categories</key><array><string>Late</string></array>"), { "late" } },
        { "categories second, one element per line", "<?xml version=\"1.0\"?>\n<plist>\n<dict>\n<key>Volume</key>\n<real>1</real>\n"
                                                     "<key>Categories</key>\n<array>\n<string>Late</string>\n</array>\n</dict>\n</plist>\n", { "late" } },
        { "a comment in the head", "<?xml version=\"1.0\"?>\n<!-- made by hand -->\n<plist>\n<dict>\n<key>Categories</key>\n"
                                   "<array>\n<string>Bass</string>\n</array>\n</dict>\n</plist>\n", { "bass" } },
        { "blank and empty entries", "<plist>\n  <dict>\n    <key>Categories</key>\n    <array>\n      <string>   </string>\n"
                                     "      <string/>\n      <string>Lead</string>\n    </array>\n  </dict>\n</plist>\n", { "lead" } },
        { "cut short in the array", written ({ "Pads", "Warm" }).upToFirstOccurrenceOf ("warm", false, false), {} },
        { "a broken entity", written ({ "R&B" }).replace ("&amp;", "&amp"), {} },
        { "empty", "", {} },
        { "garbage", "\x01\x02 not a preset", {} },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("preset.tdrpx");
        // A null line ending keeps the text's own line breaks; the default would turn each line
        // feed into CRLF and spoil the "line feeds only" case.
        ASSERT_TRUE (file.replaceWithText (c.text, false, false, nullptr));
        const auto document = openPresetDocument (file);

        EXPECT_EQ (categoriesOf (file), c.categories) << c.what;
        // The head read and the full parse must agree on every layout, including those where both
        // give nothing.
        EXPECT_EQ (categoriesOf (file), readPresetCategories (document.get())) << c.what;
    }

    // A category in an older 8-bit encoding: the parser reads the whole file in it.
    const auto file = folder.getChildFile ("preset.tdrpx");
    // The writer lowercases "Xber" to "xber", which is why the lowercase spelling is searched for
    // in the written text.
    const auto utf8 = written ({ "Xber", "Warm" }).toStdString();
    // Swaps the written "x" for one byte outside ASCII, giving a file that is not valid UTF-8.
    auto bytes = utf8.substr (0, utf8.find ("xber")) + "\xdc" "ber" + utf8.substr (utf8.find ("xber") + 4);
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    const auto document = openPresetDocument (file);
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (categoriesOf (file), readPresetCategories (document.get()));
    // Both categories are still found, and the head read matches the parse, however that byte is
    // mapped.
    EXPECT_EQ (categoriesOf (file).size(), 2u);
}

// Nothing in the preset folders is read unless it is a regular file: a FIFO or a device
// named like a preset reads as no file, at once.
TEST_F (PresetFileTest, AFifoOrADeviceReadsAsNoFile)
{
    const auto fifo = folder.getChildFile ("pipe.tdrpx");
    ASSERT_TRUE (makeFifo (fifo));
    const auto device = folder.getChildFile ("zero.tdrpx");
    // A link to a character device: read, it would give zeros without end.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, false));

    for (const auto& file : { fifo, device })
    {
        std::unique_ptr<juce::XmlDocument> document;
        std::vector<juce::String> categories;

        // Opening and the head read must both return while no writer ever opens the FIFO.
        EXPECT_TRUE (endsWithoutWaitingOn ({ fifo }, [&]
        {
            document = openPresetDocument (file);
            categories = readPresetFileCategories (file, {});
        })) << file.getFileName();

        EXPECT_EQ (document, nullptr) << file.getFileName();
        EXPECT_TRUE (categories.empty()) << file.getFileName();
    }

    // The background scan too (on a device it would read without end).
    std::vector<juce::String> scanned;
    // The scan reads line by line, so without the regular-file check it would go on reading zeros
    // from the device.
    EXPECT_TRUE (endsWithoutWaitingOn ({ fifo }, [&] { scanPresetCategories (fifo, scanned); }));
    EXPECT_TRUE (scanned.empty());
}

// Files under /proc are regular files that say their size is 0, and some never end: one
// named like a preset is read no further than the largest preset may be long, and gives
// nothing; the largest preset itself loads whole, its sample too. Found without end, the
// file is read no more: each reader after that refuses it at once, by any name.
TEST_F (PresetFileTest, AFileWithoutEndIsReadNoFurtherThanAPresetMayBeLong)
{
    const auto largest = folder.getChildFile ("largest.tdrpx");
    // 1000 frames, padded so the sample text is exactly as long as allowed.
    ASSERT_TRUE (writeLargestPreset (largest, 1000));

    {
        TindrelDSPKernel kernel;
        TindrelPresetParser parser;
        // The kernel receives the decoded sample, so its buffer length shows the whole sample was
        // decoded.
        parser.getAdapter().setKernel (&kernel);
        TindrelParameterList parameters;

        const auto document = openPresetDocument (largest);
        ASSERT_NE (document, nullptr);
        auto result = parser.readPreset (makeDefaultState (parameters), document.get(), parameters);
        const auto sample = result.stringProperties[parser.sampleKey];
        // The sample text is read whole, to exactly the limit, not cut short by the size bound.
        EXPECT_EQ ((size_t) sample.length(), TindrelPresetParser::maxSampleTextLength);
        ASSERT_TRUE (parser.loadSampleFromBase64 (sample));
        EXPECT_EQ (kernel.sampleBuffer.getLength(), 1000);
    }

    // The largest preset and a reader's last chunk.
    const auto furthest = largest.getSize() + 128 * 1024;

    // Each reader on a thread of its own, and so on a file that no reader has read yet.
    const auto endless = folder.getChildFile ("x.tdrpx");
    // The link resolves to a different endless file for each reading thread, so every reader below
    // meets one no reader has read yet.
    ASSERT_TRUE (linkToReadingThreadsEndlessFile (endless));

    // Starts with the opposite of the expected result, so a reader that never ran fails the checks
    // below.
    struct Read
    {
        bool opened = true;
        std::vector<juce::String> listed { "unread" }, scanned { "unread" };
    };

    const std::function<void (Read&)> readers[] {
        [endless] (Read& r) { r.opened = openPresetDocument (endless) != nullptr; },
        [endless] (Read& r) { r.listed = readPresetFileCategories (endless, "Sample"); },
        [endless] (Read& r) { r.scanned.clear(); scanPresetCategories (endless, r.scanned); },
    };

    // Held by shared pointers rather than references, so the objects live as long as the lambdas
    // that use them do.
    const auto read = std::make_shared<Read>();

    for (const auto& reader : readers)
    {
        // -1 until the reader finishes, so a thread that had no byte count or never returned fails
        // EXPECT_GE.
        const auto bytes = std::make_shared<std::atomic<juce::int64>> (-1);

        // Only runs the reader if the thread's byte count can be read; the count is then taken
        // around the reader alone.
        ASSERT_TRUE (endsWithin (std::chrono::seconds (120), [read, reader, bytes]
        {
            if (const auto before = bytesReadByThisThread(); before >= 0)
            {
                reader (*read);
                *bytes = bytesReadByThisThread() - before;
            }
        }));

        // Each reader may read at most the largest preset plus one chunk, and must not go on to
        // the end of the file.
        EXPECT_GE (bytes->load(), 0);
        EXPECT_LE (bytes->load(), furthest);
    }

    EXPECT_FALSE (read->opened);
    EXPECT_TRUE (read->listed.empty());
    EXPECT_TRUE (read->scanned.empty());

    // Told to stop once it has begun (its catalogue taken apart meanwhile), the background
    // scan reads no further: not on to a preset's limit.
    std::vector<juce::String> scanned;
    int asked = 0;
    auto before = bytesReadByThisThread();
    ASSERT_GE (before, 0);
    // The stop check answers false on the first call and true after, so the scan stops once it has
    // begun.
    scanPresetCategories (endless, scanned, [&asked] { return ++asked > 1; });
    EXPECT_LT (bytesReadByThisThread() - before, 1024 * 1024);
    EXPECT_TRUE (scanned.empty());

    // Read to the limit once, it is not read again, however it is named.
    EXPECT_EQ (openPresetDocument (endless), nullptr);
    // A new name linked to the same endless file, to show the refusal follows the file and not its
    // name.
    const auto otherName = folder.getChildFile ("y.tdrpx");
    ASSERT_TRUE (linkToReadingThreadsEndlessFile (otherName));
    before = bytesReadByThisThread();

    for (const auto& file : { endless, otherName })
    {
        EXPECT_EQ (openPresetDocument (file), nullptr);
        EXPECT_TRUE (readPresetFileCategories (file, "Sample").empty());
        scanPresetCategories (file, scanned);
    }

    // All three readers, under both names, together read under a mebibyte, since each refuses the
    // file at once.
    EXPECT_LT (bytesReadByThisThread() - before, 1024 * 1024);
    EXPECT_TRUE (scanned.empty());
}

TEST (XmlNesting, CountsOnlyElements)
{
    // Comments, CDATA, attribute values containing angle brackets and a doctype add no depth; only
    // real elements do.
    const struct { const char* text; int depth; } cases[] {
        { "<a><b><c/></b></a>", 3 },
        { "<a><b><c></c></b></a>", 3 },
        { "<?xml version=\"1.0\"?><!-- <x><y><z> --><a/>", 1 },
        { "<a><![CDATA[<x><y><z>]]></a>", 1 },
        { "<a x=\"1>2\" y='/>'><b/></a>", 2 },
        { "<!DOCTYPE a [ <!ENTITY e \"v\"> ]><a><b>text</b></a>", 2 },
    };

    for (const auto& c : cases)
    {
        // Checked at the exact depth and one below it, so each case pins the count exactly.
        EXPECT_TRUE (isNestedWithin (c.text, c.depth)) << c.text;
        EXPECT_FALSE (isNestedWithin (c.text, c.depth - 1)) << c.text;
    }
}
