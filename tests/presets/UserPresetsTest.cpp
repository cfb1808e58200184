#include "core/TextSteps.h"
#include "presets/CatalogueFixtures.h"
#include "presets/FavouritesList.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

using Names = std::vector<juce::String>;

namespace
{
    struct UserPresets : public ::testing::Test
    {
        UserPresets()
        {
            const auto pack = tree.factoryPack ("Keys");
            writePresetFile (pack.getChildFile ("Grand.tdrpx"), { "Piano" });
        }

        Names userPresetNames() const
        {
            Names names;

            for (auto* p : catalogue->manager.getPresets())
                if (p->storage == PresetStorage::userFile)
                    names.push_back (p->name);

            return names;
        }

        // The user preset of that file (its name with the extension).
        Preset* userPreset (const juce::String& fileName) const
        {
            for (auto* p : catalogue->manager.getPresets())
                if (p->storage == PresetStorage::userFile && fileNameForPath (p->path) == fileName)
                    return p;

            return nullptr;
        }

        juce::StringArray userFiles() const
        {
            juce::StringArray names;

            for (const auto& f : tree.userPresets().findChildFiles (juce::File::findFiles, false))
                names.add (f.getFileName());

            names.sort (false);
            return names;
        }

        // That the folder's files are those it held before but for `file`, which was written.
        static void expectOnlyWritten (const std::string& folder, const std::map<std::string, std::string>& before,
                                       const std::string& file)
        {
            const auto after = filesIn (folder);
            ASSERT_EQ (after.count (file), 1u);
            EXPECT_NE (after.at (file), before.count (file) > 0 ? before.at (file) : std::string()) << "not written";

            auto expected = before;
            expected[file] = after.at (file);
            EXPECT_EQ (after, expected) << "another file written";
        }

        TemporaryTree tree;
        std::unique_ptr<Catalogue> catalogue;
    };
}

TEST_F (UserPresets, SavedPresetsAreListedAndLoadBack)
{
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;
    auto& processor = catalogue->processor;

    processor.setValue ("Cutoff", 440.0f);
    ASSERT_TRUE (manager.saveUserPreset ("My Lead", { "Leads", "Bright" }).wasOk());

    EXPECT_EQ (userFiles(), juce::StringArray ("My Lead.tdrpx"));
    EXPECT_EQ (userPresetNames(), (Names { "MY LEAD" }));

    auto* saved = catalogue->find ("USER", "MY LEAD");
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->categories, (Names { "leads", "bright" }));

    // Saving doesn't make it current: the browser selects it by name afterwards.
    EXPECT_EQ (manager.getCurrentPreset()->name, "DEFAULT");
    processor.setValue ("Cutoff", 9000.0f);
    ASSERT_TRUE (manager.selectPresetByName ("My Lead", true));
    EXPECT_EQ (processor.valueOf ("Cutoff"), 440.0f);
    EXPECT_EQ (manager.getCurrentPreset(), saved);
}

TEST_F (UserPresets, SavingAgainOverwritesTheFileOfThatNameInAnyCase)
{
    writePresetFile (tree.userPresets().getChildFile ("Mixed Case.tdrpx"), {}, { { "Cutoff", 100.0f } });
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;

    catalogue->processor.setValue ("Cutoff", 700.0f);

    for (const auto* name : { "Mixed Case", "MIXED CASE", "mixed case" })
        ASSERT_TRUE (manager.saveUserPreset (name, {}).wasOk()) << name;

    EXPECT_EQ (userFiles(), juce::StringArray ("Mixed Case.tdrpx"));
    EXPECT_EQ (userPresetNames(), (Names { "MIXED CASE" }));

    catalogue->processor.setValue ("Cutoff", 1.0f);
    ASSERT_TRUE (manager.selectPresetByName ("mixed case", true));
    EXPECT_EQ (catalogue->processor.valueOf ("Cutoff"), 700.0f);
}

