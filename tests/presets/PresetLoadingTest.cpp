/*
 * Drives whole TindrelProcessor instances against a TemporaryTree of user, factory and settings
 * folders, so presets, samples and favourites go through real files. Instances are built in inner
 * scopes so that one has finished writing before the next reads. Sample loading goes through the
 * preset parser's adapter, and favourites persist as lines in the settings folder, read back here
 * through FavouritesStore. The anonymous-namespace helpers find presets by upper-cased folder and
 * preset names and gather favourites as FOLDER/NAME strings, the same form as the stored lines.
 */
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "presets/CatalogueFixtures.h"
#include "presets/FavouritesList.h"
#include "presets/SampleFixtures.h"
#include "support/HostParameter.h"

#include <gtest/gtest.h>

#include <set>

// Presets through the instrument itself: parameters, sample, favourites and the pack refresh.

namespace
{
    // Reaches the parser through the preset manager, so a sample loaded here uses the same adapter
    // that preset loading and saving use.
    TindrelPresetParser& parserOf (TindrelProcessor& processor)
    {
        return processor.getTindrelPresetManager().getTindrelParser();
    }

    float wave (int, juce::int64 i)
    {
        // The channel is ignored, and the amplitude of 0.5 keeps every value inside [-1, 1]; for
        // example, i = 0 gives 0 and i = 20 gives 0.5·sin(1.0) ≈ 0.42.
        return 0.5f * std::sin ((float) i * 0.05f);
    }

    using Lines = std::set<juce::String>;

    // The favourites lines stored in the tree's settings, exactly as written.
    Lines storedLines (const TemporaryTree& tree)
    {
        // Reads the settings file directly instead of through an instance, so lines that no
        // instance can match to a preset are seen too.
        const auto lines = FavouritesList::linesOf (FavouritesStore (tree.folders().settingsRoot).load());
        return { lines.begin(), lines.end() };
    }

    // Returns nullptr when no preset in the manager's list matches both names.
    Preset* findPreset (TindrelProcessor& processor, const juce::String& folderName, const juce::String& name)
    {
        for (auto* p : processor.getPresetManager().getPresets())
            if (p->owner->name == folderName && p->name == name)
                return p;

        return nullptr;
    }

    Lines starred (TindrelProcessor& processor)
    {
        // The catalogue lock is held for the whole walk, so the list can't change while it is
        // read.
        const auto lock = processor.getPresetManager().lockCatalogue();
        Lines names;

        for (auto* p : processor.getPresetManager().getPresets())
            if (p->favourite)
                names.insert (p->owner->name + "/" + p->name);

        return names;
    }
}

