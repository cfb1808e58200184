#include "presets/CatalogueFixtures.h"
#include "presets/HostileFiles.h"
#include "support/Locales.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <tuple>

using Names = std::vector<juce::String>;

namespace
{
    std::vector<juce::String> namesOf (const std::vector<PresetDirectory*>& folders)
    {
        std::vector<juce::String> names;

        for (auto* f : folders)
            names.push_back (f->name);

        return names;
    }

    // Two installed packs (one the maker's own, with an image) and a user preset.
    struct TwoPacks : public ::testing::Test
    {
        TwoPacks()
        {
            const auto zed = tree.factoryPack ("Zed");
            writePackInfo (zed, "Zed Pack", true);
            writePresetFile (zed.getChildFile ("pad.tdrpx"), { "Pads", "Warm" }, { { "Cutoff", 200.0f } });
            writePresetFile (zed.getChildFile ("1 Bass.tdrpx"), { "Bass" });

            juce::Image image (juce::Image::ARGB, 8, 8, true);
            juce::FileOutputStream png (zed.getChildFile ("packImage.png"));
            juce::PNGImageFormat().writeImageToStream (image, png);

            const auto alpha = tree.factoryPack ("alpha");
            writePresetFile (alpha.getChildFile ("Lead.tdrpx"), { "Leads" }, { { "Level", 80.0f } });
            writePresetFile (alpha.getChildFile ("Pad.tdrpx"), {});
            alpha.getChildFile ("notes.txt").replaceWithText ("not a preset");

            writePresetFile (tree.userPresets().getChildFile ("My Lead.tdrpx"), { "Leads", "Mine" }, { { "Level", 12.0f } });
        }

        TemporaryTree tree;
    };
}

//==============================================================================
TEST (PresetManager, WithNothingOnDiskThereIsOnlyTheDefaultPreset)
{
    TemporaryTree tree;
    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;

    EXPECT_EQ (namesOf (manager.getDirectories()), (Names { "ALL", "USER", "FAVOURITES" }));
    ASSERT_EQ (manager.getPresets().size(), 1u);

    auto* defaultPreset = manager.getPresets().front();
    EXPECT_EQ (defaultPreset->name, "DEFAULT");
    EXPECT_EQ (defaultPreset->owner->name, "ALL");
    EXPECT_TRUE (defaultPreset->owner->presets.empty());
    EXPECT_EQ (manager.getCurrentPreset(), defaultPreset);
    EXPECT_EQ (manager.getCurrentPresetName(), "DEFAULT");
    EXPECT_EQ (catalogue.processor.replacements, 1);
    EXPECT_FALSE (manager.presetModified);
    EXPECT_TRUE (manager.presetStateChanged);

    // The factory folder is read, never made.
    EXPECT_FALSE (tree.root.getChildFile ("factory").exists());
}

TEST_F (TwoPacks, FoldersAndPresetsComeInBrowserOrder)
{
    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;

    EXPECT_EQ (namesOf (manager.getDirectories()), (Names { "ALL", "USER", "FAVOURITES", "ZED", "ALPHA" }));

    Names presets;

    for (auto* p : manager.getPresets())
        presets.push_back (p->owner->name + "/" + p->name);

    // The two pads have the same name; their order among themselves is free.
    ASSERT_EQ (presets.size(), 6u);
    EXPECT_EQ (Names (presets.begin(), presets.begin() + 4), (Names { "ALL/DEFAULT", "ZED/1 BASS", "ALPHA/LEAD", "USER/MY LEAD" }));
    EXPECT_EQ (std::set<juce::String> (presets.begin() + 4, presets.end()), (std::set<juce::String> { "ZED/PAD", "ALPHA/PAD" }));

    const auto folders = manager.getDirectories();
    EXPECT_EQ (folders[3]->packName, "Zed Pack");
    EXPECT_TRUE (folders[3]->isMakerPack);
    EXPECT_TRUE (folders[3]->packImage.isValid());
    EXPECT_FALSE (folders[4]->packImage.isValid());
    EXPECT_EQ (folders[3]->presets.size(), 2u);

    auto* user = manager.getUserDirectory();
    EXPECT_EQ (user->packName, "User Presets");
    EXPECT_EQ (user->packDescription, "Your own amazing presets!");
    EXPECT_EQ (user->packImage.getWidth(), 480);

    // User presets carry their categories, lower case, from the start.
    auto* mine = catalogue.find ("USER", "MY LEAD");
    ASSERT_NE (mine, nullptr);
    const auto lock = manager.lockCatalogue();
    EXPECT_EQ (mine->categories, (Names { "leads", "mine" }));
    EXPECT_EQ (mine->storage, PresetStorage::userFile);
}