// SAVE of a preset writes its own file alone, none that differs from it in a byte or in the case
// of a letter: a name holding bytes that are no UTF-8 is its own, and files whose names of text
// differ only in case are a preset each, which shows its file's name. The preset stays current
// through the reload, and its file loads what was saved. A name that is text, typed in any case,
// never reaches a file of bytes.
TEST_F (UserPresets, SavingWritesThePresetsOwnFileOnly)
{
    for (const auto* name : { "PAD\x80", "pad\x80", "BASS 5\x80", "mine", "Mine", "MINE" })
        writePresetFile (tree.userPresets().getChildFile (juce::String (juce::CharPointer_UTF8 (name)) + ".tdrpx"), {},
                         { { "Cutoff", 100.0f } });

    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;
    const auto folder = tree.userPresets().getFullPathName().toStdString();

    Names shown;

    for (auto* p : manager.getPresets())
        if (p->storage == PresetStorage::userFile && ! textSteps::holdsNoScalarValue (p->name))
            shown.push_back (p->shownName);

    EXPECT_EQ (shown, (Names { "MINE.tdrpx", "Mine.tdrpx", "mine.tdrpx" }));

    // The user preset of a file, by its bytes.
    const auto presetOf = [&] (const std::string& file) -> Preset*
    {
        for (auto* p : manager.getPresets())
            if (p->storage == PresetStorage::userFile && p->path.toStdString() == folder + "/" + file)
                return p;

        return nullptr;
    };

    float cutoff = 700.0f;

    for (const std::string file : { "pad\x80.tdrpx", "PAD\x80.tdrpx", "Mine.tdrpx", "mine.tdrpx", "MINE.tdrpx", "bass 5.tdrpx" })
    {
        SCOPED_TRACE (::testing::PrintToString (file));
        const auto before = filesIn (folder);
        auto* preset = presetOf (file);
        Preset* saved = nullptr;

        if (preset != nullptr)
        {
            ASSERT_TRUE (manager.loadPreset (preset));
            catalogue->processor.setValue ("Cutoff", cutoff);
            ASSERT_TRUE (manager.saveOverUserPreset (preset, &saved).wasOk());
        }
        else
        {
            catalogue->processor.setValue ("Cutoff", cutoff);
            ASSERT_TRUE (manager.saveUserPreset (file.substr (0, file.size() - std::strlen (".tdrpx")), {}, &saved).wasOk());
        }

        expectOnlyWritten (folder, before, file);

        ASSERT_EQ (saved, presetOf (file));

        if (preset != nullptr)
        {
            EXPECT_EQ (manager.getCurrentPreset(), saved);
            EXPECT_EQ (manager.getSelectedPreset(), saved);
        }

        catalogue->processor.setValue ("Cutoff", 1.0f);
        ASSERT_TRUE (manager.loadPreset (manager.getPresets().front()));
        ASSERT_TRUE (manager.loadPreset (saved));
        EXPECT_EQ (catalogue->processor.valueOf ("Cutoff"), cutoff++);
    }
}

TEST_F (UserPresets, NamesThatAreNoPlainFileNamesAreRefused)
{
    catalogue = std::make_unique<Catalogue> (tree.folders());
    const auto before = tree.listing();

    for (const auto* name : { "../x", "a/b", "/tmp/abs", "..", ".", "", "  ", "back\\slash", "quote\"d", "tab\there" })
    {
        const auto result = catalogue->manager.saveUserPreset (name, {});
        EXPECT_TRUE (result.failed()) << name;
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty()) << name;
    }

    EXPECT_EQ (tree.listing(), before);
    EXPECT_TRUE (userPresetNames().empty());
}

TEST_F (UserPresets, AFailedWriteIsReportedAndLeavesNoPreset)
{
    catalogue = std::make_unique<Catalogue> (tree.folders());
    // A folder (not empty) where the file would go.
    tree.userPresets().getChildFile ("Blocked.tdrpx/inside").createDirectory();

    EXPECT_TRUE (catalogue->manager.saveUserPreset ("Blocked", {}).failed());
    EXPECT_TRUE (userPresetNames().empty());
}

