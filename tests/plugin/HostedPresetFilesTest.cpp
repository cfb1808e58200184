// The built VST3 bundle scanned as a DAW scans it (the headless host's "info" constructs,
// describes and deletes it), with hostile files in its preset and pack folders. The packs
// are installed in /opt, which a test can't write to: the host runs in a mount namespace of
// its own, in which a temporary folder is /opt.

#include "plugin/BuiltPlugin.h"
#include "presets/HostileFiles.h"
#include "presets/PresetParser.h"
#include "presets/TemporaryTree.h"
#include "support/EditorRig.h"
#include "support/HostileXml.h"
#include "support/XServer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
    // "/opt" and the home folder of one run.
    struct ScanTree
    {
        juce::File opt() const { return tree.root.getChildFile ("opt"); }
        juce::File home() const { return tree.root.getChildFile ("home"); }
        juce::File pack (const juce::String& name) const { return opt().getChildFile ("VORNIX/VORNIX Tindrel 2/Presets").getChildFile (name); }
        juce::File userPresets() const { return home().getChildFile ("Documents/VORNIX/VORNIX Tindrel 2/Presets"); }

        TemporaryTree tree;
    };

    struct Run
    {
        int exitCode = -1;
        juce::String output;
    };

    // In a user and mount namespace of its own, the folder is bound over /opt before the
    // command runs.
    juce::StringArray withOptAt (const juce::File& folder)
    {
        return { "unshare", "--map-root-user", "--mount", "--kill-child", "/bin/sh", "-c",
                 "mount --bind \"$0\" /opt && exec \"$@\"", folder.getFullPathName() };
    }

    Run run (juce::StringArray command)
    {
        juce::ChildProcess process;
        Run result;

        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return result;

        result.output = process.readAllProcessOutput();

        if (process.waitForProcessToFinish (90000))
            result.exitCode = (int) process.getExitCode();
        else
            process.kill();

        return result;
    }

    // The host's "info" on the built bundle with the tree's /opt and home folder, killed
    // when it takes longer than a scan ever should. The host takes its locale from the
    // environment as DAWs do, here a UTF-8 one, whose case folding JUCE's parser follows.
    // Counting reads, the output ends with the bytes the scan read ("rchar: n"), counted by
    // the shell that waited for it.
    Run scan (const ScanTree& scanTree, bool countReads = false)
    {
        scanTree.opt().createDirectory();
        scanTree.home().createDirectory();

        auto command = withOptAt (scanTree.opt());
        command.addArray ({ "/usr/bin/env", "-u", "DISPLAY", "LC_ALL=" + juce::String (utf8Locale),
                            "HOME=" + scanTree.home().getFullPathName(),
                            "XDG_CONFIG_HOME=" + scanTree.home().getChildFile (".config").getFullPathName() });

        if (countReads)
            command.addArray ({ "/bin/sh", "-c", "\"$@\"; status=$?; grep '^rchar:' /proc/$$/io; exit $status", "sh" });

        command.addArray ({ "timeout", "-s", "KILL", "45", TINDREL_HOST_BINARY, "info", builtPluginBundle().getFullPathName() });
        return run (command);
    }

    // The bytes a scan run counting its reads read; -1 when it didn't say.
    juce::int64 bytesRead (const Run& result)
    {
        const auto count = result.output.fromLastOccurrenceOf ("rchar:", false, false).trim();
        return count.isNotEmpty() && count.containsOnly ("0123456789") ? count.getLargeIntValue() : -1;
    }

    // Why this machine can't give a process a mount namespace of its own; empty when it can.
    juce::String privateMountsUnavailable()
    {
        const TemporaryTree folder;
        auto command = withOptAt (folder.root);
        command.add ("/bin/true");

        const auto result = run (command);
        return result.exitCode == 0 ? juce::String() : "no private mount namespace here: " + result.output;
    }

    void expectScanned (const Run& result)
    {
        EXPECT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("VORNIX Tindrel 2")) << result.output;
    }
}