TEST_F (TwoPacks, TheCategoryScanGivesPackPresetsTheirCategories)
{
    Catalogue catalogue (tree.folders());
    auto* pad = catalogue.find ("ZED", "PAD");

    ASSERT_TRUE (eventually ([&] { const auto lock = catalogue.manager.lockCatalogue(); return ! pad->categories.empty(); }));
    const auto lock = catalogue.manager.lockCatalogue();
    EXPECT_EQ (pad->categories, (Names { "pads", "warm" }));
}

TEST_F (TwoPacks, FiltersByFolderCategoryAndSearchText)
{
    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;
    const auto folders = manager.getDirectories();

    EXPECT_EQ (catalogue.visibleNames().size(), 6u);

    manager.selectedDirectory = folders[4];     // ALPHA
    EXPECT_EQ (catalogue.visibleNames(), (Names { "ALPHA/LEAD", "ALPHA/PAD" }));

    manager.selectedDirectory = manager.getUserDirectory();
    EXPECT_EQ (catalogue.visibleNames(), (Names { "USER/MY LEAD" }));

    // Categories match in any case; DEFAULT has none.
    manager.selectedDirectory = nullptr;
    manager.categoryFilter = { "MINE", "nothing" };
    EXPECT_EQ (catalogue.visibleNames(), (Names { "USER/MY LEAD" }));

    manager.categoryFilter.clear();
    manager.searchText = "lea";
    EXPECT_EQ (catalogue.visibleNames(), (Names { "ALPHA/LEAD", "USER/MY LEAD" }));

    manager.searchText = "zzz";
    EXPECT_TRUE (catalogue.visibleNames().empty());
}

TEST_F (TwoPacks, SelectingByNameFindsAnyCase)
{
    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;

    EXPECT_FALSE (manager.selectPresetByName ("No Such Preset", false));

    // Marking current loads nothing (a restored host state already holds the values).
    const auto replacements = catalogue.processor.replacements;
    ASSERT_TRUE (manager.selectPresetByName ("lead", false));
    EXPECT_EQ (manager.getCurrentPreset(), catalogue.find ("ALPHA", "LEAD"));
    EXPECT_EQ (manager.getSelectedPreset(), manager.getCurrentPreset());
    EXPECT_EQ (catalogue.processor.replacements, replacements);

    ASSERT_TRUE (manager.selectPresetByName ("pad", true));
    EXPECT_EQ (manager.getCurrentPreset()->name, "PAD");
    EXPECT_EQ (catalogue.processor.replacements, replacements + 1);
}

