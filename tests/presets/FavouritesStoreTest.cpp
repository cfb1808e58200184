#include "presets/FavouritesStore.h"
#include "presets/HostileFiles.h"
#include "presets/RegularFile.h"
#include "presets/SettingsLockHolder.h"
#include "presets/TemporaryTree.h"
#include "support/FileSizeLimit.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <functional>
#include <set>
#include <string_view>

namespace
{
    // The favourites a text names, whatever their order.
    std::set<juce::String> linesOf (const juce::String& text)
    {
        juce::StringArray lines;
        lines.addTokens (text, "\n", {});
        lines.removeEmptyStrings();
        return { lines.begin(), lines.end() };
    }

    using Lines = std::set<juce::String>;

    // What a path is: its kind and, for a link, where it points and what is there.
    juce::String kindOf (const juce::File& path)
    {
        const auto name = path.getFullPathName().toRawUTF8();
        struct stat info;

        if (::lstat (name, &info) != 0)
            return "nothing";

        juce::String kind;
        kind << "type " << (int) (info.st_mode & S_IFMT);

        if (S_ISLNK (info.st_mode))
        {
            char target[PATH_MAX] {};
            kind << ", link to " << juce::String::fromUTF8 (target, (int) ::readlink (name, target, sizeof (target) - 1));
            kind << (::stat (name, &info) == 0 ? ", which is of type " + juce::String ((int) (info.st_mode & S_IFMT)) : ", which is missing");
        }

        return kind;
    }

    // What a save could change besides the kind: a directory's entries, a file's bytes.
    juce::String contentsOf (const juce::File& path)
    {
        if (path.isDirectory())
            return path.findChildFiles (juce::File::findFilesAndDirectories, false).size() == 1
                       ? path.getChildFile ("kept").loadFileAsString() : "a changed directory";

        if (const auto data = readRegularFile (path, 2 * FavouritesStore::maxFileSize))
            return juce::String::toHexString ((juce::int64) std::hash<std::string_view>() ({ static_cast<const char*> (data->getData()), data->getSize() }));

        return {};
    }

    constexpr const char* marker = "LEAKED-FROM-ELSEWHERE";

    juce::String settingsWith (const juce::String& favourites, const juce::String& doctype = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype
             + "<PROPERTIES>\n  <VALUE name=\"Favourites\" val=\"" + favourites + "\"/>\n</PROPERTIES>\n";
    }

    // A temporary tree and the settings file in it.
    struct SettingsTree
    {
        TemporaryTree tree;
        const juce::File settings = tree.folders().settingsRoot;
        const juce::File path = settings.getChildFile ("Tindrel2.settings");
    };

    // Whatever can take the settings file's place in the user's folder.
    struct HostileSettings
    {
        const char* what;

        // Makes it at the settings path (other files go elsewhere); gives the FIFOs made.
        std::function<std::vector<juce::File> (const juce::File& settings, const juce::File& elsewhere)> make;

        // The favourites read from it.
        Lines read;

        // What the path holds once they are saved with one more: none when it must be left
        // exactly as it was.
        Lines afterSave;
    };

    std::vector<juce::File> linkTo (const juce::File& settings, const juce::String& target)
    {
        settings.getParentDirectory().createDirectory();
        EXPECT_EQ (::symlink (target.toRawUTF8(), settings.getFullPathName().toRawUTF8()), 0);
        return {};
    }