// A write cut short (a full disk, a quota, a file-size limit) fails the save and leaves the
// file that was there whole, with nothing beside it.
TEST_F (UserPresets, AWriteCutShortLeavesTheOldFileWhole)
{
    const auto file = tree.userPresets().getChildFile ("Kept.tdrpx");
    writePresetFile (file, { "Lead" }, { { "Cutoff", 100.0f } });
    juce::MemoryBlock before;
    ASSERT_TRUE (file.loadFileAsData (before));

    catalogue = std::make_unique<Catalogue> (tree.folders());
    catalogue->processor.setValue ("Cutoff", 700.0f);

    {
        const FileSizeLimit limit (100);
        ASSERT_TRUE (limit.isSet);
        const auto result = catalogue->manager.saveUserPreset ("Kept", {});
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "The preset file could not be written.");
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (userFiles(), juce::StringArray ("Kept.tdrpx"));

    ASSERT_TRUE (catalogue->manager.saveUserPreset ("Kept", {}).wasOk());
    catalogue->processor.setValue ("Cutoff", 1.0f);
    ASSERT_TRUE (catalogue->manager.selectPresetByName ("Kept", true));
    EXPECT_EQ (catalogue->processor.valueOf ("Cutoff"), 700.0f);
}

// Each file is a preset, also where names differ only in letter case: DELETE takes the preset's
// own file, and the older location's file of its very file name, which it hid.
TEST_F (UserPresets, DeletingRemovesThePresetsOwnFileOnly)
{
    writePresetFile (tree.userPresets().getChildFile ("Old Pad.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("OLD PAD.tdrpx"), {});
    writePresetFile (tree.legacyUserPresets().getChildFile ("OLD PAD.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("Keeper.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;

    ASSERT_TRUE (manager.loadPreset (userPreset ("Old Pad.tdrpx")));
    ASSERT_TRUE (manager.deleteUserPreset (manager.getCurrentPreset()));

    EXPECT_EQ (userFiles(), juce::StringArray ("Keeper.tdrpx", "OLD PAD.tdrpx"));
    EXPECT_TRUE (tree.legacyUserPresets().getChildFile ("OLD PAD.tdrpx").exists());
    EXPECT_EQ (userPresetNames(), (Names { "KEEPER", "OLD PAD" }));
    EXPECT_EQ (manager.getCurrentPreset(), nullptr);
    EXPECT_EQ (manager.getSelectedPreset(), nullptr);
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");

    ASSERT_TRUE (manager.deleteUserPreset (userPreset ("OLD PAD.tdrpx")));
    EXPECT_EQ (userFiles(), juce::StringArray ("Keeper.tdrpx"));
    EXPECT_FALSE (tree.legacyUserPresets().getChildFile ("OLD PAD.tdrpx").exists());
    EXPECT_EQ (userPresetNames(), (Names { "KEEPER" }));
}

// SAVE AS of a name writes the file of that very spelling, else the one file of the name in
// another case. Where several files spell the name otherwise and none as typed, which is meant
// can't be told: nothing is written, in either location.
TEST_F (UserPresets, SavingUnderANameSeveralFilesSpellOtherwiseWritesNothing)
{
    for (const auto* name : { "Mine", "MINE" })
        writePresetFile (tree.userPresets().getChildFile (juce::String (name) + ".tdrpx"), {});

    for (const auto* name : { "Old", "OLD" })
        writePresetFile (tree.legacyUserPresets().getChildFile (juce::String (name) + ".tdrpx"), {});

    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;
    const auto folder = tree.userPresets().getFullPathName().toStdString();

    // The files of the older location, which holds the presets folder too.
    const auto olderFiles = [this]
    {
        std::map<juce::String, juce::String> files;

        for (const auto& file : tree.legacyUserPresets().findChildFiles (juce::File::findFiles, false, "*.tdrpx"))
            files[file.getFileName()] = file.loadFileAsString();

        return files;
    };

    for (const auto* name : { "mine", "old" })
    {
        SCOPED_TRACE (name);
        const auto before = std::pair { filesIn (folder), olderFiles() };
        const auto result = manager.saveUserPreset (name, {});
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().isNotEmpty());
        EXPECT_TRUE (std::pair (filesIn (folder), olderFiles()) == before);
    }

    // As a file spells it: that file, or for the older location's, one of its name in the
    // presets folder in its place.
    for (const auto* name : { "MINE", "Old" })
    {
        SCOPED_TRACE (name);
        const auto before = filesIn (folder);
        Preset* saved = nullptr;
        ASSERT_TRUE (manager.saveUserPreset (name, {}, &saved).wasOk());

        const auto file = std::string (name) + ".tdrpx";
        expectOnlyWritten (folder, before, file);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (fileNameForPath (saved->path), juce::String (file));
    }

    EXPECT_EQ (olderFiles().count ("Old.tdrpx"), 0u);
    EXPECT_EQ (olderFiles().count ("OLD.tdrpx"), 1u) << "another preset's file of the older location";
}

// Only a user preset is deleted: a pack preset or the DEFAULT preset that shares its name with
// a user preset leaves that user preset's file alone.
TEST_F (UserPresets, DeletingAnythingButAUserPresetDeletesNothing)
{
    writePresetFile (tree.userPresets().getChildFile ("Grand.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("Default.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;
    const auto before = tree.listing();

    for (auto* preset : { catalogue->find ("KEYS", "GRAND"), catalogue->find ("ALL", "DEFAULT"), (Preset*) nullptr })
    {
        EXPECT_FALSE (manager.deleteUserPreset (preset)) << (preset != nullptr ? preset->name : "null");
        EXPECT_EQ (tree.listing(), before);
    }

    EXPECT_EQ (userPresetNames(), (Names { "DEFAULT", "GRAND" }));
}

// The presets folder's file of the very file name hides the older one (a file whose name differs
// only in letter case is a preset of its own).
TEST_F (UserPresets, OlderFilesAreListedUnlessThePresetsFolderHasTheName)
{
    writePresetFile (tree.legacyUserPresets().getChildFile ("Vintage.tdrpx"), { "Old" });
    writePresetFile (tree.legacyUserPresets().getChildFile ("TWICE.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("TWICE.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());

    EXPECT_EQ (userPresetNames(), (Names { "TWICE", "VINTAGE" }));

    // Saving the name in another case moves the preset out of the older location, under its
    // file's name.
    ASSERT_TRUE (catalogue->manager.saveUserPreset ("vintage", {}).wasOk());
    EXPECT_FALSE (tree.legacyUserPresets().getChildFile ("Vintage.tdrpx").exists());
    EXPECT_EQ (userFiles(), juce::StringArray ("TWICE.tdrpx", "Vintage.tdrpx"));
    EXPECT_EQ (userPresetNames(), (Names { "TWICE", "VINTAGE" }));
}

// SAVE of a preset of the older location writes a file of its file's name into the presets
// folder, and its older file alone goes.
TEST_F (UserPresets, SavingOverAPresetOfTheOlderLocationMovesItsFileAlone)
{
    writePresetFile (tree.legacyUserPresets().getChildFile ("Vintage.tdrpx"), {});
    writePresetFile (tree.legacyUserPresets().getChildFile ("VINTAGE.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;

    Preset* saved = nullptr;
    ASSERT_TRUE (manager.saveOverUserPreset (userPreset ("Vintage.tdrpx"), &saved).wasOk());

    EXPECT_EQ (userFiles(), juce::StringArray ("Vintage.tdrpx"));
    EXPECT_FALSE (tree.legacyUserPresets().getChildFile ("Vintage.tdrpx").exists());
    EXPECT_TRUE (tree.legacyUserPresets().getChildFile ("VINTAGE.tdrpx").exists());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->path, tree.userPresets().getChildFile ("Vintage.tdrpx").getFullPathName());
}

// Files of the older location whose names differ only in letter case, from each other and from a
// file of the presets folder, are a preset each. SAVE and SAVE AS of one move its file alone into
// the presets folder under its file's name, DELETE takes its file alone, and so do a second SAVE
// and a DELETE of the moved preset: the other files keep their bytes and stay rows, also after a
// restart.
TEST_F (UserPresets, OlderFilesOfOneNameStayPresetsOfTheirOwn)
{
    enum class Action { save, saveAs, remove };
    const struct { const char* what; Action action; std::string file; } cases[] {
        { "SAVE", Action::save, "mine.tdrpx" }, { "SAVE", Action::save, "MINE.tdrpx" },
        { "SAVE AS", Action::saveAs, "mine.tdrpx" }, { "SAVE AS", Action::saveAs, "MINE.tdrpx" },
        { "DELETE", Action::remove, "mine.tdrpx" }, { "DELETE", Action::remove, "MINE.tdrpx" },
    };

    using Places = std::set<std::string>;
    const auto older = tree.legacyUserPresets().getFullPathName().toStdString();

    // The preset files of both locations by their places in the older one, with their bytes.
    const auto files = [&]
    {
        std::map<std::string, std::string> found;

        for (const auto& [name, bytes] : filesIn (older))
            if (name.size() > 6 && name.compare (name.size() - 6, 6, ".tdrpx") == 0)
                found[name] = bytes;

        for (const auto& [name, bytes] : filesIn (older + "/Presets"))
            found["Presets/" + name] = bytes;

        return found;
    };

    const auto placeOf = [&] (const Preset& p) { return p.path.toStdString().substr (older.size() + 1); };

    const auto rows = [&]
    {
        Places found;

        for (auto* p : catalogue->manager.getPresets())
            if (p->storage == PresetStorage::userFile)
                found.insert (placeOf (*p));

        return found;
    };

    const auto rowAt = [&] (const std::string& place) -> Preset*
    {
        for (auto* p : catalogue->manager.getPresets())
            if (p->storage == PresetStorage::userFile && placeOf (*p) == place)
                return p;

        return nullptr;
    };

    const auto restart = [this] { catalogue.reset(); catalogue = std::make_unique<Catalogue> (tree.folders()); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.what) + " of " + c.file);
        catalogue.reset();

        for (const auto& file : tree.legacyUserPresets().findChildFiles (juce::File::findFiles, true, "*.tdrpx"))
            ASSERT_TRUE (file.deleteFile());

        writePresetFile (tree.legacyUserPresets().getChildFile ("mine.tdrpx"), {}, { { "Cutoff", 100.0f } });
        writePresetFile (tree.legacyUserPresets().getChildFile ("MINE.tdrpx"), {}, { { "Cutoff", 200.0f } });
        writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), {}, { { "Cutoff", 300.0f } });
        restart();
        ASSERT_EQ (rows(), (Places { "MINE.tdrpx", "mine.tdrpx", "Presets/Mine.tdrpx" }));

        // Every file but the chosen one stays as it was, and a row.
        auto others = files();
        others.erase (c.file);
        const auto moved = "Presets/" + c.file;

        // The files and rows there are, with the moved file when given (which loads what was
        // saved), before and after a restart.
        const auto expectLeft = [&] (bool withMoved, float cutoff)
        {
            for (int run = 0; run < 2; ++run)
            {
                SCOPED_TRACE (run == 0 ? "before a restart" : "after a restart");
                auto left = files();
                auto expectedRows = Places { "Presets/Mine.tdrpx", c.file == "mine.tdrpx" ? "MINE.tdrpx" : "mine.tdrpx" };

                if (withMoved)
                {
                    EXPECT_EQ (left.erase (moved), 1u);
                    expectedRows.insert (moved);
                    ASSERT_NE (rowAt (moved), nullptr);
                    ASSERT_TRUE (catalogue->manager.loadPreset (rowAt (moved)));
                    EXPECT_EQ (catalogue->processor.valueOf ("Cutoff"), cutoff);
                    ASSERT_TRUE (catalogue->manager.loadPreset (catalogue->manager.getPresets().front()));
                }

                EXPECT_EQ (left, others);
                EXPECT_EQ (rows(), expectedRows);
                restart();
            }
        };

        catalogue->processor.setValue ("Cutoff", 700.0f);
        Preset* saved = nullptr;

        if (c.action == Action::remove)
        {
            ASSERT_TRUE (catalogue->manager.deleteUserPreset (rowAt (c.file)));
            expectLeft (false, 0.0f);
            continue;
        }

        if (c.action == Action::save)
            ASSERT_TRUE (catalogue->manager.saveOverUserPreset (rowAt (c.file), &saved).wasOk());
        else
            ASSERT_TRUE (catalogue->manager.saveUserPreset (c.file.substr (0, c.file.size() - 6), {}, &saved).wasOk());

        EXPECT_EQ (saved, rowAt (moved));
        expectLeft (true, 700.0f);

        // The moved preset saved again, then deleted.
        catalogue->processor.setValue ("Cutoff", 800.0f);
        ASSERT_TRUE (catalogue->manager.saveOverUserPreset (rowAt (moved)).wasOk());
        expectLeft (true, 800.0f);

        ASSERT_TRUE (catalogue->manager.deleteUserPreset (rowAt (moved)));
        expectLeft (false, 0.0f);
    }
}

TEST_F (UserPresets, CurrentAndSelectedPresetsSurviveAReload)
{
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;

    ASSERT_TRUE (manager.selectPresetByName ("Mine", true));
    manager.presetListChanged = false;

    // Every save makes new user preset objects.
    ASSERT_TRUE (manager.saveUserPreset ("Another", {}).wasOk());
    EXPECT_TRUE (manager.presetListChanged);

    const auto presets = manager.getPresets();
    auto* current = manager.getCurrentPreset();
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->name, "MINE");
    EXPECT_NE (std::find (presets.begin(), presets.end(), current), presets.end());
    EXPECT_EQ (manager.getSelectedPreset(), current);
}

//==============================================================================
TEST_F (UserPresets, FavouritesAreStoredAndComeBackAfterARestart)
{
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());

    catalogue->manager.setFavourite (catalogue->find ("USER", "MINE"), true);
    catalogue->manager.setFavourite (catalogue->find ("KEYS", "GRAND"), true);
    EXPECT_EQ (catalogue->processor.savedFavourites, "KEYS/GRAND\nUSER/MINE\n");

    catalogue.reset();
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;

    manager.selectedDirectory = manager.getDirectories()[2];
    ASSERT_EQ (manager.selectedDirectory->name, "FAVOURITES");
    EXPECT_EQ (catalogue->visibleNames(), (Names { "KEYS/GRAND", "USER/MINE" }));

    // Unmarking is stored too; with nothing marked the text is empty.
    manager.setFavourite (catalogue->find ("USER", "MINE"), false);
    manager.setFavourite (catalogue->find ("KEYS", "GRAND"), false);
    EXPECT_EQ (catalogue->processor.savedFavourites, "");
    EXPECT_TRUE (catalogue->visibleNames().empty());
}

TEST_F (UserPresets, FavouritesTextIsReadLineByLine)
{
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("Other.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;

    const struct { const char* text; Names favourites; } cases[] = {
        { "USER/MINE\nKEYS/GRAND\n", { "KEYS/GRAND", "USER/MINE" } },
        { "USER/MINE/EXTRA\nKEYS/GRAND\n\n", { "KEYS/GRAND" } },
        { "\"USER/X\"/MINE\nUSER/OTHER\n", { "USER/OTHER" } },
        { "KEYS/MINE\nuser/other\n", {} },
        { "", {} },
    };

    manager.selectedDirectory = manager.getDirectories()[2];

    for (const auto& c : cases)
    {
        manager.applyFavourites (c.text);
        EXPECT_EQ (catalogue->visibleNames(), c.favourites) << c.text;
    }
}

// User preset files are listed as they are, so their names hold whatever the file system
// allows: any bytes, UTF-8 or not (names from archives and from other systems). JUCE reads a
// byte that is no UTF-8 as a character of its own, so names that differ in a byte never meet,
// nor do such names that differ only in case. Each file is one preset; starred one at a time,
// each on a fresh instance, every star stays on the file starred, compared by its bytes.
TEST_F (UserPresets, FavouritesOfEveryFileNameComeBackAfterRestarts)
{
    const std::string fileNames[] { "m1", "zz", "a\"b", "line\nfeed", " spaced ", "back\\slash", "comma, too", "100%",
                                    "\xc3\xbc" "ber", "\xed\xa0\x80", "lead \xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80",
                                    "BASS 5", "BASS 5\x80", "A B", "A\xa0" "B", "A\xaf" "B", "900", "90\xb0", "X", "X\xc0\x80",
                                    "AB\xf0", "PAD\x80", "pad\x80" };

    for (const auto& name : fileNames)
    {
        const auto written = tree.userPresets().getChildFile ("written.tdrpx");
        writePresetFile (written, {});
        const auto path = tree.userPresets().getFullPathName().toStdString() + "/" + name + ".tdrpx";
        ASSERT_EQ (::rename (written.getFullPathName().toRawUTF8(), path.c_str()), 0) << name;
    }

    // The bytes of a user preset's file name, without the extension.
    const auto fileNameOf = [] (const Preset& p)
    {
        const auto path = p.path.toStdString();
        const auto name = path.substr (path.rfind ('/') + 1);
        return name.substr (0, name.size() - std::strlen (".tdrpx"));
    };

    const auto userPresets = [this]
    {
        std::vector<Preset*> found;

        for (auto* p : catalogue->manager.getPresets())
            if (p->storage == PresetStorage::userFile)
                found.push_back (p);

        return found;
    };

    const auto presetOf = [&] (const std::string& fileName) -> Preset*
    {
        for (auto* p : userPresets())
            if (fileNameOf (*p) == fileName)
                return p;

        return nullptr;
    };

    const auto starred = [&]
    {
        std::set<std::string> names;
        const auto lock = catalogue->manager.lockCatalogue();

        for (auto* p : userPresets())
            if (p->favourite)
                names.insert (fileNameOf (*p));

        return names;
    };

    catalogue = std::make_unique<Catalogue> (tree.folders());
    std::set<std::string> listedFiles;
    std::set<juce::String> names;

    for (auto* p : userPresets())
    {
        listedFiles.insert (fileNameOf (*p));
        names.insert (p->name);
    }

    EXPECT_EQ (listedFiles, std::set<std::string> (std::begin (fileNames), std::end (fileNames)));
    EXPECT_EQ (names.size(), std::size (fileNames)) << "names of two files met";

    std::set<std::string> expected;

    for (const auto& name : fileNames)
    {
        SCOPED_TRACE (::testing::PrintToString (name));

        catalogue = std::make_unique<Catalogue> (tree.folders());
        ASSERT_NE (presetOf (name), nullptr);
        EXPECT_EQ (starred(), expected);

        catalogue->manager.setFavourite (presetOf (name), true);
        expected.insert (name);
        catalogue.reset();
    }

    catalogue = std::make_unique<Catalogue> (tree.folders());
    EXPECT_EQ (starred(), expected);

    // Unstarring and starring one again leaves the others.
    catalogue->manager.setFavourite (presetOf ("m1"), false);
    catalogue->manager.setFavourite (presetOf ("m1"), true);
    catalogue = std::make_unique<Catalogue> (tree.folders());
    EXPECT_EQ (starred(), expected);
}

namespace
{
    std::set<juce::String> storedLines (const TemporaryTree& tree)
    {
        const auto lines = FavouritesList::linesOf (FavouritesStore (tree.folders().settingsRoot).load());
        return { lines.begin(), lines.end() };
    }
}

// Files whose names differ only in letter case are starred apart, each by a line of its file's
// name. A line of the name (as a preset alone of its name is starred, and as earlier versions
// starred them all) stars every file of that name; taking one's star off leaves the others
// theirs. Stars stay through restarts, through deleting the other file, and once the name is
// one file's alone; no line of anything else goes.
TEST_F (UserPresets, StarsOfFilesOfOneNameStayApart)
{
    for (const auto* name : { "Mine", "mine", "Other" })
        writePresetFile (tree.userPresets().getChildFile (juce::String (name) + ".tdrpx"), {});

    FavouritesStore (tree.folders().settingsRoot).save ("USER/MINE\nUSER/OTHER\nGONE/AWAY\n");

    const auto starred = [this]
    {
        std::set<juce::String> files;
        const auto lock = catalogue->manager.lockCatalogue();

        for (auto* p : catalogue->manager.getPresets())
            if (p->storage == PresetStorage::userFile && p->favourite)
                files.insert (fileNameForPath (p->path));

        return files;
    };

    const auto restart = [this] { catalogue.reset(); catalogue = std::make_unique<Catalogue> (tree.folders()); };
    using Set = std::set<juce::String>;

    restart();
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "mine.tdrpx", "Other.tdrpx" }));

    catalogue->manager.setFavourite (userPreset ("Mine.tdrpx"), false);
    EXPECT_EQ (starred(), (Set { "mine.tdrpx", "Other.tdrpx" }));
    EXPECT_EQ (storedLines (tree), (Set { "USER/mine.tdrpx", "USER/OTHER", "GONE/AWAY" }));

    catalogue->manager.setFavourite (userPreset ("Mine.tdrpx"), true);
    catalogue->manager.setFavourite (userPreset ("mine.tdrpx"), false);
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "Other.tdrpx" }));

    restart();
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "Other.tdrpx" }));
    ASSERT_TRUE (catalogue->manager.deleteUserPreset (userPreset ("mine.tdrpx")));
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "Other.tdrpx" }));

    restart();
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "Other.tdrpx" }));
    EXPECT_EQ (storedLines (tree), (Set { "USER/Mine.tdrpx", "USER/OTHER", "GONE/AWAY" }));

    // Alone of its name, a preset is starred by its name, as earlier versions read it.
    catalogue->manager.setFavourite (userPreset ("Mine.tdrpx"), false);
    catalogue->manager.setFavourite (userPreset ("Mine.tdrpx"), true);
    EXPECT_EQ (storedLines (tree), (Set { "USER/MINE", "USER/OTHER", "GONE/AWAY" }));

    // A line of the name as earlier versions wrote it stars a file of the older location and its
    // twin in the presets folder; deleting the one leaves the other its star.
    writePresetFile (tree.legacyUserPresets().getChildFile ("twin.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("TWIN.tdrpx"), {});
    FavouritesStore (tree.folders().settingsRoot).save ("USER/MINE\nUSER/OTHER\nUSER/TWIN\n");

    restart();
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "Other.tdrpx", "twin.tdrpx", "TWIN.tdrpx" }));
    ASSERT_TRUE (catalogue->manager.deleteUserPreset (userPreset ("TWIN.tdrpx")));
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "Other.tdrpx", "twin.tdrpx" }));

    restart();
    EXPECT_EQ (starred(), (Set { "Mine.tdrpx", "Other.tdrpx", "twin.tdrpx" }));
}