// Names are upper-cased, found and starred by one mapping whatever the host's locale, so a
// favourite starred in one host is starred in the next: under tr_TR the C library
// upper-cases "i" to "İ".
TEST (PresetManager, NamesAreUpperCasedFoundAndStarredTheSameUnderEveryLocale)
{
    REQUIRE_LOCALES (turkishLocale);

    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    TemporaryTree tree;
    const auto pack = tree.factoryPack (utf8 ("Fièvre"));
    writePresetFile (pack.getChildFile ("mix.tdrpx"), {});
    writePresetFile (pack.getChildFile (utf8 ("café.tdrpx")), {});
    writePresetFile (tree.userPresets().getChildFile ("Big Kick.tdrpx"), { "Experimental" });

    const auto packName = utf8 ("FIÈVRE");
    const auto cafe = utf8 ("CAFÉ");

    // Each run stars a preset; the next finds it starred.
    const std::pair<const char*, std::pair<juce::String, juce::String>> runs[] = {
        { utf8Locale, { packName, "MIX" } },
        { turkishLocale, { "USER", "BIG KICK" } },
        { utf8Locale, { packName, cafe } },
        { turkishLocale, {} },
    };

    std::vector<std::pair<juce::String, juce::String>> starred;

    for (const auto& [name, toStar] : runs)
    {
        SCOPED_TRACE (name);
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());
        Catalogue catalogue (tree.folders());
        auto& manager = catalogue.manager;

        EXPECT_EQ (namesOf (manager.getDirectories()), (Names { "ALL", "USER", "FAVOURITES", packName }));
        Names presets;

        for (auto* p : manager.getPresets())
            presets.push_back (p->owner->name + "/" + p->name);

        EXPECT_EQ (presets, (Names { "ALL/DEFAULT", "USER/BIG KICK", packName + "/" + cafe, packName + "/MIX" }));

        // Found by any spelling of their names, by search text and by category.
        for (const auto& [typed, folder, found] : { std::tuple { utf8 ("mix"), packName, juce::String ("MIX") },
                                                    std::tuple { utf8 ("Café"), packName, cafe },
                                                    std::tuple { utf8 ("big kick"), juce::String ("USER"), juce::String ("BIG KICK") } })
        {
            EXPECT_TRUE (manager.selectPresetByName (typed, false)) << typed;
            EXPECT_EQ (manager.getCurrentPreset(), catalogue.find (folder, found)) << typed;
        }

        manager.searchText = "MI";
        EXPECT_EQ (catalogue.visibleNames(), (Names { packName + "/MIX" }));
        manager.searchText.clear();
        manager.categoryFilter = { "EXPERIMENTAL" };
        EXPECT_EQ (catalogue.visibleNames(), (Names { "USER/BIG KICK" }));
        manager.categoryFilter.clear();

        // Saved under another spelling, the preset's file is replaced, not joined by another.
        ASSERT_TRUE (manager.saveUserPreset ("big kick", { "Experimental" }).wasOk());
        EXPECT_EQ (tree.userPresets().findChildFiles (juce::File::findFiles, false).size(), 1);

        {
            const auto lock = manager.lockCatalogue();

            for (const auto& [folder, preset] : starred)
            {
                const auto* p = catalogue.find (folder, preset);
                ASSERT_NE (p, nullptr) << preset;
                EXPECT_TRUE (p->favourite) << preset;
            }
        }

        if (toStar.first.isNotEmpty())
        {
            auto* p = catalogue.find (toStar.first, toStar.second);
            ASSERT_NE (p, nullptr);
            manager.setFavourite (p, true);
            starred.push_back (toStar);
        }
    }
}

//==============================================================================
TEST_F (TwoPacks, LoadingAppliesTheFileOverTheDefaults)
{
    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;
    auto& processor = catalogue.processor;
    auto* pad = catalogue.find ("ZED", "PAD");

    processor.setValue ("Level", 99.0f);
    manager.presetModified = true;
    manager.presetStateChanged = false;

    ASSERT_TRUE (manager.loadPreset (pad));
    EXPECT_EQ (processor.valueOf ("Cutoff"), 200.0f);
    EXPECT_EQ (processor.valueOf ("Level"), 50.0f);      // not in the file: its default
    EXPECT_EQ (manager.getCurrentPreset(), pad);
    EXPECT_FALSE (manager.presetModified);
    EXPECT_TRUE (manager.presetStateChanged);

    // The current preset is only selected again; null changes nothing.
    const auto replacements = processor.replacements;
    EXPECT_FALSE (manager.loadPreset (pad));
    EXPECT_FALSE (manager.loadPreset (nullptr));
    EXPECT_EQ (processor.replacements, replacements);
    EXPECT_EQ (manager.getSelectedPreset(), pad);
}

TEST_F (TwoPacks, MissingAndBrokenFilesLoadAsTheDefaults)
{
    const auto alpha = tree.factoryPack ("alpha");
    alpha.getChildFile ("Garbage.tdrpx").replaceWithText ("<plist><dict><key>Cutoff</key><real>");
    alpha.getChildFile ("Empty.tdrpx").create();
    alpha.getChildFile ("Deep.tdrpx").replaceWithText (juce::String::repeatedString ("<a>", 100000));
    alpha.getChildFile ("Vanishing.tdrpx").create();
    writePackInfo (alpha, "Alpha", false, { "NOT YET" });

    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;
    alpha.getChildFile ("Vanishing.tdrpx").deleteFile();

    for (const auto* name : { "GARBAGE", "EMPTY", "DEEP", "VANISHING", "NOT YET" })
    {
        auto* preset = catalogue.find ("ALPHA", name);
        ASSERT_NE (preset, nullptr) << name;

        catalogue.processor.setValue ("Cutoff", 5000.0f);
        EXPECT_TRUE (manager.loadPreset (preset)) << name;
        EXPECT_EQ (catalogue.processor.valueOf ("Cutoff"), 1000.0f) << name;
        EXPECT_EQ (manager.getCurrentPreset(), preset) << name;
    }
}