    // A link to a device node of the test's own, of the kind of /dev/zero (minor 5) or
    // /dev/urandom (9): a store that wrote through it would write to no device of the machine.
    std::vector<juce::File> linkToDevice (const juce::File& settings, const juce::File& elsewhere, unsigned int minor)
    {
        const auto node = elsewhere.getChildFile ("device");
        EXPECT_EQ (::mknod (node.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, minor)), 0) << "making a device node";
        return linkTo (settings, node.getFullPathName());
    }

    std::vector<juce::File> fileWith (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text));
        return {};
    }

    // Settings whose favourites are those bytes as they are, UTF-8 or not.
    std::vector<juce::File> settingsBytesWith (const juce::File& file, const std::string& favourites)
    {
        file.getParentDirectory().createDirectory();
        const auto bytes = settingsWith ("@").toStdString();
        const auto text = bytes.substr (0, bytes.find ('@')) + favourites + bytes.substr (bytes.find ('@') + 1);
        EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
        return {};
    }

    // A DOCTYPE that takes its declarations from another file, and one whose entity names
    // itself. Read from the file, JUCE's parser would read the other file or recurse
    // without end.
    std::vector<juce::File> withDoctype (const juce::File& settings, const juce::File& elsewhere, const juce::String& doctype)
    {
        fileWith (elsewhere.getChildFile ("secret.dtd"), "<!ENTITY leak \"" + juce::String (marker) + "\">");
        return fileWith (settings, settingsWith ("PACK/ONE&#10;&leak;", doctype.replace ("SECRET", elsewhere.getChildFile ("secret.dtd").getFullPathName())));
    }

    std::vector<HostileSettings> hostileSettings()
    {
        return {
            { "a FIFO", [] (const juce::File& s, const juce::File&) {
                  EXPECT_TRUE (makeFifo (s));
                  return std::vector<juce::File> { s }; }, {}, {} },
            { "a link to a FIFO", [] (const juce::File& s, const juce::File& e) {
                  EXPECT_TRUE (makeFifo (e.getChildFile ("fifo")));
                  linkTo (s, e.getChildFile ("fifo").getFullPathName());
                  return std::vector<juce::File> { e.getChildFile ("fifo") }; }, {}, {} },
            { "a link to nothing", [] (const juce::File& s, const juce::File& e) { return linkTo (s, e.getChildFile ("missing").getFullPathName()); }, {}, {} },
            { "a directory", [] (const juce::File& s, const juce::File&) { return fileWith (s.getChildFile ("kept"), "contents"); }, {}, {} },
            { "settings beyond the size limit", [] (const juce::File& s, const juce::File&) {
                  auto text = settingsWith ("PACK/ONE");
                  return fileWith (s, text + juce::String::repeatedString (" ", (int) FavouritesStore::maxFileSize + 1 - text.length())); },
              {}, {} },
            { "bytes that are no text", [] (const juce::File& s, const juce::File&) {
                  juce::MemoryBlock bytes (4096);
                  juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
                  EXPECT_TRUE (s.getParentDirectory().createDirectory() && s.replaceWithData (bytes.getData(), bytes.getSize()));
                  return std::vector<juce::File>(); }, {}, {} },
            { "settings cut short", [] (const juce::File& s, const juce::File&) { return fileWith (s, settingsWith ("PACK/ONE").dropLastCharacters (20)); }, {}, {} },
            { "XML of another kind", [] (const juce::File& s, const juce::File&) { return fileWith (s, "<plist><dict><key>Favourites</key></dict></plist>"); }, {}, {} },
            { "a DOCTYPE naming another file", [] (const juce::File& s, const juce::File& e) {
                  return withDoctype (s, e, "<!DOCTYPE PROPERTIES SYSTEM \"SECRET\">\n"); }, {}, {} },
            { "a DOCTYPE with an entity from another file", [] (const juce::File& s, const juce::File& e) {
                  return withDoctype (s, e, "<!DOCTYPE PROPERTIES [<!ENTITY % secret SYSTEM \"SECRET\"> %secret;]>\n"); }, {}, {} },
            { "a DOCTYPE whose entity names itself", [] (const juce::File& s, const juce::File& e) {
                  return withDoctype (s, e, "<!DOCTYPE PROPERTIES [<!ENTITY leak \"x&leak;\">]>\n"); }, {}, {} },
            { "a DOCTYPE in lower case", [] (const juce::File& s, const juce::File& e) {
                  return withDoctype (s, e, "<!doctype PROPERTIES SYSTEM \"SECRET\">\n"); }, {}, {} },
            { "an escape naming an entity", [] (const juce::File& s, const juce::File&) { return fileWith (s, settingsWith ("PACK/ONE&#10;&leak;")); }, {}, {} },
            { "a \"/\" spelled overlong", [] (const juce::File& s, const juce::File&) { return settingsBytesWith (s, "USER\xc0\xafLEAD&#10;"); }, {}, {} },
            { "a NUL spelled overlong", [] (const juce::File& s, const juce::File&) { return settingsBytesWith (s, "PACK/ONE\xc0\x80USER/TWO&#10;"); }, {}, {} },
            { "a surrogate", [] (const juce::File& s, const juce::File&) { return settingsBytesWith (s, "PACK/\xed\xa0\x80&#10;"); }, {}, {} },
            { "a reference to a surrogate", [] (const juce::File& s, const juce::File&) { return settingsBytesWith (s, "PACK/&#xD800;&#10;"); }, {}, {} },
            { "an empty file", [] (const juce::File& s, const juce::File&) { return fileWith (s, {}); }, {}, { "USER/NEW" } },
            { "a link to settings", [] (const juce::File& s, const juce::File& e) {
                  fileWith (e.getChildFile ("real.settings"), settingsWith ("PACK/ONE&#10;"));
                  return linkTo (s, e.getChildFile ("real.settings").getFullPathName()); },
              { "PACK/ONE" }, { "PACK/ONE", "USER/NEW" } },
        };
    }

    // Links to device nodes, which only a process that may make one (root) can set up.
    std::vector<HostileSettings> deviceSettings()
    {
        return {
            { "a link to a zero device", [] (const juce::File& s, const juce::File& e) { return linkToDevice (s, e, 5); }, {}, {} },
            { "a link to a random device", [] (const juce::File& s, const juce::File& e) { return linkToDevice (s, e, 9); }, {}, {} },
        };
    }

    bool canMakeDeviceNodes()
    {
        const TemporaryTree tree;
        const auto node = tree.root.getChildFile ("device");
        return ::mknod (node.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 5)) == 0;
    }

    // What is at the settings path reads as the favourites expected, without waiting on it or
    // reading other files, and a save leaves it as it was or as expected.
    void expectReadAndKept (const HostileSettings& hostile)
    {
        SCOPED_TRACE (hostile.what);
        const SettingsTree files;
        const auto& [tree, settings, path] = files;
        const auto elsewhere = tree.root.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());

        const auto fifos = hostile.make (path, elsewhere);
        const auto kind = kindOf (path), contents = contentsOf (path);
        juce::String read, reread;

        EXPECT_TRUE (endsWithoutWaitingOn (fifos, [&]
        {
            FavouritesStore store (settings);
            read = store.load();
            store.save (read.trimEnd() + "\nUSER/NEW\n");
            reread = FavouritesStore (settings).load();
        }));

        EXPECT_EQ (linesOf (read), hostile.read);
        EXPECT_FALSE (read.contains (marker) || reread.contains (marker));
        EXPECT_EQ (kindOf (path), kind);

        if (hostile.afterSave.empty())
        {
            EXPECT_EQ (contentsOf (path), contents);
            EXPECT_EQ (linesOf (reread), hostile.read);
        }
        else
        {
            EXPECT_EQ (linesOf (reread), hostile.afterSave);
        }
    }
}

