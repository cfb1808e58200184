/*
 * Tests for the preset catalogue's in-memory objects and folder paths, run with no plug-in
 * instance. A PresetDirectory is built either from a DirectoryType or from a path, and a Preset is
 * built with a pointer to the folder that owns it. comparePresetDirectories and comparePresets are
 * checked as std::sort predicates. PresetFolders turns user, factory and settings roots into
 * folders: user folders are created on demand, factory folders are only resolved. A pack's
 * download folder needs both a packageURL and those roots.
 */
#include "presets/PresetDirectory.h"
#include "presets/TemporaryTree.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST (PresetObjects, FolderOrderIsTypeThenMakerPacksThenName)
{
    PresetDirectory all (DirectoryType::all, {}), favourites (DirectoryType::favourites, {}), user (DirectoryType::user, {});
    PresetDirectory beta ("/packs/Beta", {}), alpha ("/packs/alpha", {}), makerZ ("/packs/Zed", {}), makerA ("/packs/Aura", {});
    // Both flags are set in one statement: Aura and Zed become maker packs, which sort ahead of
    // the ordinary packs whatever their names.
    makerZ.isMakerPack = makerA.isMakerPack = true;

    std::vector<PresetDirectory*> folders { &beta, &favourites, &makerZ, &all, &alpha, &user, &makerA };
    std::sort (folders.begin(), folders.end(), [] (auto* a, auto* b) { return comparePresetDirectories (*a, *b); });

    std::vector<juce::String> names;

    for (auto* f : folders)
        names.push_back (f->name);

    // Type decides first (ALL, USER, FAVOURITES), then maker packs before other packs, then name.
    // Names are upper-cased from the path, so "/packs/alpha" becomes ALPHA and sorts before BETA
    // even though its path is lower case.
    EXPECT_EQ (names, (std::vector<juce::String> { "ALL", "USER", "FAVOURITES", "AURA", "ZED", "ALPHA", "BETA" }));
}

TEST (PresetObjects, PresetOrderPutsDefaultFirstThenCodePoints)
{
    PresetDirectory all (DirectoryType::all, {}), pack ("/p/Pack", {});
    Preset zDefault ("ZZZ", &all, {}, {});
    Preset lower ("/p/a.tdrpx", "a", &pack, {}, {});
    Preset upper ("/p/B.tdrpx", "B", &pack, {}, {});
    Preset digit ("/p/1.tdrpx", "1 BASS", &pack, {}, {});

    std::vector<Preset*> presets { &lower, &upper, &zDefault, &digit };
    std::sort (presets.begin(), presets.end(), [] (auto* a, auto* b) { return comparePresets (*a, *b); });

    // The preset without a path, owned by the all folder, goes first despite its name ZZZ.
    // Explicitly given names keep their case and the rest compare by code point: '1' (49) < 'B'
    // (66) < 'a' (97).
    EXPECT_EQ (presets, (std::vector<Preset*> { &zDefault, &digit, &upper, &lower }));
    // Comparing a preset with itself must give false, because std::sort needs a strict weak
    // ordering.
    EXPECT_FALSE (comparePresets (zDefault, zDefault));
}

TEST (PresetObjects, PresetsListThemselvesInTheirFolderWhileTheyExist)
{
    PresetDirectory all (DirectoryType::all, {}), user (DirectoryType::user, {});
    Preset defaultPreset ("DEFAULT", &all, {}, {});
    // The default preset is never entered in its owner's list.
    EXPECT_TRUE (all.presets.empty());

    {
        auto mine = makeUserPreset ("/u/Mine.tdrpx", "MINE", &user, { "lead" });
        EXPECT_EQ (mine->storage, PresetStorage::userFile);
        // folderNames starts with ALL and then the owner's name; the tag "lead" does not appear in
        // it.
        EXPECT_EQ (mine->folderNames, (std::vector<juce::String> { "ALL", "USER" }));
        EXPECT_EQ (user.presets, std::vector<Preset*> { mine.get() });
    }

    // The destructor takes the preset out of its folder's list, so the folder is left holding no
    // pointer to it.
    EXPECT_TRUE (user.presets.empty());
}

TEST (PresetObjects, FavouriteMarkAddsAndRemovesTheFavouritesFolder)
{
    PresetDirectory pack ("/p/Pack", {});
    Preset preset ("/p/x.tdrpx", "X", &pack, { "PACK" }, {});

    preset.setFavourite (true);
    preset.setFavourite (true);
    // ALL is put in front of the given folder names, and each setFavourite(true) appends
    // FAVOURITES without checking for one already there.
    EXPECT_EQ (preset.folderNames, (std::vector<juce::String> { "ALL", "PACK", "FAVOURITES", "FAVOURITES" }));

    preset.setFavourite (false);
    EXPECT_FALSE (preset.favourite);
    // A single setFavourite(false) removes every FAVOURITES entry, duplicates included.
    EXPECT_EQ (preset.folderNames, (std::vector<juce::String> { "ALL", "PACK" }));
}

