#include "presets/CatalogueFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

// The category scan and pack refreshes run while the message thread saves, deletes and
// filters and the host restores a state. Meant for the ThreadSanitizer build, where any
// unguarded crossing shows up; elsewhere it checks that the catalogue stays whole.
TEST (CatalogueThreads, ScanAndRefreshesRunBesideUserReloads)
{
    TemporaryTree tree;
    const auto pack = tree.factoryPack ("Pack");
    writePackInfo (pack, "Pack", false, { "LATER" }, "https://example.com/pack.zip");

    for (int i = 0; i < 40; ++i)
        writePresetFile (pack.getChildFile ("Preset " + juce::String (i) + ".tdrpx"), { "cat" + juce::String (i % 3) });

    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), { "mine" });

    Catalogue catalogue (tree.folders());
    auto& manager = catalogue.manager;
    std::atomic<bool> running { true };

    // The host's thread restoring states and saving the current name.
    std::thread host ([&]
    {
        while (running)
        {
            manager.selectPresetByName ("Mine", false);
            manager.getCurrentPresetName();
        }
    });

    for (int round = 0; round < 20; ++round)
    {
        manager.presetDirectoryChanged (nullptr);
        manager.startRequestedRefresh();

        ASSERT_TRUE (manager.saveUserPreset ("Round " + juce::String (round % 3), { "round" }).wasOk());
        manager.setFavourite (catalogue.find ("PACK", "PRESET " + juce::String (round)), true);
        manager.categoryFilter = { "cat1", "round" };
        manager.getVisiblePresets();
        manager.categoryFilter.clear();

        if (round % 5 == 4)
            manager.deleteUserPreset (catalogue.find ("USER", "ROUND 1"));
    }

    running = false;
    host.join();

    // DEFAULT, 40 pack presets, the catalogue preset and the user presets, each once.
    std::set<juce::String> names;

    for (auto* p : manager.getPresets())
        EXPECT_TRUE (names.insert (p->owner->name + "/" + p->name).second) << p->name;

    EXPECT_EQ (names.size(), 1u + 40u + 1u + 3u);
}