// Instances of the plug-in share one settings file; each keeps its own store on it.
TEST (FavouritesStore, InstancesDoNotUndoEachOthersFavourites)
{
    TemporaryTree tree;
    const auto settings = tree.folders().settingsRoot;

    FavouritesStore first (settings), second (settings);
    EXPECT_EQ (first.load(), "");
    EXPECT_EQ (second.load(), "");

    first.save ("KEYS/GRAND\n");
    second.save ("USER/MINE\n");
    EXPECT_EQ (linesOf (FavouritesStore (settings).load()), (Lines { "KEYS/GRAND", "USER/MINE" }));

    // Closing without changes of its own stores nothing.
    first.save ("KEYS/GRAND\n");
    EXPECT_EQ (linesOf (FavouritesStore (settings).load()), (Lines { "KEYS/GRAND", "USER/MINE" }));

    // An instance's own removal is kept, and so is what the other one added.
    second.save ("");
    EXPECT_EQ (FavouritesStore (settings).load(), "KEYS/GRAND\n");

    // A removal by another instance isn't undone by a stale copy of the line.
    FavouritesStore third (settings);
    EXPECT_EQ (third.load(), "KEYS/GRAND\n");
    first.save ("");
    third.save ("KEYS/GRAND\nUSER/OTHER\n");
    EXPECT_EQ (FavouritesStore (settings).load(), "USER/OTHER\n");
}

TEST (FavouritesStore, TheTextLivesInTheSettingsFolder)
{
    TemporaryTree tree;
    const auto settings = tree.folders().settingsRoot;

    FavouritesStore (settings).save ("PACK/PRESET\n");
    EXPECT_TRUE (settings.getChildFile ("Tindrel2.settings").existsAsFile());

    // Without a folder nothing is kept anywhere.
    FavouritesStore nowhere { juce::File() };
    nowhere.save ("PACK/PRESET\n");
    EXPECT_EQ (nowhere.load(), "");
}

// The settings file lies in the user's folder, where anything can take its place. What can't
// be read as settings reads as no favourites, without waiting on it or reading other files,
// and is left exactly as it was; a link is followed to the settings it names.
TEST (FavouritesStore, WhatIsNoSettingsFileIsNeitherReadNorReplaced)
{
    for (const auto& hostile : hostileSettings())
        expectReadAndKept (hostile);
}