// Every PNG the PNG library refuses crashed the plug-in while it was constructed.
TEST (BuiltPluginScan, DamagedPackImagesLeaveThePluginWhole)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    for (const auto& image : damagedPackImages())
    {
        SCOPED_TRACE (image.what);
        const ScanTree scanTree;
        const auto pack = scanTree.pack ("Pictured");
        ASSERT_TRUE (pack.createDirectory());
        ASSERT_TRUE (pack.getChildFile ("packImage.png").replaceWithData (image.png.getData(), image.png.getSize()));
        ASSERT_TRUE (pack.getChildFile ("Lead.tdrpx").replaceWithText ("<plist><dict/></plist>"));

        expectScanned (scan (scanTree));
    }
}

// A FIFO named like a file the plug-in reads kept it waiting for a writer for good, and a
// link to a file under /proc that says its size is 0 but never ends kept it reading for
// minutes: while it was constructed, or in its destructor, which waits for the background
// category scan. One kind of file a test: each takes a minute on a busy machine.
namespace
{
    struct SpecialFileKind
    {
        const char* name;
        bool (*make) (const juce::File&);
    };

    void PrintTo (const SpecialFileKind& kind, std::ostream* out)
    {
        *out << kind.name;
    }
}

class BuiltPluginScanSpecialFiles : public ::testing::TestWithParam<SpecialFileKind> {};

TEST_P (BuiltPluginScanSpecialFiles, InItsFoldersKeepNothingWaiting)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto& kind = GetParam();

    const struct { const char* what; juce::File (*where) (const ScanTree&); } places[] {
        { "a user preset", [] (const ScanTree& t) { return t.userPresets().getChildFile ("f.tdrpx"); } },
        { "a pack preset", [] (const ScanTree& t) { return t.pack ("Piped").getChildFile ("f.tdrpx"); } },
        { "a pack's information", [] (const ScanTree& t) { return t.pack ("Piped").getChildFile ("packInfo.plist"); } },
        { "a pack's image", [] (const ScanTree& t) { return t.pack ("Piped").getChildFile ("packImage.png"); } },
        { "the favourites settings", [] (const ScanTree& t) { return t.home().getChildFile (".config/VORNIX/VORNIX Tindrel 2/Tindrel2.settings"); } },
    };

    for (const auto& place : places)
    {
        SCOPED_TRACE (juce::String (kind.name) + " as " + place.what);
        const ScanTree scanTree;
        ASSERT_TRUE (kind.make (place.where (scanTree)));

        expectScanned (scan (scanTree));
    }
}

INSTANTIATE_TEST_SUITE_P (BuiltPluginScan, BuiltPluginScanSpecialFiles,
                          ::testing::Values (SpecialFileKind { "Fifo", makeFifo }, SpecialFileKind { "LinkToAFileWithoutEnd", linkToEndlessFile }),
                          [] (const ::testing::TestParamInfo<SpecialFileKind>& info) { return std::string (info.param.name); });

// A host's scan constructs the plug-in twice, to describe it and then to use it: links to a
// file under /proc that never ends, among the user presets, had each instance read each of
// them to a preset's limit (ten links took 15 s). The file is read once, to the limit.
TEST (BuiltPluginScan, AFileWithoutEndIsReadOnceNoFurtherThanAPresetMayBeLong)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto scanReading = [] (int links)
    {
        const ScanTree scanTree;
        const auto mine = scanTree.userPresets().getChildFile ("Mine.tdrpx");
        EXPECT_TRUE (mine.getParentDirectory().createDirectory() && mine.replaceWithText ("<plist><dict/></plist>"));

        for (int i = 0; i < links; ++i)
            EXPECT_TRUE (linkToEndlessFile (scanTree.userPresets().getChildFile ("x" + juce::String (i) + ".tdrpx")));

        const auto result = scan (scanTree, true);
        expectScanned (result);
        return bytesRead (result);
    };

    const auto withoutLinks = scanReading (0);
    const auto withLinks = scanReading (4);
    ASSERT_GT (withoutLinks, 0);
    ASSERT_GT (withLinks, 0);

    // The limit and a reader's last chunk, and a little for what else differs between runs.
    EXPECT_LT (withLinks - withoutLinks, maxPresetFileSize + 1024 * 1024);
}

