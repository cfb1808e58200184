#include "presets/FavouritesStore.h"
#include "presets/TemporaryTree.h"

#include <gtest/gtest.h>

#include <set>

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