// So is a link to a device that never ends, read or written.
TEST (FavouritesStore, ALinkToADeviceIsNeitherReadNorWrittenThrough)
{
    if (! canMakeDeviceNodes())
        GTEST_SKIP() << "this process may not make device nodes (that takes root)";

    for (const auto& hostile : deviceSettings())
        expectReadAndKept (hostile);
}

// Stores before this one kept the favourites through juce::PropertiesFile: each reads what
// the other wrote, and this one writes the same bytes, other keys kept.
TEST (FavouritesStore, ReadsAndWritesThePropertiesFileForm)
{
    TemporaryTree tree;
    const auto settings = tree.folders().settingsRoot;
    const auto path = settings.getChildFile ("Tindrel2.settings");

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;

    const auto writeWithPropertiesFile = [&options] (const juce::File& file, const juce::String& favourites)
    {
        juce::PropertiesFile properties (file, options);
        properties.setValue ("Favourites", favourites);
        properties.setValue ("Other", "<kept a=\"1\"/>");
        return properties.save();
    };

    ASSERT_TRUE (writeWithPropertiesFile (path, "KEYS/GRAND\nUSER/MINE\n"));

    FavouritesStore store (settings);
    EXPECT_EQ (store.load(), "KEYS/GRAND\nUSER/MINE\n");
    store.save ("KEYS/GRAND\nPADS/\"WARM\" & <SOFT>\n");

    juce::PropertiesFile properties (path, options);
    EXPECT_EQ (properties.getValue ("Favourites"), "KEYS/GRAND\nPADS/\"WARM\" & <SOFT>\n");
    EXPECT_EQ (properties.getValue ("Other"), "<kept a=\"1\"/>");

    const auto same = tree.root.getChildFile ("same.settings");
    ASSERT_TRUE (writeWithPropertiesFile (same, "KEYS/GRAND\nPADS/\"WARM\" & <SOFT>\n"));
    EXPECT_EQ (path.loadFileAsString(), same.loadFileAsString());
}

namespace
{
    juce::PropertiesFile::Options propertiesFileOptions()
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;
        return options;
    }

    // Every value as PropertiesFile reads the file.
    juce::StringPairArray propertiesIn (const juce::File& file)
    {
        return juce::PropertiesFile (file, propertiesFileOptions()).getAllProperties();
    }
}