// An entity that names itself overflowed the stack of the XML parser while the plug-in was
// constructed, entities that name each other would fill the memory; in every spelling the
// parser takes under the host's locale. One kind of file a test: each takes a minute on a
// busy machine.
namespace
{
    struct DeclaringFile
    {
        const char* name;
        juce::File (*where) (const ScanTree&);
        const char* pair;
    };

    void PrintTo (const DeclaringFile& file, std::ostream* out)
    {
        *out << file.name;
    }
}

class BuiltPluginScanFilesDeclaringEntities : public ::testing::TestWithParam<DeclaringFile> {};

TEST_P (BuiltPluginScanFilesDeclaringEntities, LeaveThePluginWhole)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const juce::String growing ("<!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
                 "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
                 "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>\n");

    // The entity named: "e" names itself in every spelling; "g" grows from the others.
    std::vector<std::pair<XmlProlog, const char*>> prologs { { { "entities naming each other", growing }, "g" } };

    for (const auto& prolog : entityDeclaringPrologs ("plist", "x&e;"))
        prologs.push_back ({ prolog, "e" });

    const auto& file = GetParam();

    for (const auto& [prolog, entity] : prologs)
    {
        SCOPED_TRACE (juce::String (file.name) + ", " + prolog.what);
        const ScanTree scanTree;
        const auto target = file.where (scanTree);
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.replaceWithText ("<?xml version=\"1.0\"?>\n" + prolog.text + "<plist><dict>"
                                             + juce::String (file.pair).replace ("ENTITY", entity) + "</dict></plist>\n"));

        expectScanned (scan (scanTree));
    }
}

INSTANTIATE_TEST_SUITE_P (BuiltPluginScan, BuiltPluginScanFilesDeclaringEntities,
                          ::testing::Values (DeclaringFile { "UserPreset", [] (const ScanTree& t) { return t.userPresets().getChildFile ("Lead.tdrpx"); },
                                                             "<key>Categories</key><array><string>&ENTITY;</string></array>" },
                                             DeclaringFile { "PackInformation", [] (const ScanTree& t) { return t.pack ("Declared").getChildFile ("packInfo.plist"); },
                                                             "<key>PackName</key><string>&ENTITY;</string>" }),
                          [] (const ::testing::TestParamInfo<DeclaringFile>& info) { return std::string (info.param.name); });

// File names are bytes. JUCE sized a name it listed by the characters it decodes but copied
// its bytes, so a name in another encoding (Windows-1252's euro sign is a lone 0x80) was
// written past its buffer: one such user preset aborted every instance that listed it.
TEST (BuiltPluginScan, FileNamesInAnyEncodingLeaveThePluginWhole)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const struct { const char* what; std::string name; } cases[] {
        { "Windows-1252", "Preset 5\x80" },
        { "continuation bytes only", std::string (240, '\x80') },
        { "a sequence longer than UTF-8 has", "Five \xf8\x88\x80\x80\x80 bytes" },
        { "an overlong nul", "Overlong \xc0\x80 nul" },
        { "a sequence cut short", "Cut short \xf0" },
    };

    for (const auto& [what, name] : cases)
    {
        SCOPED_TRACE (what);
        const ScanTree scanTree;
        const auto packs = scanTree.opt().getChildFile ("VORNIX/VORNIX Tindrel 2/Presets");
        ASSERT_TRUE (scanTree.userPresets().createDirectory() && packs.createDirectory());

        const auto inside = [] (const juce::File& folder, const std::string& child) { return folder.getFullPathName().toStdString() + "/" + child; };
        const auto pack = inside (packs, name);
        ASSERT_EQ (::mkdir (pack.c_str(), 0755), 0);

        // Written by their bytes: a juce::File would decode the name first.
        for (const auto& file : { inside (scanTree.userPresets(), name + ".tdrpx"), pack + "/" + name + ".tdrpx" })
            ASSERT_TRUE (std::ofstream (file) << "<plist><dict/></plist>") << file;

        expectScanned (scan (scanTree));
    }
}