TEST (PresetLoading, APresetCarriesParametersAndSampleToAnotherInstance)
{
    TemporaryTree tree;
    std::vector<std::vector<float>> savedFrames;
    float savedCutoff;

    {
        // The author is destroyed at the end of this scope; what the player sees comes only from
        // the saved file.
        TindrelProcessor author (tree.folders());
        setPlain (author, "FilterCutoff", 1234.0f);
        // One channel, 3000 frames at 48 kHz, different from the default sample, so a successful
        // round trip can't come from the default.
        ASSERT_TRUE (parserOf (author).getAdapter().loadFromReader (std::make_unique<SyntheticReader> (1, 3000, 48000.0, wave)));
        ASSERT_TRUE (author.getPresetManager().saveUserPreset ("Bright Keys", { "Keys" }).wasOk());
        savedFrames = framesOf (author.getTindrelKernel().sampleBuffer);
        savedCutoff = author.getParameterValue (ParameterIndex::FilterCutoff);
    }

    TindrelProcessor player (tree.folders());
    auto& manager = player.getPresetManager();
    auto& sample = player.getTindrelKernel().sampleBuffer;
    EXPECT_EQ (sample.getLength(), 110348);     // the default sample
    const auto defaultCutoff = player.getParameterValue (ParameterIndex::FilterCutoff);
    const auto defaultVolume = player.getParameterValue (ParameterIndex::Volume);
    ASSERT_NE (savedCutoff, defaultCutoff);

    setPlain (player, "Volume", -20.0f);
    // Any parameter change marks the preset as modified, and loading a preset must clear that
    // mark.
    ASSERT_TRUE (manager.presetModified);

    // A lower-case name still finds BRIGHT KEYS, so the lookup ignores case.
    ASSERT_TRUE (manager.selectPresetByName ("bright keys", true));
    EXPECT_NEAR (player.getParameterValue (ParameterIndex::FilterCutoff), savedCutoff, 0.01f);
    // Volume goes back from -20 to its default, because the author saved it unchanged: loading
    // sets every parameter, not only the ones that differ.
    EXPECT_EQ (player.getParameterValue (ParameterIndex::Volume), defaultVolume);
    EXPECT_FALSE (manager.presetModified);
    EXPECT_EQ (manager.getCurrentPresetName(), "BRIGHT KEYS");

    EXPECT_EQ (sample.getNumChannels(), 1);
    EXPECT_EQ (sample.getSampleRate(), 48000.0);
    const auto loadedFrames = framesOf (sample);
    ASSERT_EQ (loadedFrames.size(), 1u);
    ASSERT_EQ (loadedFrames[0].size(), savedFrames[0].size());

    for (size_t i = 0; i < loadedFrames[0].size(); ++i)
        ASSERT_NEAR (loadedFrames[0][i], savedFrames[0][i], step24) << "frame " << i;

    // DEFAULT brings back the starting values and the default sample.
    ASSERT_TRUE (manager.selectPresetByName ("Default", true));
    EXPECT_EQ (player.getParameterValue (ParameterIndex::FilterCutoff), defaultCutoff);
    EXPECT_EQ (sample.getLength(), 110348);
}

TEST (PresetLoading, ABrokenPresetLoadsTheDefaultSample)
{
    TemporaryTree tree;
    tree.userPresets().createDirectory();
    // The plist stops in the middle of sample_data, so the file can't be parsed.
    tree.userPresets().getChildFile ("Broken.tdrpx").replaceWithText ("<plist><dict><key>sample_data</key><string>AAAA");

    TindrelProcessor processor (tree.folders());
    auto& sample = processor.getTindrelKernel().sampleBuffer;
    const auto defaultCutoff = processor.getParameterValue (ParameterIndex::FilterCutoff);
    // A non-default sample and cutoff are set first, so falling back to the defaults is visible.
    ASSERT_TRUE (parserOf (processor).getAdapter().loadFromReader (std::make_unique<SyntheticReader> (2, 500, 44100.0)));
    setPlain (processor, "FilterCutoff", 200.0f);

    // Selecting the broken preset still reports success, but it resets to the default sample and
    // parameter values.
    ASSERT_TRUE (processor.getPresetManager().selectPresetByName ("Broken", true));
    EXPECT_EQ (sample.getLength(), 110348);
    EXPECT_EQ (processor.getParameterValue (ParameterIndex::FilterCutoff), defaultCutoff);
}

TEST (PresetLoading, FavouritesComeBackInTheNextInstance)
{
    TemporaryTree tree;
    writePresetFile (tree.userPresets().getChildFile ("Mine.tdrpx"), {});

    const auto findMine = [] (TindrelProcessor& processor)
    {
        for (auto* p : processor.getPresetManager().getPresets())
            if (p->name == "MINE")
                return p;

        return static_cast<Preset*> (nullptr);
    };

    {
        TindrelProcessor first (tree.folders());
        // The manager stores the star in the settings folder; that file is what the second
        // instance reads.
        first.getPresetManager().setFavourite (findMine (first), true);
    }

    TindrelProcessor second (tree.folders());
    // The lock is held before reading the favourite flag of a preset in the catalogue.
    const auto lock = second.getPresetManager().lockCatalogue();
    EXPECT_TRUE (findMine (second)->favourite);
    EXPECT_TRUE (tree.root.getChildFile ("settings/Tindrel2.settings").existsAsFile());
}