TEST (PresetObjects, NamesComeFromPaths)
{
    // The name is the file name without its last extension, upper-cased. A dot in a folder name
    // doesn't count, and a file that is only an extension gives an empty name.
    const struct { const char* path; const char* name; } cases[] = {
        { "/presets/Warm Pad.tdrpx", "WARM PAD" },
        { "/presets/v1.2 Lead.tdrpx", "V1.2 LEAD" },
        { "/presets.d/NoExtension", "NOEXTENSION" },
        { "Bare.tdrpx", "BARE" },
        { "/presets/.tdrpx", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (presetNameForPath (c.path), c.name) << c.path;

    // A folder's name is its last path component, upper-cased, with or without a leading slash.
    EXPECT_EQ (PresetDirectory ("/factory/Presets/Deep Space", {}).name, "DEEP SPACE");
    EXPECT_EQ (PresetDirectory ("relative", {}).name, "RELATIVE");
}

TEST (PresetFolders, UserFoldersAreMadeAndTheFactoryFolderIsOnlyRead)
{
    TemporaryTree tree;
    const auto folders = tree.folders();

    // getUserFolder both resolves and creates the folder; an empty subpath gives the user root
    // itself.
    EXPECT_EQ (folders.getUserFolder ("Presets"), tree.root.getChildFile ("user/Presets"));
    EXPECT_TRUE (tree.root.getChildFile ("user/Presets").isDirectory());
    EXPECT_EQ (folders.getUserFolder ({}), tree.root.getChildFile ("user"));

    EXPECT_EQ (folders.getFactoryFolder ("Presets"), tree.root.getChildFile ("factory/Presets"));
    // Only the path is resolved: the factory side is read-only and nothing is created there.
    EXPECT_FALSE (tree.root.getChildFile ("factory").exists());

    // A file in the way of a level.
    tree.root.getChildFile ("user/Packs").create();
    // A plain file where a folder level should be makes creation fail, and the result is a default
    // juce::File.
    EXPECT_EQ (folders.getUserFolder ("Packs/X"), juce::File());

    // Folders with no roots give a default File, and ensureDirectoryExists rejects that File while
    // accepting a folder that already exists.
    EXPECT_EQ (PresetFolders {}.getUserFolder ("Presets"), juce::File());
    EXPECT_FALSE (ensureDirectoryExists (juce::File()));
    EXPECT_TRUE (ensureDirectoryExists (tree.root.getChildFile ("user/Packs")));
}

TEST (PresetFolders, StandardFoldersFollowTheUsersHome)
{
    const auto folders = PresetFolders::standard();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // The user and settings roots are placed under the user's home folder, while the factory root
    // is a fixed absolute path.
    EXPECT_TRUE (folders.userRoot.isAChildOf (home));
    EXPECT_TRUE (folders.settingsRoot.isAChildOf (home));
    EXPECT_EQ (folders.factoryRoot, juce::File ("/opt/VORNIX/VORNIX Tindrel 2"));
    EXPECT_EQ (folders.userRoot.getFileName(), "VORNIX Tindrel 2");
}

TEST (PresetFolders, ADownloadFolderNeedsAPackageAddress)
{
    TemporaryTree tree;
    PresetDirectory pack (tree.factoryPack ("Keys").getFullPathName(), tree.folders());

    // Without a packageURL there is no download folder, even though the pack has roots.
    EXPECT_EQ (pack.getDownloadFolder(), juce::File());

    // Each folder is given an address of its own: JUCE's copy of a URL hands memcpy the null
    // pointers of its empty POST data, which UBSan reports.
    const juce::String address ("https://example.com/keys.zip");
    pack.packageURL = juce::URL (address);
    // The download folder is user/Packs plus the pack's upper-cased name, and asking for it also
    // creates it.
    EXPECT_EQ (pack.getDownloadFolder(), tree.root.getChildFile ("user/Packs/KEYS"));
    EXPECT_TRUE (pack.getDownloadFolder().isDirectory());

    PresetDirectory homeless ("/nowhere/Keys", {});
    homeless.packageURL = juce::URL (address);
    // A pack built with empty PresetFolders has no user root, so even with an address it gets no
    // folder.
    EXPECT_EQ (homeless.getDownloadFolder(), juce::File());

    // "~" is a valid folder name, but as a child path JUCE reads it as the home folder.
    PresetDirectory tilde (tree.root.getChildFile ("factory/Presets").getFullPathName() + "/~", tree.folders());
    tilde.packageURL = juce::URL (address);
    EXPECT_EQ (tilde.getDownloadFolder(), juce::File());
}