// File names are bytes. JUCE read a byte that is no UTF-8 as ASCII (0xAF as '/', 0xAE as '.',
// 0xBA as ':', a lone 0x80 as the end), and juce::File splits a path holding "./" at each '/':
// loading the user preset "Pads.<AF>" aborted the host, and a pack folder named so crashed
// every instance while it was constructed. In the host with the editor open, the next-preset
// arrow steps through every preset listed (each user preset, and the one preset of each pack,
// sets the volume to a level of its own) and on to DEFAULT: each file is listed once, and
// loading it loads that very file.
TEST (BuiltPluginScan, PresetsAndPacksNamedByAnyBytesLoadTheirOwnFiles)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const std::string names[] { "\x80", "\xa0", ".\xaf", "\xae\xaf", "\xba", "\xc0\xaf", "\xe0\x80\xaf", "\xf0\x80\x80\xaf",
                                "Pads.\xaf", "b\xae\xaf", "x\xc2", "x\xe2", "x\xf0" };

    juce::Point<int> next;
    {
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        auto& arrow = *editor->getHeader().nextButton;
        next = editor->getLocalArea (&arrow, arrow.getLocalBounds()).getCentre();
    }

    const ScanTree scanTree;
    const auto packs = scanTree.opt().getChildFile ("VORNIX/VORNIX Tindrel 2/Presets");
    ASSERT_TRUE (scanTree.userPresets().createDirectory() && packs.createDirectory());

    // Written by their bytes: a juce::File would decode the name first.
    const auto inside = [] (const juce::File& folder, const std::string& child) { return folder.getFullPathName().toStdString() + "/" + child; };
    std::multiset<int> levels;   // in whole decibels, as the host shows them

    const auto writePreset = [&levels] (const std::string& file, int level)
    {
        levels.insert (level);
        return static_cast<bool> (std::ofstream (file) << "<plist version=\"1.0\"><dict><key>Volume</key><real>" << level << "</real></dict></plist>");
    };

    for (int i = 0; i < (int) std::size (names); ++i)
    {
        const auto& name = names[(size_t) i];
        const auto pack = inside (packs, name);
        ASSERT_EQ (::mkdir (pack.c_str(), 0755), 0);
        ASSERT_TRUE (writePreset (inside (scanTree.userPresets(), name + ".tdrpx"), -1 - i));
        ASSERT_TRUE (writePreset (pack + "/Lead.tdrpx", -21 - i));
    }

    juce::String script ("resize 1400 590");

    for (size_t i = 0; i <= levels.size(); ++i)
        script << "; click " << next.x << " " << next.y << "; params";

    auto command = withOptAt (scanTree.opt());
    command.addArray ({ "/usr/bin/env", "LC_ALL=" + juce::String (utf8Locale), "HOME=" + scanTree.home().getFullPathName(),
                        "XDG_CONFIG_HOME=" + scanTree.home().getChildFile (".config").getFullPathName(),
                        "xvfb-run", "--auto-servernum", "--server-args=" + juce::String (ownXServerArguments),
                        "timeout", "-s", "KILL", "90", TINDREL_HOST_BINARY, "editor", builtPluginBundle().getFullPathName(), script });
    const auto result = run (command);
    ASSERT_EQ (result.exitCode, 0) << result.output.getLastCharacters (2000);

    // The volume after each click, then once more at the end.
    std::vector<int> shown;

    for (const auto& line : juce::StringArray::fromLines (result.output))
        if (line.startsWith ("Volume = "))
            shown.push_back (line.fromFirstOccurrenceOf ("= ", false, false).getIntValue());

    ASSERT_EQ (shown.size(), levels.size() + 2) << result.output.getLastCharacters (2000);
    EXPECT_EQ (std::multiset<int> (shown.begin(), shown.begin() + (std::ptrdiff_t) levels.size()), levels);
    EXPECT_EQ (shown[levels.size()], 0) << "DEFAULT after every preset";
}

// Each user preset file is a row of the browser of its own: names that differ in a byte that is
// no UTF-8, and names of text that differ only in letter case (which show their files' names).
// In the host with the editor open, the browser lists both files of a pair, each drawn its own
// way at design and half size; loading a row, and stepping to the other with the header's
// arrows, loads that row's file; SAVE over one writes its file only, and so does DELETE; stars
// set and taken off stay on the presets clicked through a restart of the host. SAVE AS of a
// name with only the second file there writes a new file where the name differs from the
// second's in a byte, and the second's file where only in letter case. A pair in the older
// location (the user folder itself) stays two rows after SAVE moved the second into the presets
// folder under its file's name, and DELETE of the first then takes the first's file alone.
namespace
{
    struct BytesPair
    {
        const char* what;
        std::string first, second;   // file names without ".tdrpx"; first is listed first
        const char* typed;           // typed into SAVE AS with only second there; null: not typeable
        std::string typedWrites;     // the file name, without ".tdrpx", that SAVE AS of typed writes
        bool inOlderLocation = false;   // both files are in the user folder itself, not its "Presets"
    };