// A host's state names the preset of a file whose name other files give too by its file's
// name, which a restore makes current again.
TEST_F (UserPresets, AStateNamesThePresetOfAFileWhoseNameOthersGiveByItsFile)
{
    for (const auto* name : { "Mine", "mine" })
        writePresetFile (tree.userPresets().getChildFile (juce::String (name) + ".tdrpx"), {});

    for (const auto* file : { "Mine.tdrpx", "mine.tdrpx" })
    {
        SCOPED_TRACE (file);
        catalogue = std::make_unique<Catalogue> (tree.folders());
        ASSERT_TRUE (catalogue->manager.loadPreset (userPreset (file)));
        const auto name = catalogue->manager.getCurrentPresetName();
        EXPECT_EQ (name, file);

        catalogue = std::make_unique<Catalogue> (tree.folders());
        catalogue->manager.restorePresetName (name);
        EXPECT_EQ (catalogue->manager.getCurrentPreset(), userPreset (file));
    }
}

// An instance that doesn't list a pack carries its favourites, and still takes what another
// instance changed meanwhile: a star taken off there stays off, one put on stays on.
TEST_F (UserPresets, AnotherInstancesChangesStayBesideTheLinesThisOneCarries)
{
    writePresetFile (tree.factoryPack ("Evil").getChildFile ("Good One.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), {});
    FavouritesStore (tree.folders().settingsRoot).save ("EVIL/GOOD ONE\nUSER/MINE\n/USER/FUTURE%41\n");

    Catalogue seeing (tree.folders());
    ASSERT_TRUE (tree.root.getChildFile ("factory/Presets/Evil").moveFileTo (tree.root.getChildFile ("parked")));
    Catalogue blind (tree.folders());
    ASSERT_EQ (blind.find ("EVIL", "GOOD ONE"), nullptr);

    seeing.manager.setFavourite (seeing.find ("EVIL", "GOOD ONE"), false);
    seeing.manager.setFavourite (seeing.find ("KEYS", "GRAND"), true);
    blind.manager.setFavourite (blind.find ("USER", "MINE"), false);

    EXPECT_EQ (storedLines (tree), (std::set<juce::String> { "KEYS/GRAND", "/USER/FUTURE%41" }));
}

// Deleting a user preset takes its star off: a preset saved later under that name starts
// without one. The other lines stay.
TEST_F (UserPresets, DeletingAPresetTakesItsStarOff)
{
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), {});
    FavouritesStore (tree.folders().settingsRoot).save ("USER/MINE\nGONE/AWAY\n");
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;
    ASSERT_TRUE (catalogue->find ("USER", "MINE")->favourite);

    ASSERT_TRUE (manager.deleteUserPreset (catalogue->find ("USER", "MINE")));
    EXPECT_EQ (storedLines (tree), (std::set<juce::String> { "GONE/AWAY" }));

    ASSERT_TRUE (manager.saveUserPreset ("Mine", {}).wasOk());
    const auto lock = manager.lockCatalogue();
    EXPECT_FALSE (catalogue->find ("USER", "MINE")->favourite);
}