// Settings that PropertiesFile writes and reads, in every form it reads them, and as a user
// may have edited them: the store reads the favourites PropertiesFile reads, and saving
// changes nothing but the favourites' entry, every other byte kept.
TEST (FavouritesStore, ReadsWhatPropertiesFileReadsAndKeepsTheRest)
{
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n";
    const auto other = std::string ("  <VALUE name=\"Other\">\n    <kept a=\"1 &amp; 2\"><b/>text</kept>\n  </VALUE>\n");
    const struct { const char* what; std::string before, entry, after; } cases[] {
        { "settings as PropertiesFile writes them", header + "<PROPERTIES>\n" + other + "  ",
          "<VALUE name=\"Favourites\" val=\"KEYS/GRAND&#10;/USER/A%22B&#10;&#220;BER/&quot;&lt;&amp;&gt;'&#10;&#13;&#9;/X&#10;\"/>",
          "\n  <VALUE name=\"Last\" val=\"1\"/>\n</PROPERTIES>\n" },
        { "comments naming declarations", "<!-- <!DOCTYPE x [<!ENTITY a \"b\">]> -->\n" + header + "<PROPERTIES><!-- <!ENTITY c \"d\"> -->\n  ",
          "<VALUE name=\"Favourites\" val=\"KEYS/GRAND&#10;\"><!-- <!DOCTYPE --></VALUE>", "\n</PROPERTIES>\n<!-- <!ENTITY -->" },
        { "single quotes, hexadecimal references and unescaped text", header + "<PROPERTIES>\n  ",
          "<VALUE val='KEYS/GRAND&#xA;USER/&apos;\xc3\xbc\"&#x1F3B9;&#10;' name='Favourites' other=\"x\" />", "\n</PROPERTIES>" },
        { "a byte order mark, line ends of two bytes and no declaration", "\xef\xbb\xbf<PROPERTIES >\r\n  ",
          "<VALUE\r\n    name = \"Favourites\"\r\n    val=\"KEYS/GRAND&#10;\"></VALUE   >", "\r\n</PROPERTIES   >\r\n" },
        { "two favourites entries, of which PropertiesFile reads the last",
          header + "<PROPERTIES>\n  <VALUE name=\"Favourites\" val=\"OLD/ONE&#10;\"/>\n" + other + "  ",
          "<VALUE name=\"Favourites\" val=\"KEYS/GRAND&#10;\"/>", "\n</PROPERTIES>\n" },
        { "favourites kept as an element", header + "<PROPERTIES>\n  ",
          "<VALUE name=\"Favourites\">\n    <X a=\"1\">\n      <Y/>\n    </X>\n  </VALUE>", "\n</PROPERTIES>\n" },
        { "favourites kept as text", header + "<PROPERTIES>\n  ", "<VALUE name=\"Favourites\" val=\"A/B\">KEYS/GRAND &amp; MORE</VALUE>", "\n</PROPERTIES>\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const SettingsTree files;
        const auto& [tree, settings, path] = files;
        const auto text = c.before + c.entry + c.after;
        ASSERT_TRUE (settings.createDirectory() && path.replaceWithData (text.data(), text.size()));
        const auto properties = propertiesIn (path);

        FavouritesStore store (settings);
        const auto read = store.load();
        EXPECT_EQ (read, properties["Favourites"]);
        ASSERT_TRUE (read.isNotEmpty());

        store.save (read.trimCharactersAtEnd ("\n") + "\nUSER/NEW\n");

        auto expected = properties;
        expected.set ("Favourites", read.trimCharactersAtEnd ("\n") + "\nUSER/NEW\n");
        EXPECT_EQ (propertiesIn (path), expected);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (path.loadFileAsData (bytes));
        const std::string written (static_cast<const char*> (bytes.getData()), bytes.getSize());
        EXPECT_EQ (written.substr (0, c.before.size()), c.before);
        EXPECT_GE (written.size(), c.after.size());
        EXPECT_EQ (written.substr (written.size() - std::min (written.size(), c.after.size())), c.after);
    }
}

// Whatever the settings held before, the store writes the bytes PropertiesFile writes for
// the same values.
TEST (FavouritesStore, WritesTheBytesPropertiesFileWrites)
{
    const struct { const char* what; std::vector<std::pair<juce::String, juce::String>> before; } cases[] {
        { "no file", {} },
        { "no values", { { "Other", "" } } },
        { "another value", { { "Other", "<kept a=\"1\"/>" } } },
        { "favourites among other values", { { "First", "1" }, { "Favourites", "KEYS/GRAND\nUSER/A\"B & <C>\n" }, { "Last", "<x/>" } } },
        { "favourites kept as an element", { { "Favourites", "<X a=\"1\"/>" }, { "Last", "2" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const SettingsTree files;
        const auto& [tree, settings, path] = files;
        const auto same = tree.root.getChildFile ("same.settings");
        ASSERT_TRUE (settings.createDirectory());

        // PropertiesFile writes the values it holds, the favourites where they were or last.
        const auto writeWithPropertiesFile = [&c] (const juce::File& file, const juce::String& favourites)
        {
            juce::PropertiesFile properties (file, propertiesFileOptions());

            for (const auto& [key, value] : c.before)
                if (key != "Other" || value.isNotEmpty())
                    properties.setValue (key, value);

            if (favourites.isNotEmpty())
                properties.setValue ("Favourites", favourites);

            return properties.save();
        };

        if (! c.before.empty())
        {
            ASSERT_TRUE (writeWithPropertiesFile (path, {}));
        }

        // The new line first: PropertiesFile keeps a text that begins with an element as
        // that element, which the store never does.
        FavouritesStore store (settings);
        const auto read = store.load();
        const auto favourites = juce::String::fromUTF8 ("PADS/\"WARM\" & <SOFT> \xc3\xbc\t\n")
                              + (read.isEmpty() ? juce::String() : read.trimCharactersAtEnd ("\n") + "\n");
        store.save (favourites);

        ASSERT_TRUE (writeWithPropertiesFile (same, favourites));
        EXPECT_EQ (path.loadFileAsString(), same.loadFileAsString());
    }
}

// A settings file the user made read-only holds the favourites as they are: it is read and
// never replaced. One that may be written is replaced by a file of the same permissions.
TEST (FavouritesStore, AReadOnlyFileStaysAndAReplacedOneKeepsItsPermissions)
{
    const struct { mode_t mode; bool replaced; } cases[] {
        { 0444, false }, { 0400, false }, { 0555, false }, { 0644, true }, { 0600, true }, { 0640, true }, { 0664, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c.mode));
        const SettingsTree files;
        const auto& [tree, settings, path] = files;
        ASSERT_TRUE (settings.createDirectory() && path.replaceWithText (settingsWith ("PACK/ONE&#10;")));
        ASSERT_EQ (::chmod (path.getFullPathName().toRawUTF8(), c.mode), 0);
        const auto contents = contentsOf (path);

        FavouritesStore store (settings);
        EXPECT_EQ (store.load(), "PACK/ONE\n");
        store.save ("PACK/ONE\nUSER/NEW\n");

        struct stat info {};
        ASSERT_EQ (::stat (path.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 07777, c.mode);
        const auto expected = c.replaced ? Lines { "PACK/ONE", "USER/NEW" } : Lines { "PACK/ONE" };
        EXPECT_EQ (linesOf (FavouritesStore (settings).load()), expected);

        if (! c.replaced)
        {
            EXPECT_EQ (contentsOf (path), contents);
        }
    }
}

namespace
{
    // What can keep a save from reaching the file for a while: a write cut short (a full
    // disk, a quota, a file-size limit), and another process holding the lock.
    enum class Obstacle
    {
        writeCutShort,
        lockHeld
    };

    // Every name in the settings folder but the lock's: no temporary file stays behind.
    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            if (file.getFileName() != FavouritesStore::lockFileName)
                names.add (file.getFileName());

        names.sort (false);
        return names;
    }

    const std::chrono::milliseconds shortWait { 50 };
}

// A save that can't reach the file writes nothing, leaves the file whole, says why, and
// keeps the instance's change: it still shows, merged with what others store meanwhile,
// and the next save that succeeds writes it.
TEST (FavouritesStore, AFailedSaveLeavesTheFileWholeAndItsChangeGoesWithTheNextSave)
{
    const struct { Obstacle obstacle; const char* reason; } cases[] {
        { Obstacle::writeCutShort, "the settings file could not be written" },
        { Obstacle::lockHeld, "another instance of the plug-in is saving them" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const SettingsTree files;
        const auto& [tree, settings, path] = files;

        ASSERT_TRUE (FavouritesStore (settings).save ("PACK/A\nPACK/B\n").wasOk());
        const auto before = contentsOf (path);
        const auto names = namesIn (settings);

        FavouritesStore store (settings, FavouritesStore::maxFileSize, shortWait);
        EXPECT_EQ (store.load(), "PACK/A\nPACK/B\n");

        auto result = juce::Result::ok();

        if (c.obstacle == Obstacle::writeCutShort)
        {
            // Room for fewer bytes than the new file has, more than the old one had.
            const FileSizeLimit limit ((rlim_t) path.getSize() + 4);
            ASSERT_TRUE (limit.isSet);
            result = store.save ("PACK/A\nPACK/B\nPACK/C\n");
        }
        else
        {
            SettingsLockHolder lock (settings);
            ASSERT_TRUE (lock.isHeld);
            EXPECT_TRUE (endsWhileHeld (lock, [&] { result = store.save ("PACK/A\nPACK/B\nPACK/C\n"); }));
        }

        EXPECT_TRUE (result.failed());
        EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::HasSubstr (c.reason));
        EXPECT_EQ (contentsOf (path), before);
        EXPECT_EQ (namesIn (settings), names);
        EXPECT_EQ (linesOf (FavouritesStore (settings).load()), (Lines { "PACK/A", "PACK/B" }));

        // Another instance stores a star meanwhile; this one still shows its own.
        FavouritesStore other (settings);
        other.load();
        ASSERT_TRUE (other.save ("PACK/A\nPACK/B\nPACK/E\n").wasOk());
        const auto shown = store.load();
        EXPECT_EQ (linesOf (shown), (Lines { "PACK/A", "PACK/B", "PACK/C", "PACK/E" }));

        EXPECT_TRUE (store.save (shown + "PACK/D\n").wasOk());
        EXPECT_EQ (linesOf (FavouritesStore (settings).load()), (Lines { "PACK/A", "PACK/B", "PACK/C", "PACK/D", "PACK/E" }));
        EXPECT_EQ (namesIn (settings), names);
    }
}

// The failed change goes with the next save even when the instance never loads between.
TEST (FavouritesStore, AStarWhoseSaveFailedIsSavedWithTheNextOne)
{
    const SettingsTree files;
    const auto& [tree, settings, path] = files;
    ASSERT_TRUE (FavouritesStore (settings).save ("PACK/A\nPACK/B\n").wasOk());

    FavouritesStore store (settings);
    store.load();

    {
        const FileSizeLimit limit ((rlim_t) path.getSize());
        ASSERT_TRUE (limit.isSet);
        EXPECT_TRUE (store.save ("PACK/A\nPACK/B\nPACK/C\n").failed());
    }

    EXPECT_TRUE (store.save ("PACK/A\nPACK/B\nPACK/C\nPACK/D\n").wasOk());
    EXPECT_EQ (linesOf (FavouritesStore (settings).load()), (Lines { "PACK/A", "PACK/B", "PACK/C", "PACK/D" }));
}

// Settings larger than the store reads would read as none, and every later star would be
// lost: a save that would grow them past that writes nothing and says so. Fewer stars fit
// again.
TEST (FavouritesStore, NothingIsWrittenThatCouldNotBeReadBack)
{
    const SettingsTree files;
    const auto& [tree, settings, path] = files;
    constexpr juce::int64 limit = 2000;

    const auto favourites = [] (int count)
    {
        juce::String text;

        for (int i = 0; i < count; ++i)
            text << "PACK/PRESET NUMBER " << i << "\n";

        return text;
    };

    FavouritesStore store (settings, limit, shortWait);
    ASSERT_TRUE (store.save (favourites (40)).wasOk());
    ASSERT_LE (path.getSize(), limit);
    const auto before = contentsOf (path);

    const auto result = store.save (favourites (100));
    EXPECT_TRUE (result.failed());
    EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::HasSubstr ("more of them than the settings file holds"));
    EXPECT_EQ (contentsOf (path), before);
    EXPECT_EQ (FavouritesStore (settings, limit, shortWait).load(), favourites (40));

    EXPECT_TRUE (store.save (favourites (50)).wasOk());
    EXPECT_LE (path.getSize(), limit);
    EXPECT_EQ (FavouritesStore (settings, limit, shortWait).load(), favourites (50));
}

// Another process may hold the lock for ever (stopped, hung): loading never waits for it,
// and a save waits a bounded time, then writes nothing and says so. A save waits for one that
// lets go within the bound, and then saves: that holder lets go once the save has found it
// held, and the bound is one that no machine's scheduling reaches, since what counts is that
// the save waited.
TEST (FavouritesStore, ASaveWaitsForTheLockABoundedTime)
{
    const struct { const char* what; bool letGo; std::chrono::milliseconds wait; const char* stored; } cases[] {
        { "held for ever", false, FavouritesStore::maxLockWait, "PACK/A\n" },
        { "let go within the wait", true, std::chrono::minutes (1), "PACK/A\nPACK/B\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const SettingsTree files;
        const auto& [tree, settings, path] = files;
        ASSERT_TRUE (FavouritesStore (settings).save ("PACK/A\n").wasOk());

        SettingsLockHolder lock (settings);
        ASSERT_TRUE (lock.isHeld);
        bool foundHeld = false;
        juce::String loaded;
        auto saved = juce::Result::ok();

        const auto lockLettingGo = [&] (int descriptor)
        {
            const auto locked = ::flock (descriptor, LOCK_EX | LOCK_NB);
            const auto error = errno;

            if (locked != 0 && error == EWOULDBLOCK && ! std::exchange (foundHeld, true) && c.letGo)
                lock.release();

            errno = error;
            return locked;
        };

        EXPECT_TRUE (endsWhileHeld (lock, [&]
        {
            FavouritesStore store (settings, FavouritesStore::maxFileSize, c.wait, lockLettingGo);
            loaded = store.load();
            saved = store.save ("PACK/A\nPACK/B\n");
        }));

        EXPECT_TRUE (foundHeld);
        EXPECT_EQ (loaded, "PACK/A\n");
        EXPECT_EQ (saved.wasOk(), c.letGo) << saved.getErrorMessage();
        EXPECT_EQ (FavouritesStore (settings).load(), c.stored);
    }
}

namespace
{
    // Stars "<prefix>/STAR <n>" for n from 0 to the count, a save each, as an instance of the
    // plug-in in another process does, once told to go.
    int starOneByOne (const std::vector<std::string>& arguments)
    {
        FavouritesStore store (juce::File (arguments.at (0)), FavouritesStore::maxFileSize, std::chrono::minutes (1));
        const auto count = std::stoi (arguments.at (2));

        childRoutines::say ("ready");
        childRoutines::hear();

        for (int n = 0; n < count; ++n)
        {
            const auto text = store.load() + juce::String (arguments.at (1)) + "/STAR " + juce::String (n) + "\n";

            if (const auto saved = store.save (text); saved.failed())
            {
                childRoutines::say (saved.getErrorMessage().toStdString());
                return 1;
            }
        }

        childRoutines::say ("done");
        return 0;
    }

    const bool starOneByOneRegistered = childRoutines::add ("star-one-by-one", starOneByOne);
}

// The lock keeps other processes out while a save reads, merges and writes: two processes
// starring at once lose nothing, every star of both is in the file.
TEST (FavouritesStore, TwoProcessesStarringAtOnceLoseNothing)
{
    const SettingsTree files;
    const auto& [tree, settings, path] = files;
    ASSERT_TRUE (settings.createDirectory());
    constexpr int stars = 150;

    ChildRoutine first ("star-one-by-one", { settings.getFullPathName().toStdString(), "FIRST", std::to_string (stars) }),
                 second ("star-one-by-one", { settings.getFullPathName().toStdString(), "SECOND", std::to_string (stars) });
    ASSERT_EQ (first.readLine(), "ready");
    ASSERT_EQ (second.readLine(), "ready");

    first.writeLine ("go");
    second.writeLine ("go");
    EXPECT_EQ (first.readLine(), "done");
    EXPECT_EQ (second.readLine(), "done");

    Lines expected;

    for (int n = 0; n < stars; ++n)
        for (const auto* prefix : { "FIRST", "SECOND" })
            expected.insert (prefix + juce::String ("/STAR ") + juce::String (n));

    EXPECT_EQ (linesOf (FavouritesStore (settings).load()), expected);
}

// On NFS, and on SMB since Linux 5.5, the kernel takes flock() as a write lock on the whole
// file, which needs the file open for writing: on one open for reading only it fails (EBADF)
// and every save failed. Taken the way those take it, the lock holds and saves succeed; any
// other failure to lock says so plainly.
TEST (FavouritesStore, TheLockIsTakenAsNetworkFileSystemsTakeIt)
{
    // As NFS takes it: a byte-range write lock on the whole file (an open file's, so that it
    // keeps out this process's other open files as NFS's keeps out other processes).
    const FavouritesStore::LockCall lockAsNfs = [] (int descriptor)
    {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        return ::fcntl (descriptor, F_OFD_SETLK, &whole);
    };

    const FavouritesStore::LockCall noLocksLeft = [] (int)
    {
        errno = ENOLCK;
        return -1;
    };

    const struct { const char* what; FavouritesStore::LockCall lock; const char* failure; } cases[] {
        { "as NFS takes it", lockAsNfs, nullptr },
        { "with no locks left", noLocksLeft,
          "The favourites could not be saved: the settings file can't be locked against other instances of the plug-in (No locks available)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const SettingsTree files;
        const auto& [tree, settings, path] = files;

        FavouritesStore store (settings, FavouritesStore::maxFileSize, shortWait, c.lock);
        store.load();
        const auto saved = store.save ("PACK/A\n");

        if (c.failure == nullptr)
        {
            EXPECT_TRUE (saved.wasOk()) << saved.getErrorMessage();
            EXPECT_EQ (FavouritesStore (settings).load(), "PACK/A\n");
        }
        else
        {
            EXPECT_EQ (saved.getErrorMessage(), juce::String (c.failure));
            EXPECT_FALSE (path.exists());
        }
    }
}

// The store never writes what its own reader refuses: a line holding a character that is no
// Unicode scalar value, written as JUCE writes it (a reference to a surrogate), would make
// every instance show no stars and every later save fail. Such a save writes nothing.
TEST (FavouritesStore, NothingIsWrittenThatItsReaderRefuses)
{
    const SettingsTree files;
    const auto& [tree, settings, path] = files;
    ASSERT_TRUE (FavouritesStore (settings).save ("PACK/A\n").wasOk());
    const auto before = contentsOf (path);

    for (const juce::juce_wchar c : { 0xd800, 0xdfff, 0x110000, 0x208000 })
    {
        SCOPED_TRACE (juce::String::toHexString ((int) c));
        FavouritesStore store (settings);
        store.load();
        const auto saved = store.save ("PACK/A\nUSER/" + juce::String::charToString (c) + "\n");
        EXPECT_EQ (saved.getErrorMessage(), juce::String ("The favourites could not be saved: a favourite's name can't be written into the settings file."));
        EXPECT_EQ (contentsOf (path), before);
        EXPECT_EQ (FavouritesStore (settings).load(), "PACK/A\n");
    }
}