    void PrintTo (const BytesPair& pair, std::ostream* out)
    {
        *out << pair.what;
    }

    // Where the browser at 1400 x 590 (or half that) has what a script clicks and reads.
    struct BrowserPlaces
    {
        juce::Point<int> presetName, previous, next, saveButton, confirmSave, deleteButton, confirmDelete, saveAs;
        juce::Rectangle<int> rows[3], halfSizeRows[3];   // rows 0 (DEFAULT) to 2

        // A row's star fills its height at its left; the name is drawn beside it.
        static juce::Point<int> starOf (juce::Rectangle<int> row)
        {
            const auto side = row.getHeight() - 2;
            return { row.getX() + 1 + side / 2, row.getY() + 1 + side / 2 };
        }

        static juce::Rectangle<int> nameOf (juce::Rectangle<int> row)
        {
            return row.withTrimmedLeft (row.getHeight() + 4).reduced (0, 1);
        }
    };

    BrowserPlaces browserPlaces()
    {
        BrowserPlaces places;
        TindrelProcessor processor;
        const auto editor = openEditor (processor);
        auto& header = editor->getHeader();
        auto& browser = editor->getPresetBrowser();
        header.toggleBrowser();
        browser.confirmDialog->setMode (ConfirmDialog::deleteMode);

        const auto inEditor = [&editor] (juce::Component& c, juce::Rectangle<int> area) { return editor->getLocalArea (&c, area); };
        const auto centreOf = [&] (juce::Component& c) { return inEditor (c, c.getLocalBounds()).getCentre(); };

        editor->setSize (700, 295);

        for (int row = 0; row < 3; ++row)
            places.halfSizeRows[row] = inEditor (*browser.presetList, browser.presetList->getRowPosition (row, true));

        editor->setSize (1400, 590);

        for (int row = 0; row < 3; ++row)
            places.rows[row] = inEditor (*browser.presetList, browser.presetList->getRowPosition (row, true));

        places.presetName = centreOf (*header.presetNameButton);
        places.previous = centreOf (*header.previousButton);
        places.next = centreOf (*header.nextButton);
        places.saveButton = centreOf (*browser.saveButton);
        places.deleteButton = centreOf (*browser.deleteButton);
        places.confirmDelete = centreOf (*browser.confirmDialog->confirmButton);
        places.saveAs = centreOf (*browser.saveAsButton);

        browser.confirmDialog->setMode (ConfirmDialog::overwriteMode);
        places.confirmSave = centreOf (*browser.confirmDialog->confirmButton);
        return places;
    }

    // The names of the files one listing has and the other hasn't, or has with other bytes.
    std::set<std::string> filesChanged (const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after)
    {
        std::set<std::string> changed;

        for (const auto& [name, bytes] : before)
            if (const auto found = after.find (name); found == after.end() || found->second != bytes)
                changed.insert (name);

        for (const auto& [name, bytes] : after)
            if (before.count (name) == 0)
                changed.insert (name);

        return changed;
    }

    // The white of the names (and of a filled star, greyed under the mouse), not of a row.
    bool isInk (juce::Colour colour)
    {
        return juce::jmin (colour.getRed(), colour.getGreen(), colour.getBlue()) >= 0xc0;
    }

    // Whether two rows' names look alike: the rows' shades differ a little, and so do the
    // edges of the same letters drawn on them; a letter or a mark of its own differs by far more.
    bool namesLookAlike (const juce::Image& image, juce::Rectangle<int> first, juce::Rectangle<int> second)
    {
        const auto a = BrowserPlaces::nameOf (first), b = BrowserPlaces::nameOf (second);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (std::abs (image.getPixelAt (a.getX() + x, a.getY() + y).getBrightness()
                              - image.getPixelAt (b.getX() + x, b.getY() + y).getBrightness()) > 0.25f)
                    return false;

        return true;
    }
}

