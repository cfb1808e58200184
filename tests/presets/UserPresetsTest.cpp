#include "core/LocaleFreeText.h"
#include "presets/CatalogueFixtures.h"
#include "presets/FavouritesList.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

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

        juce::StringArray userFiles() const
        {
            juce::StringArray names;

            for (const auto& f : tree.userPresets().findChildFiles (juce::File::findFiles, false))
                names.add (f.getFileName());

            names.sort (false);
            return names;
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

TEST_F (UserPresets, DeletingRemovesEveryFileOfTheName)
{
    writePresetFile (tree.userPresets().getChildFile ("Old Pad.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("OLD PAD.tdrpx"), {});
    writePresetFile (tree.legacyUserPresets().getChildFile ("old pad.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("Keeper.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());
    auto& manager = catalogue->manager;

    ASSERT_TRUE (manager.selectPresetByName ("Old Pad", true));
    ASSERT_TRUE (manager.deleteUserPreset (manager.getCurrentPreset()));

    EXPECT_EQ (userFiles(), juce::StringArray ("Keeper.tdrpx"));
    EXPECT_FALSE (tree.legacyUserPresets().getChildFile ("old pad.tdrpx").exists());
    EXPECT_EQ (userPresetNames(), (Names { "KEEPER" }));
    EXPECT_EQ (manager.getCurrentPreset(), nullptr);
    EXPECT_EQ (manager.getSelectedPreset(), nullptr);
    EXPECT_EQ (manager.getCurrentPresetName(), "Default");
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

TEST_F (UserPresets, OlderFilesAreListedUnlessThePresetsFolderHasTheName)
{
    writePresetFile (tree.legacyUserPresets().getChildFile ("Vintage.tdrpx"), { "Old" });
    writePresetFile (tree.legacyUserPresets().getChildFile ("Twice.tdrpx"), {});
    writePresetFile (tree.userPresets().getChildFile ("TWICE.tdrpx"), {});
    catalogue = std::make_unique<Catalogue> (tree.folders());

    EXPECT_EQ (userPresetNames(), (Names { "TWICE", "VINTAGE" }));

    // Saving the name moves the preset out of the older location.
    ASSERT_TRUE (catalogue->manager.saveUserPreset ("vintage", {}).wasOk());
    EXPECT_FALSE (tree.legacyUserPresets().getChildFile ("Vintage.tdrpx").exists());
    EXPECT_EQ (userFiles(), juce::StringArray ("TWICE.tdrpx", "vintage.tdrpx"));
    EXPECT_EQ (userPresetNames(), (Names { "TWICE", "VINTAGE" }));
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
// allows: any bytes, UTF-8 or not (names from archives and from other systems), which JUCE
// reads without checking, as surrogates or code points past U+10FFFF too. Starred one at a
// time, each on a fresh instance, every star stays.
TEST_F (UserPresets, FavouritesOfEveryFileNameComeBackAfterRestarts)
{
    const char* const fileNames[] { "m1", "zz", "a\"b", "line\nfeed", " spaced ", "back\\slash", "comma, too", "100%",
                                    "\xc3\xbc" "ber", "\xed\xa0\x80", "lead \xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80" };

    // The name as JUCE reads it from the folder.
    const auto nameOf = [] (const char* fileName) { return juce::String (juce::CharPointer_UTF8 (fileName)); };

    for (const auto* name : fileNames)
    {
        const auto written = tree.userPresets().getChildFile ("written.tdrpx");
        writePresetFile (written, {});
        const auto path = tree.userPresets().getFullPathName().toStdString() + "/" + name + ".tdrpx";
        ASSERT_EQ (::rename (written.getFullPathName().toRawUTF8(), path.c_str()), 0) << name;
    }

    const auto starred = [this]
    {
        std::set<juce::String> names;
        const auto lock = catalogue->manager.lockCatalogue();

        for (auto* p : catalogue->manager.getPresets())
            if (p->favourite)
                names.insert (p->owner->name + "/" + p->name);

        return names;
    };

    std::set<juce::String> expected;

    for (const auto* name : fileNames)
    {
        const auto presetName = localeFree::toUpperCase (nameOf (name));
        SCOPED_TRACE (presetName);

        catalogue = std::make_unique<Catalogue> (tree.folders());
        ASSERT_NE (catalogue->find ("USER", presetName), nullptr);
        EXPECT_EQ (starred(), expected);

        catalogue->manager.setFavourite (catalogue->find ("USER", presetName), true);
        expected.insert ("USER/" + presetName);
        catalogue.reset();
    }

    catalogue = std::make_unique<Catalogue> (tree.folders());
    EXPECT_EQ (starred(), expected);

    // Unstarring and starring one again leaves the others.
    catalogue->manager.setFavourite (catalogue->find ("USER", "M1"), false);
    catalogue->manager.setFavourite (catalogue->find ("USER", "M1"), true);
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