// The favourites are the user's whether or not an instance lists their presets right now: a
// pack's folder moved away, a user preset renamed outside the plug-in, the user's presets on
// a share that isn't there, lines a later version wrote. An instance that closes, or stores
// a star of its own meanwhile, keeps every such line as it was written, and the stars show
// again once their presets are back. Only taking a star off removes a line.
TEST (PresetLoading, FavouritesOfPresetsAwayStayUntilTheirStarsAreTakenOff)
{
    // Lines that no instance can match to a preset; they must survive byte for byte.
    const Lines unreadable { "/USER/FUTURE%41", "/USER/LATER/FORM", "/KEYS/%47RAND", "/USER/CUT SHORT%" };
    // Each case moves a different thing out of reach: a whole pack, a single user file, or the
    // entire user presets folder.
    const struct { const char* what; juce::File (*away) (const TemporaryTree&); } cases[] {
        { "a pack folder", [] (const TemporaryTree& t) { return t.root.getChildFile ("factory/Presets/Evil"); } },
        { "a user preset", [] (const TemporaryTree& t) { return t.userPresets().getChildFile ("Lead.tdrpx"); } },
        { "the user presets folder", [] (const TemporaryTree& t) { return t.userPresets(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryTree tree;
        writePresetFile (tree.factoryPack ("Evil").getChildFile ("Good One.tdrpx"), {});
        writePresetFile (tree.factoryPack ("Keys").getChildFile ("Grand.tdrpx"), {});
        writePresetFile (tree.userPresets().getChildFile ("Lead.tdrpx"), {});

        auto stored = unreadable;
        stored.insert ({ "EVIL/GOOD ONE", "USER/LEAD" });
        juce::StringArray lines;

        for (const auto& line : stored)
            lines.add (line);

        // The settings file is seeded directly, with no instance involved.
        FavouritesStore (tree.folders().settingsRoot).save (FavouritesList::textOf (lines));
        ASSERT_EQ (storedLines (tree), stored);

        const auto away = c.away (tree), parked = tree.root.getChildFile ("parked");
        ASSERT_TRUE (away.moveFileTo (parked));

        // A scan: the plug-in constructed and closed.
        {
            // Only constructing and destroying an instance must leave the stored lines exactly as
            // they were.
            TindrelProcessor scan (tree.folders());
        }

        EXPECT_EQ (storedLines (tree), stored);

        // A star of its own stored meanwhile.
        {
            TindrelProcessor instance (tree.folders());
            // Saving an unrelated star while the other presets are away keeps their lines and adds
            // only the new one.
            instance.getPresetManager().setFavourite (findPreset (instance, "KEYS", "GRAND"), true);
        }

        stored.insert ("KEYS/GRAND");
        EXPECT_EQ (storedLines (tree), stored);

        // Back, where the instance may have made an empty folder of that name.
        away.deleteRecursively();
        ASSERT_TRUE (parked.moveFileTo (away));

        TindrelProcessor back (tree.folders());
        // With the files back, all three stars show again, read from the lines that were kept.
        EXPECT_EQ (starred (back), (Lines { "EVIL/GOOD ONE", "USER/LEAD", "KEYS/GRAND" }));

        // Taking a star off is the only action that removes a line; the unreadable lines and the
        // other stars stay.
        back.getPresetManager().setFavourite (findPreset (back, "USER", "LEAD"), false);
        stored.erase ("USER/LEAD");
        EXPECT_EQ (storedLines (tree), stored);
        EXPECT_EQ (starred (back), (Lines { "EVIL/GOOD ONE", "KEYS/GRAND" }));
    }
}

TEST (PresetLoading, TheTimerNotTheAudioThreadStartsThePackRefresh)
{
    TemporaryTree tree;
    TindrelProcessor processor (tree.folders());
    auto& manager = processor.getPresetManager();
    // A freshly constructed instance has already asked for a pack refresh.
    ASSERT_TRUE (manager.reloadRequested);

    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Running an audio block leaves the request pending: the audio thread doesn't start the
    // refresh.
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (manager.reloadRequested);

    manager.presetListChanged = false;
    // Pumping the message loop lets the timer take the request; the list change may be signalled
    // later, so it is polled with eventually.
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return ! manager.reloadRequested; }));
    EXPECT_TRUE (eventually ([&] { return manager.presetListChanged.load(); }));
}