class BuiltPluginUserPresetsNamedByBytes : public ::testing::TestWithParam<BytesPair> {};

TEST_P (BuiltPluginUserPresetsNamedByBytes, ReachEachTheirOwnFileOnly)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const auto& pair = GetParam();
    const auto places = browserPlaces();
    const ScanTree scanTree;
    ASSERT_TRUE (scanTree.opt().createDirectory() && scanTree.userPresets().createDirectory());

    const auto presetsFolder = scanTree.userPresets().getFullPathName().toStdString();
    const auto olderFolder = scanTree.userPresets().getParentDirectory().getFullPathName().toStdString();
    const auto folder = pair.inOlderLocation ? olderFolder : presetsFolder;
    const auto file = [] (const std::string& name) { return name + ".tdrpx"; };

    // The preset files of both locations, those of the presets folder under "Presets/"; where
    // a file of the pair is, and where SAVE and SAVE AS write one.
    const auto presetFiles = [&]
    {
        std::map<std::string, std::string> files;

        for (const auto& [name, bytes] : filesIn (olderFolder))
            if (name.size() > 6 && name.compare (name.size() - 6, 6, ".tdrpx") == 0)
                files[name] = bytes;

        for (const auto& [name, bytes] : filesIn (presetsFolder))
            files["Presets/" + name] = bytes;

        return files;
    };

    const auto placed = [&] (const std::string& name) { return (pair.inOlderLocation ? "" : "Presets/") + file (name); };
    const auto written = [&] (const std::string& name) { return "Presets/" + file (name); };
    const auto at = [] (juce::Point<int> p) { return " " + juce::String (p.x) + " " + juce::String (p.y); };
    const auto shot = [&scanTree] (const char* name) { return scanTree.tree.root.getChildFile (juce::String (name) + ".png"); };

    // The mouse off the lists first: a star under it is greyed.
    const auto screenshot = [&shot] (const char* name) { return "; move 2 2; wait 100; screenshot " + shot (name).getFullPathName(); };

    // Written by their bytes: a juce::File would decode the name first.
    const auto writePreset = [&folder, &file] (const std::string& name, int level)
    {
        return static_cast<bool> (std::ofstream (folder + "/" + file (name))
                                  << "<plist version=\"1.0\"><dict><key>Volume</key><real>" << level << "</real></dict></plist>");
    };

    // The volume after each "params", and once more at the end; none when the host failed.
    const auto runHost = [&] (const juce::String& script)
    {
        auto command = withOptAt (scanTree.opt());
        command.addArray ({ "/usr/bin/env", "LC_ALL=" + juce::String (utf8Locale), "HOME=" + scanTree.home().getFullPathName(),
                            "XDG_CONFIG_HOME=" + scanTree.home().getChildFile (".config").getFullPathName(),
                            "xvfb-run", "--auto-servernum", "--server-args=" + juce::String (ownXServerArguments),
                            "timeout", "-s", "KILL", "90", TINDREL_HOST_BINARY, "editor", builtPluginBundle().getFullPathName(),
                            "resize 1400 590; click" + at (places.presetName) + script });
        const auto result = run (command);
        EXPECT_EQ (result.exitCode, 0) << result.output.getLastCharacters (2000);

        std::optional<std::vector<int>> volumes;

        if (result.exitCode == 0)
        {
            volumes.emplace();

            for (const auto& line : juce::StringArray::fromLines (result.output))
                if (line.startsWith ("Volume = "))
                    volumes->push_back (line.fromFirstOccurrenceOf ("= ", false, false).getIntValue());
        }

        return volumes;
    };

    const auto load = [&pair] (const juce::File& png)
    {
        const auto image = juce::ImageFileFormat::loadFrom (png);
        EXPECT_TRUE (image.isValid()) << png.getFullPathName();

        if (const auto folderForSnapshots = juce::SystemStats::getEnvironmentVariable ("TINDREL_SNAPSHOT_DIR", {}); folderForSnapshots.isNotEmpty())
            png.copyFileTo (juce::File (folderForSnapshots).getChildFile ("host-bytes-" + juce::String (pair.what)
                                                                          + "-" + png.getFileName()));

        return image;
    };

    // Which of rows 1 and 2 show a filled star.
    const auto stars = [&places] (const juce::Image& image)
    {
        const auto filled = [&image] (juce::Point<int> star) { return isInk (image.getPixelAt (star.x, star.y)); };
        return std::pair { filled (BrowserPlaces::starOf (places.rows[1])), filled (BrowserPlaces::starOf (places.rows[2])) };
    };

    // SAVE AS with only the second file there.
    if (pair.typed != nullptr)
    {
        ASSERT_TRUE (writePreset (pair.second, -3));
        const auto before = presetFiles();

        juce::String keys;

        for (const auto c : std::string (pair.typed))
            keys << "; key " << (c == ' ' ? juce::String ("space") : juce::String::charToString ((juce::juce_wchar) c));

        ASSERT_TRUE (runHost ("; click" + at (places.saveAs) + keys + "; key Return; wait 300"));

        const auto after = presetFiles();
        EXPECT_EQ (after.count (written (pair.typedWrites)), 1u);
        auto changed = std::set<std::string> { written (pair.typedWrites) };

        if (pair.inOlderLocation)
            changed.insert (placed (pair.second));   // moved into the presets folder

        EXPECT_EQ (filesChanged (before, after), changed);

        if (pair.typedWrites != pair.second || pair.inOlderLocation)
            ::unlink ((presetsFolder + "/" + file (pair.typedWrites)).c_str());
    }

    // Both files: each is a row of its own that looks unlike the other's. A star on the first,
    // one on the second, the first's taken off again: the second alone has one. Each row, chosen
    // or stepped to, loads its own file's volume; SAVE over the second, at another volume,
    // writes its file alone.
    ASSERT_TRUE (writePreset (pair.first, -1) && writePreset (pair.second, -2));
    const auto both = presetFiles();
    ASSERT_EQ (both.size(), 2u);

    const auto listing = runHost (screenshot ("listed") + "; resize 700 295" + screenshot ("listed-half") + "; resize 1400 590"
                                  + "; click" + at (BrowserPlaces::starOf (places.rows[1])) + "; click" + at (BrowserPlaces::starOf (places.rows[2]))
                                  + "; click" + at (BrowserPlaces::starOf (places.rows[1])) + screenshot ("starred")
                                  + "; click" + at (places.rows[1].getCentre()) + "; params; click" + at (places.next) + "; params; click"
                                  + at (places.previous) + "; params; click" + at (places.next) + "; set Volume=-9; click"
                                  + at (places.saveButton) + "; click" + at (places.confirmSave) + "; wait 300");
    ASSERT_TRUE (listing.has_value());
    EXPECT_EQ (*listing, (std::vector<int> { -1, -2, -1, -9 })) << "the volumes of the first, the second, the first, as saved";

    const auto listed = load (shot ("listed"));
    const auto listedHalf = load (shot ("listed-half"));
    EXPECT_FALSE (namesLookAlike (listed, places.rows[1], places.rows[2]));
    EXPECT_FALSE (namesLookAlike (listedHalf, places.halfSizeRows[1], places.halfSizeRows[2])) << "at half size";
    EXPECT_EQ (stars (load (shot ("starred"))), std::pair (false, true));

    const auto saved = presetFiles();
    ASSERT_EQ (saved.size(), 2u);
    EXPECT_EQ (filesChanged (both, saved), (std::set<std::string> { placed (pair.second), written (pair.second) })) << "written by SAVE";

    // After a restart the second still has its star, and the first alone has none; the second
    // loads what SAVE wrote. DELETE of the first takes its file only; the second keeps its star.
    const auto deleting = runHost (screenshot ("restarted") + "; click" + at (places.rows[2].getCentre()) + "; params; click"
                                   + at (places.rows[1].getCentre()) + "; click" + at (places.deleteButton)
                                   + "; click" + at (places.confirmDelete) + "; wait 300" + screenshot ("deleted"));
    ASSERT_TRUE (deleting.has_value() && ! deleting->empty());
    EXPECT_EQ (deleting->front(), -9) << "the second after a restart";

    EXPECT_EQ (stars (load (shot ("restarted"))), std::pair (false, true)) << "after a restart";
    const auto left = presetFiles();
    EXPECT_EQ (left.count (written (pair.second)), 1u);
    EXPECT_EQ (filesChanged (saved, left), std::set<std::string> { placed (pair.first) }) << "changed by DELETE";
    EXPECT_TRUE (stars (load (shot ("deleted"))).first) << "the second, listed first now, lost its star";
}