//==============================================================================
TEST_F (TwoPacks, DownloadedCatalogueFilesAreFoundByTheRefresh)
{
    const auto alpha = tree.factoryPack ("alpha");
    writePackInfo (alpha, "Alpha", false, { "Fresh", "../Escaped" }, "https://example.com/alpha.zip");

    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;
    auto* fresh = catalogue.find ("ALPHA", "FRESH");
    auto* escaped = catalogue.find ("ALPHA", "../ESCAPED");
    ASSERT_NE (fresh, nullptr);
    ASSERT_NE (escaped, nullptr);
    EXPECT_TRUE (fresh->path.isEmpty());

    // The pack's archive was unpacked into its download folder (and something beside it).
    const auto downloads = tree.root.getChildFile ("user/Packs/ALPHA");
    ASSERT_TRUE (downloads.isDirectory());
    writePresetFile (downloads.getChildFile ("FRESH.tdrpx"), { "new" }, { { "Cutoff", 300.0f } });
    writePresetFile (tree.root.getChildFile ("user/Packs/ESCAPED.tdrpx"), {});

    manager.presetDirectoryChanged (manager.getDirectories()[4]);
    ASSERT_TRUE (manager.reloadRequested);
    manager.presetListChanged = false;
    manager.refreshPacks();

    EXPECT_TRUE (manager.presetListChanged);
    EXPECT_EQ (fresh->path, downloads.getChildFile ("FRESH.tdrpx").getFullPathName());
    EXPECT_TRUE (escaped->path.isEmpty());
    EXPECT_EQ (manager.getPresets().size(), 8u);       // found again, not added twice

    ASSERT_TRUE (manager.loadPreset (fresh));
    EXPECT_EQ (catalogue.processor.valueOf ("Cutoff"), 300.0f);
}

TEST (PresetManager, ARequestedRefreshRunsOnceInTheBackground)
{
    TemporaryTree tree;
    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;

    ASSERT_TRUE (manager.reloadRequested);
    manager.presetListChanged = false;
    manager.startRequestedRefresh();
    EXPECT_FALSE (manager.reloadRequested);
    EXPECT_TRUE (eventually ([&] { return manager.presetListChanged.load(); }));

    // Without a new request nothing starts.
    manager.presetListChanged = false;
    manager.startRequestedRefresh();
    EXPECT_FALSE (manager.presetListChanged);
}

TEST (PresetManager, DestructionStopsALongCategoryScan)
{
    // Scanning these files one by one, with its pause after each, would take well over a
    // minute.
    TemporaryTree tree;
    const auto pack = tree.factoryPack ("Huge");
    writePresetFile (pack.getChildFile ("0.tdrpx"), { "first" });
    const auto text = pack.getChildFile ("0.tdrpx").loadFileAsString();

    for (int i = 1; i < 8000; ++i)
        pack.getChildFile (juce::String (i) + ".tdrpx").replaceWithText (text);

    auto catalogue = std::make_unique<Catalogue> (tree.folders());
    auto destruction = std::async (std::launch::async, [&catalogue] { catalogue.reset(); });

    EXPECT_TRUE (destruction.wait_for (std::chrono::seconds (30)) == std::future_status::ready);
}

// Files under /proc say their size is 0 and some never end: linked into the preset folders
// as presets, a pack's information or its image, each is read no further than such a file
// may be long and gives nothing but its name. Building the catalogue, its background scan
// (over twenty of them here) and its destruction in the midst of that scan all end.
TEST (PresetManager, FilesWithoutEndKeepNothingReading)
{
    const auto tree = std::make_shared<TemporaryTree>();
    const auto pack = tree->factoryPack ("Endless");
    writePresetFile (pack.getChildFile ("Real.tdrpx"), { "Pads" });
    writePresetFile (tree->userPresets().getChildFile ("Mine.tdrpx"), { "Mine" });

    std::vector<juce::File> links { tree->userPresets().getChildFile ("x.tdrpx"),
                                    tree->legacyUserPresets().getChildFile ("old.tdrpx"),
                                    pack.getChildFile ("packInfo.plist"),
                                    pack.getChildFile ("packImage.png") };

    for (int i = 0; i < 20; ++i)
        links.push_back (pack.getChildFile ("x" + juce::String (i) + ".tdrpx"));

    for (const auto& link : links)
        ASSERT_TRUE (linkToEndlessFile (link)) << link.getFullPathName();

    const auto catalogue = std::make_shared<std::unique_ptr<Catalogue>>();
    ASSERT_TRUE (endsWithin (std::chrono::seconds (120), [tree, catalogue] { *catalogue = std::make_unique<Catalogue> (tree->folders()); }));

    {
        const auto lock = (*catalogue)->manager.lockCatalogue();

        for (const auto* name : { "X", "OLD" })
        {
            const auto* endless = (*catalogue)->find ("USER", name);
            ASSERT_NE (endless, nullptr) << name;
            EXPECT_TRUE (endless->categories.empty()) << name;
        }

        EXPECT_EQ ((*catalogue)->find ("USER", "MINE")->categories, (Names { "mine" }));
    }

    const auto folders = (*catalogue)->manager.getDirectories();
    ASSERT_EQ (namesOf (folders), (Names { "ALL", "USER", "FAVOURITES", "ENDLESS" }));
    EXPECT_FALSE (folders[3]->packImage.isValid());
    EXPECT_TRUE (folders[3]->packName.isEmpty());
    EXPECT_NE ((*catalogue)->find ("ENDLESS", "X0"), nullptr);

    EXPECT_TRUE (endsWithin (std::chrono::seconds (120), [catalogue] { catalogue->reset(); }));
}