INSTANTIATE_TEST_SUITE_P (BuiltPluginScan, BuiltPluginUserPresetsNamedByBytes, ::testing::Values (
    BytesPair { "Windows1252Euro", "BASS 5", "BASS 5\x80", "bass 5", "bass 5" },
    BytesPair { "NoBreakSpace", "A B", "A\xa0" "B", "a b", "a b" },
    BytesPair { "DegreeSign", "900", "90\xb0", "900", "900" },
    BytesPair { "OverlongNul", "X", "X\xc0\x80", "x", "x" },
    BytesPair { "CutShort", "AB", "AB\xf0", "ab", "ab" },
    BytesPair { "BytesInAnotherCase", "PAD\x80", "pad\x80", nullptr, {} },
    BytesPair { "QuestionMarkAndByte", "X?", "X\x80", nullptr, {} },
    BytesPair { "TextInAnotherCase", "MINE", "mine", "Mine", "mine" },
    BytesPair { "OneLetterInAnotherCase", "Mine", "mine", "MINE", "mine" },
    BytesPair { "LettersBeyondAsciiInAnotherCase", "\xc3\x9c" "BER", "\xc3\xbc" "ber", nullptr, {} },
    BytesPair { "TextInAnotherCaseInTheOlderLocation", "MINE", "mine", "Mine", "mine", true }
), [] (const ::testing::TestParamInfo<BytesPair>& info) { return std::string (info.param.what); });