// A host's scan constructs the plug-in twice (to describe it, then to use it), and a
// session holds many instances: a file without end in the preset and pack folders is read
// to a preset's limit once in the process, not once per instance and per name leading to it.
TEST (PresetManager, AFileWithoutEndIsReadOnceHoweverManyInstancesAndNamesFindIt)
{
    const auto tree = std::make_shared<TemporaryTree>();
    const auto pack = tree->factoryPack ("Endless");
    writePresetFile (tree->userPresets().getChildFile ("Mine.tdrpx"), { "Mine" });

    for (const auto& link : { tree->userPresets().getChildFile ("x0.tdrpx"), tree->userPresets().getChildFile ("x1.tdrpx"),
                              tree->userPresets().getChildFile ("x2.tdrpx"), tree->legacyUserPresets().getChildFile ("old.tdrpx"),
                              pack.getChildFile ("p.tdrpx"), pack.getChildFile ("packInfo.plist"), pack.getChildFile ("packImage.png") })
        ASSERT_TRUE (linkToEndlessFile (link)) << link.getFullPathName();

    const auto before = bytesReadByThisProcess();
    ASSERT_GE (before, 0);

    // Each instance's background scan ends before the next instance starts.
    ASSERT_TRUE (endsWithin (std::chrono::seconds (120), [tree]
    {
        for (int instance = 0; instance < 2; ++instance)
        {
            const Catalogue catalogue (tree->folders());
            const auto lock = catalogue.manager.lockCatalogue();
            const auto* endless = catalogue.find ("USER", "X0");
            const auto* mine = catalogue.find ("USER", "MINE");
            EXPECT_TRUE (endless != nullptr && endless->categories.empty());
            EXPECT_TRUE (mine != nullptr && mine->categories == Names { "mine" });
        }
    }));

    // Once to the limit and a reader's last chunk, and the few real files besides.
    EXPECT_LT (bytesReadByThisProcess() - before, maxPresetFileSize + 1024 * 1024);
}

// Files that only carry the name of a preset (random bytes, text without markup) are read
// whole once in the process: once by the first instance's listing, which opens each of them
// once, and not again by the next instance while they stay as they were. They are still
// listed, without categories.
TEST (PresetManager, JunkNamedLikeAPresetIsReadOnceHoweverManyInstancesListIt)
{
    TemporaryTree tree;
    constexpr size_t junkSize = 4 * 1024 * 1024;
    juce::MemoryBlock noise (junkSize);
    juce::Random (11).fillBitsRandomly (noise.getData(), noise.getSize());
    const std::string text (junkSize, 'a');
    ASSERT_TRUE (tree.userPresets().createDirectory());

    ASSERT_TRUE (tree.userPresets().getChildFile ("Noise.tdrpx").replaceWithData (noise.getData(), noise.getSize()));
    ASSERT_TRUE (tree.userPresets().getChildFile ("Text.tdrpx").replaceWithData (text.data(), text.size()));
    ASSERT_TRUE (tree.legacyUserPresets().getChildFile ("Old.tdrpx").replaceWithData (noise.getData(), noise.getSize()));
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), { "Mine" });

    const auto before = bytesReadByThisProcess();
    ASSERT_GE (before, 0);

    for (int instance = 0; instance < 2; ++instance)
    {
        const Catalogue catalogue (tree.folders());
        const auto lock = catalogue.manager.lockCatalogue();

        for (const auto* name : { "NOISE", "TEXT", "OLD" })
        {
            const auto* junk = catalogue.find ("USER", name);
            EXPECT_TRUE (junk != nullptr && junk->categories.empty()) << name;
        }

        EXPECT_EQ (catalogue.find ("USER", "MINE")->categories, (Names { "mine" }));
    }

    // The three files, and a little for the real files and each reader's last chunk.
    EXPECT_LT (bytesReadByThisProcess() - before, (juce::int64) (3 * junkSize + 1024 * 1024));
}