// A scan closes the plug-in, which stores the favourites: one made while a pack's folder was
// away, or a user preset renamed, erased those favourites for good, and so it did the lines
// it can't read. Scans change nothing in the settings, byte for byte, nor their permissions.
TEST (BuiltPluginScan, FavouritesOfPresetsAwayStay)
{
    if (const auto why = privateMountsUnavailable(); why.isNotEmpty())
        GTEST_SKIP() << why;

    const struct { const char* what; juce::File (*away) (const ScanTree&); } cases[] {
        { "a pack", [] (const ScanTree& t) { return t.pack ("Evil"); } },
        { "a user preset", [] (const ScanTree& t) { return t.userPresets().getChildFile ("Lead.tdrpx"); } },
        { "the user presets folder", [] (const ScanTree& t) { return t.userPresets(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScanTree scanTree;
        const auto settings = scanTree.home().getChildFile (".config/VORNIX/VORNIX Tindrel 2/Tindrel2.settings");
        ASSERT_TRUE (scanTree.pack ("Evil").createDirectory() && scanTree.userPresets().createDirectory()
                     && settings.getParentDirectory().createDirectory());
        ASSERT_TRUE (scanTree.pack ("Evil").getChildFile ("Good One.tdrpx").replaceWithText ("<plist><dict/></plist>"));
        ASSERT_TRUE (scanTree.userPresets().getChildFile ("Lead.tdrpx").replaceWithText ("<plist><dict/></plist>"));
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                                               "  <VALUE name=\"Favourites\" val=\"EVIL/GOOD ONE&#10;USER/LEAD&#10;/USER/FUTURE%41&#10;/USER/CUT SHORT%&#10;\"/>\r\n"
                                               "</PROPERTIES>\r\n"));
        ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0640), 0);

        juce::MemoryBlock before, after;
        ASSERT_TRUE (settings.loadFileAsData (before));

        const auto away = c.away (scanTree), parked = scanTree.tree.root.getChildFile ("parked");
        ASSERT_TRUE (away.moveFileTo (parked));
        expectScanned (scan (scanTree));

        away.deleteRecursively();
        ASSERT_TRUE (parked.moveFileTo (away));
        expectScanned (scan (scanTree));

        ASSERT_TRUE (settings.loadFileAsData (after));
        EXPECT_EQ (after.toString(), before.toString());

        struct stat info {};
        ASSERT_EQ (::stat (settings.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, 0640u);
    }
}