//==============================================================================
// Pack images arrive with packs and downloads: one the PNG library refuses leaves its pack
// without an image, and everything else as it was.
TEST (PresetManager, APackImageThatDoesNotDecodeLeavesThePackWithoutOne)
{
    std::vector<DamagedImage> images { { "intact", intactPackImage() } };

    for (auto& damaged : damagedPackImages())
        images.push_back (std::move (damaged));

    for (const auto& image : images)
    {
        SCOPED_TRACE (image.what);
        TemporaryTree tree;
        const auto pack = tree.factoryPack ("Pictured");
        writePresetFile (pack.getChildFile ("Lead.tdrpx"), { "Leads" });
        ASSERT_TRUE (pack.getChildFile ("packImage.png").replaceWithData (image.png.getData(), image.png.getSize()));

        Catalogue catalogue (tree.folders());
        const auto folders = catalogue.manager.getDirectories();
        ASSERT_EQ (namesOf (folders), (Names { "ALL", "USER", "FAVOURITES", "PICTURED" }));
        const auto intact = juce::String (image.what) == "intact";
        EXPECT_EQ (folders[3]->packImage.isValid(), intact);
        EXPECT_EQ (folders[3]->packImage.getWidth(), intact ? 480 : 0);
        EXPECT_NE (catalogue.find ("PICTURED", "LEAD"), nullptr);
    }
}

// Anything in the preset folders that is no regular file is no preset: a FIFO named like a
// preset, a pack's information or its image is skipped, and neither building the catalogue
// nor its background scan nor its destruction waits for a writer.
TEST (PresetManager, FifosNamedLikeItsFilesAreSkippedWithoutWaiting)
{
    TemporaryTree tree;
    const auto pack = tree.factoryPack ("Piped");
    writePresetFile (pack.getChildFile ("Real.tdrpx"), { "Pads" });
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), { "Mine" });

    const std::vector<juce::File> fifos { tree.userPresets().getChildFile ("f.tdrpx"),
                                          tree.legacyUserPresets().getChildFile ("old.tdrpx"),
                                          pack.getChildFile ("g.tdrpx"),
                                          pack.getChildFile ("packInfo.plist"),
                                          pack.getChildFile ("packImage.png") };

    for (const auto& fifo : fifos)
        ASSERT_TRUE (makeFifo (fifo)) << fifo.getFullPathName();

    // A link to a FIFO is no preset either; a link to a preset is one.
    ASSERT_TRUE (fifos[0].createSymbolicLink (tree.userPresets().getChildFile ("linked fifo.tdrpx"), false));
    ASSERT_TRUE (tree.userPresets().getChildFile ("Mine.tdrpx").createSymbolicLink (tree.userPresets().getChildFile ("Linked.tdrpx"), false));

    // Only EXPECTs from here: the catalogue must go through the destruction below, which
    // doesn't wait for good either.
    std::unique_ptr<Catalogue> catalogue;
    EXPECT_TRUE (endsWithoutWaitingOn (fifos, [&] { catalogue = std::make_unique<Catalogue> (tree.folders()); }));

    Names presets;

    for (auto* p : catalogue->manager.getPresets())
        presets.push_back (p->owner->name + "/" + p->name);

    EXPECT_EQ (presets, (Names { "ALL/DEFAULT", "USER/LINKED", "USER/MINE", "PIPED/REAL" }));

    // The category scan reaches the pack's real preset.
    auto* real = catalogue->find ("PIPED", "REAL");
    EXPECT_TRUE (eventually ([&] { const auto lock = catalogue->manager.lockCatalogue(); return ! real->categories.empty(); }));

    const auto folders = catalogue->manager.getDirectories();
    EXPECT_FALSE (folders[3]->packImage.isValid());
    EXPECT_TRUE (folders[3]->packName.isEmpty());

    EXPECT_TRUE (endsWithoutWaitingOn (fifos, [&] { catalogue.reset(); }));
}
