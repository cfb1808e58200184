// Presets from the editor, against a temporary product tree: the header and the browser
// driven as a user drives them, and what reaches the disk.

#include "core/ParameterIndex.h"
#include "presets/CatalogueFixtures.h"
#include "presets/LocalHttpServer.h"
#include "presets/SampleFixtures.h"
#include "presets/SettingsLockHolder.h"
#include "support/AssertionRecorder.h"
#include "support/EditorRig.h"
#include "support/HostParameter.h"
#include "support/Locales.h"
#include "support/MessageLoop.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace
{
    using Names = std::vector<juce::String>;

    const juce::String keysArchive ("files.example.com/packs/keys.zip");

    // The host steps the cutoff by a thousandth of its (logarithmic) range: within 0.5 %.
    float cutoffStep (float hz) { return 0.005f * hz; }

    // User presets LEAD ONE and BASS TWO; a pack SYNTHS with its own MY PAD; a pack KEYS
    // whose archive delivers WARM PAD.
    bool writeTree (const TemporaryTree& tree)
    {
        writePresetFile (tree.userPresets().getChildFile ("Lead One.tdrpx"), { "Lead" }, { { "FilterCutoff", 3000.0f } });
        writePresetFile (tree.userPresets().getChildFile ("Bass Two.tdrpx"), { "Bass" }, { { "FilterCutoff", 200.0f } });
        writePresetFile (tree.factoryPack ("Synths").getChildFile ("My Pad.tdrpx"), { "Pads" });
        writePackInfo (tree.factoryPack ("Keys"), "Keys", true, { "Warm Pad" }, "https://" + keysArchive);
        return true;
    }

    // The archive of KEYS: WARM PAD and enough stored noise that the download reports its
    // progress in several steps.
    juce::MemoryBlock keysZip()
    {
        const auto preset = presetDocument ({ "pads" }, { { "FilterCutoff", 777.0f } })->toString();
        juce::MemoryBlock noise (300000);
        juce::Random random (3);

        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);

        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (preset.toRawUTF8(), preset.getNumBytesAsUTF8(), true), 9,
                          "WARM PAD.tdrpx", juce::Time::getCurrentTime());
        builder.addEntry (new juce::MemoryInputStream (noise, true), 0, "samples.bin", juce::Time::getCurrentTime());
        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    struct EditorPresets : public ::testing::Test
    {
        EditorPresets()
        {
            editor->setSize (1400, 590);
            header().toggleBrowser();
            tick();
        }

        PresetManager& manager() { return processor.getPresetManager(); }
        PluginHeader& header() { return editor->getHeader(); }
        PresetBrowser& browser() { return editor->getPresetBrowser(); }
        SaveAsDialog& saveAsDialog() { return *browser().saveAsDialog; }
        void tick() { editor->timerCallback(); }

        Preset* find (const juce::String& folder, const juce::String& name)
        {
            for (auto* p : manager().getPresets())
                if (p->owner->name == folder && p->name == name)
                    return p;

            return nullptr;
        }

        Names listed()
        {
            Names names;

            for (auto* item : browser().presetModel->items)
                names.push_back (item->name);

            return names;
        }

        PresetObject* selectedRow() { return browser().presetModel->getItem (browser().presetList->getSelectedRow()); }

        // Where a component, or a point in it, is on the editor.
        juce::Point<float> on (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()).getCentre().toFloat(); }
        juce::Point<float> on (juce::Component& c, juce::Point<int> p) { return editor->getLocalPoint (&c, p).toFloat(); }

        juce::Point<float> rowOf (juce::ListBox& list, int row, bool star)
        {
            const auto r = list.getRowPosition (row, true);
            return on (list, { star ? r.getX() + r.getHeight() / 2 : r.getCentreX(), r.getCentreY() });
        }

        void saveAs (const juce::String& name)
        {
            browser().showSaveAsDialog();
            saveAsDialog().nameField->setText (name, true);
            pumpMessages();
            saveAsDialog().save();
        }

        juce::File userFile (const juce::String& name) const { return tree.userPresets().getChildFile (name + ".tdrpx"); }

        TemporaryTree tree;
        const bool written = writeTree (tree);
        LocalHttpServer server;
        TindrelProcessor processor { tree.folders (server.address()) };
        OpenEditor editor = openEditor (processor);
    };
}

TEST_F (EditorPresets, SaveAsWritesTheFileAndSelectsTheUserPresetEvenWhenAPackHasThatName)
{
    setPlain (processor, "FilterCutoff", 1234.0f);
    saveAs ("My Pad");

    EXPECT_FALSE (saveAsDialog().isVisible());
    ASSERT_TRUE (userFile ("My Pad").existsAsFile());

    auto* saved = manager().getCurrentPreset();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->name, "MY PAD");
    EXPECT_EQ (saved->storage, PresetStorage::userFile);
    EXPECT_EQ (selectedRow(), saved);
    const auto names = listed();
    EXPECT_EQ (std::count (names.begin(), names.end(), "MY PAD"), 2);
    EXPECT_TRUE (browser().saveButton->isEnabled());
    EXPECT_EQ (browser().packInfoView->shownFolder, manager().getUserDirectory());

    tick();
    EXPECT_EQ (header().presetNameButton->getButtonText(), "MY PAD");
    EXPECT_NEAR (processor.getParameterValue (ParameterIndex::FilterCutoff), 1234.0f, cutoffStep (1234.0f));
}

// A name with "i" in a host with a Turkish locale, where the C library upper-cases it to "İ".
TEST_F (EditorPresets, SaveAsSelectsTheSavedPresetUnderATurkishLocaleToo)
{
    REQUIRE_LOCALES (turkishLocale);
    const ScopedLocale locale (turkishLocale);
    ASSERT_TRUE (locale.isSet());

    saveAs ("mix");

    auto* saved = manager().getCurrentPreset();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->name, "MIX");
    EXPECT_EQ (saved->storage, PresetStorage::userFile);
    EXPECT_EQ (selectedRow(), saved);
}

TEST_F (EditorPresets, DeleteRemovesTheFileAndLeavesNothingForSaveToWrite)
{
    editor->loadPreset (find ("USER", "LEAD ONE"));
    ASSERT_TRUE (browser().deleteButton->isEnabled());

    browser().deleteButton->onClick();
    ASSERT_TRUE (browser().confirmDialog->isVisible());
    browser().confirmDialog->confirmButton->onClick();

    EXPECT_FALSE (browser().confirmDialog->isVisible());
    EXPECT_FALSE (userFile ("Lead One").exists());
    EXPECT_EQ (listed(), (Names { "DEFAULT", "BASS TWO", "MY PAD", "WARM PAD" }));
    EXPECT_EQ (manager().getCurrentPreset(), nullptr);
    EXPECT_FALSE (browser().saveButton->isEnabled());
    EXPECT_FALSE (browser().deleteButton->isEnabled());

    // Even asked to save over (what SAVE would do), nothing is written: the user names the
    // preset first.
    const auto before = tree.listing();
    EXPECT_TRUE (browser().confirmed (ConfirmDialog::overwriteMode).wasOk());
    EXPECT_EQ (tree.listing(), before);
    EXPECT_TRUE (saveAsDialog().isVisible());
}

// After a confirmed delete the header and the pack view show what the catalogue holds: no
// current preset (so the default name, which the state now saves) and what the USER folder
// has left.
TEST_F (EditorPresets, AfterADeleteTheHeaderAndThePackViewShowWhatIsLeft)
{
    SyntheticMouse mouse (*editor);
    const auto& packView = *browser().packInfoView;

    const struct { const char* name; const char* countAfter; } deletions[] {
        { "LEAD ONE", "1 presets" },
        { "BASS TWO", "" },
    };

    for (const auto& deletion : deletions)
    {
        SCOPED_TRACE (deletion.name);
        editor->loadPreset (find ("USER", deletion.name));
        tick();
        ASSERT_EQ (header().presetNameButton->getButtonText(), deletion.name);
        ASSERT_EQ (packView.shownFolder, manager().getUserDirectory());

        mouse.click (on (*browser().deleteButton));
        ASSERT_TRUE (browser().confirmDialog->isVisible());
        mouse.click (on (*browser().confirmDialog->confirmButton));
        tick();

        EXPECT_EQ (header().presetNameButton->getButtonText(), "DEFAULT");
        EXPECT_EQ (packView.shownFolder, manager().getUserDirectory());
        EXPECT_EQ (packView.countLabel->getText(), deletion.countAfter);
    }
}

// A session restored into another instance keeps its preset by name, whatever that instance
// had loaded: the next state names it, still modified, and once the editor opens, SAVE writes
// the restored values over that user preset, or asks for a name when it is no user preset. A
// preset this instance doesn't list (its pack is away) leaves the one it had loaded alone, and
// so does a file a state names (as it names one whose name other files give too) that is gone,
// though a preset's name is that file's name.
TEST_F (EditorPresets, ARestoredSessionKeepsItsPresetForSaveAndForTheNextState)
{
    const struct { const char* folder; const char* name; const char* file; } sessions[] {
        { "USER", "BASS TWO", "Bass Two" },
        { "SYNTHS", "MY PAD", nullptr },
        { "ALL", "DEFAULT", nullptr },
        { nullptr, "PAD FROM A PACK AWAY", nullptr },
        { nullptr, "Gone.tdrpx", nullptr },
    };

    // The preset GONE.TDRPX.
    writePresetFile (userFile ("Gone.tdrpx"), {});

    for (const auto& session : sessions)
    {
        SCOPED_TRACE (session.name);
        editor->loadPreset (find (session.folder != nullptr ? session.folder : "ALL", session.folder != nullptr ? session.name : "DEFAULT"));
        setPlain (processor, "FilterCutoff", 1500.0f);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        if (session.folder == nullptr)
        {
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            ASSERT_NE (xml, nullptr);
            xml->setAttribute ("PresetName", session.name);
            state.reset();
            juce::AudioProcessor::copyXmlToBinary (*xml, state);
        }

        TindrelProcessor restored (tree.folders());
        ASSERT_TRUE (restored.getPresetManager().selectPresetByName ("LEAD ONE", true));
        restored.setStateInformation (state.getData(), (int) state.getSize());

        juce::MemoryBlock next;
        restored.getStateInformation (next);
        const auto saved = juce::AudioProcessor::getXmlFromBinary (next.getData(), (int) next.getSize());
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("PresetName"), juce::String (session.name));
        EXPECT_TRUE (saved->getBoolAttribute ("HasPresetBeenModified"));

        const auto before = tree.listing();

        {
            const auto restoredEditor = openEditor (restored);
            auto& restoredBrowser = restoredEditor->getPresetBrowser();
            restoredEditor->timerCallback();
            EXPECT_EQ (restoredEditor->getHeader().presetNameButton->getButtonText(), "*" + juce::String (session.name));
            EXPECT_EQ (restoredBrowser.saveButton->isEnabled(), session.file != nullptr);

            // What SAVE does once confirmed.
            EXPECT_TRUE (restoredBrowser.confirmed (ConfirmDialog::overwriteMode).wasOk());
            EXPECT_EQ (restoredBrowser.saveAsDialog->isVisible(), session.file == nullptr);
        }

        EXPECT_EQ (tree.listing(), before);

        if (session.file != nullptr)
        {
            TindrelProcessor reader (tree.folders());
            ASSERT_TRUE (reader.getPresetManager().selectPresetByName (session.name, true));
            EXPECT_NEAR (reader.getParameterValue (ParameterIndex::FilterCutoff), 1500.0f, cutoffStep (1500.0f));
        }

        TindrelProcessor other (tree.folders());
        ASSERT_TRUE (other.getPresetManager().selectPresetByName ("LEAD ONE", true));
        EXPECT_NEAR (other.getParameterValue (ParameterIndex::FilterCutoff), 3000.0f, cutoffStep (3000.0f));
    }
}

// Files whose names differ only in letter case are a row each, which shows its file's name, as
// the header does once it is loaded. SAVE AS offers the name as the file spells it, which saves
// over that file alone; a session restored into another instance names that file, and SAVE
// writes it.
TEST_F (EditorPresets, PresetsOfFilesOfOneNameShowTheirFilesAndSaveTheirOwn)
{
    writePresetFile (userFile ("LEAD ONE"), { "Lead" }, { { "FilterCutoff", 500.0f } });
    const auto folder = tree.userPresets().getFullPathName().toStdString();

    // Only that file changed.
    const auto expectWrittenAlone = [&folder] (const std::map<std::string, std::string>& before, const std::string& file)
    {
        auto expected = before;
        const auto after = filesIn (folder);
        ASSERT_EQ (after.count (file), 1u);
        EXPECT_TRUE (after.at (file) != before.at (file)) << "not written";
        expected[file] = after.at (file);
        EXPECT_TRUE (after == expected) << "another file written";
    };

    TindrelProcessor caseful (tree.folders());
    const auto opened = openEditor (caseful);
    opened->setSize (1400, 590);
    opened->getHeader().toggleBrowser();
    opened->timerCallback();
    auto& casefulBrowser = opened->getPresetBrowser();
    auto& casefulManager = caseful.getPresetManager();

    Names rows;

    for (auto* item : casefulBrowser.presetModel->items)
        rows.push_back (item->shownName);

    EXPECT_EQ (rows, (Names { "DEFAULT", "BASS TWO", "LEAD ONE.tdrpx", "Lead One.tdrpx", "MY PAD", "WARM PAD" }));

    float cutoff = 1200.0f;

    for (const std::string name : { "Lead One", "LEAD ONE" })
    {
        SCOPED_TRACE (name);
        const auto file = name + ".tdrpx";

        for (auto* p : casefulManager.getPresets())
            if (p->storage == PresetStorage::userFile && fileNameForPath (p->path) == juce::String (file))
                opened->loadPreset (p);

        opened->timerCallback();
        EXPECT_EQ (opened->getHeader().presetNameButton->getButtonText(), juce::String (file));
        EXPECT_EQ (casefulBrowser.saveAsDialog->nameField->getText(), juce::String (name));

        setPlain (caseful, "FilterCutoff", cutoff += 100.0f);
        const auto before = filesIn (folder);
        casefulBrowser.showSaveAsDialog();
        pumpMessages();
        casefulBrowser.saveAsDialog->save();
        EXPECT_FALSE (casefulBrowser.saveAsDialog->isVisible()) << casefulBrowser.saveAsDialog->getError();
        expectWrittenAlone (before, file);

        ASSERT_NE (casefulManager.getCurrentPreset(), nullptr);
        EXPECT_EQ (fileNameForPath (casefulManager.getCurrentPreset()->path), juce::String (file));
    }

    juce::MemoryBlock state;
    caseful.getStateInformation (state);

    TindrelProcessor restored (tree.folders());
    ASSERT_TRUE (restored.getPresetManager().selectPresetByName ("Lead One.tdrpx", true));
    restored.setStateInformation (state.getData(), (int) state.getSize());

    setPlain (restored, "FilterCutoff", 2000.0f);
    const auto before = filesIn (folder);
    const auto restoredEditor = openEditor (restored);
    EXPECT_TRUE (restoredEditor->getPresetBrowser().confirmed (ConfirmDialog::overwriteMode).wasOk());
    expectWrittenAlone (before, "LEAD ONE.tdrpx");
}

// Without a current preset there is no pack to show: an editor opened on a session whose
// preset this instance doesn't list, or opened again after the current preset was deleted,
// shows no download and no web button beside the lists.
TEST_F (EditorPresets, WithoutACurrentPresetThePackViewShowsNoDownloadAndNoWebButton)
{
    const auto expectNoPack = [] (TindrelEditor& opened)
    {
        opened.timerCallback();
        const auto& view = *opened.getPresetBrowser().packInfoView;
        EXPECT_FALSE (view.statusBar->isVisible());
        EXPECT_FALSE (view.webButton->isVisible());
    };

    {
        SCOPED_TRACE ("a session naming a preset this instance doesn't list");
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("PresetName", "PAD FROM A PACK AWAY");
        state.reset();
        juce::AudioProcessor::copyXmlToBinary (*xml, state);

        TindrelProcessor restored (tree.folders());
        restored.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_EQ (restored.getPresetManager().getCurrentPreset(), nullptr);
        expectNoPack (*openEditor (restored));
    }

    {
        SCOPED_TRACE ("the current preset deleted");
        editor->loadPreset (find ("USER", "LEAD ONE"));
        browser().deleteButton->onClick();
        browser().confirmDialog->confirmButton->onClick();
        ASSERT_EQ (manager().getCurrentPreset(), nullptr);

        editor.reset();
        editor = openEditor (processor);
        expectNoPack (*editor);
    }
}

TEST_F (EditorPresets, OnlyUserPresetsAreDeletedOrSavedOver)
{
    const auto before = tree.listing();

    for (auto* preset : { find ("SYNTHS", "MY PAD"), manager().getPresets().front() })
    {
        EXPECT_TRUE (editor->deletePreset (preset).failed()) << preset->name;
        EXPECT_TRUE (editor->savePreset (preset).failed()) << preset->name;
    }

    // A user preset of the pack preset's name is not touched by its namesake.
    saveAs ("My Pad");
    const auto withMine = tree.listing();
    EXPECT_TRUE (editor->deletePreset (find ("SYNTHS", "MY PAD")).failed());
    EXPECT_EQ (tree.listing(), withMine);
    EXPECT_NE (withMine, before);
}

TEST_F (EditorPresets, UnsafeNamesWriteNothingAnywhereAndKeepTheDialogOpen)
{
    const auto before = tree.listing();
    const auto outside = tree.root.getParentDirectory();

    for (auto name : { "../Escape", "Sub/Escape", "..\\Escape", "/tmp/Escape", "..", "Quote\"s", "Tab\tbed" })
    {
        SCOPED_TRACE (name);
        saveAs (name);

        EXPECT_TRUE (saveAsDialog().isVisible());
        EXPECT_NE (saveAsDialog().getError(), juce::String());
        EXPECT_EQ (tree.listing(), before);
        EXPECT_FALSE (outside.getChildFile ("Escape.tdrpx").exists());
        EXPECT_FALSE (juce::File ("/tmp/Escape.tdrpx").exists());
    }
}

TEST_F (EditorPresets, AFailedWriteSaysSoAndChangesNothing)
{
    // A folder (not empty) where the file would go: the write can't happen.
    ASSERT_TRUE (userFile ("Blocked").getChildFile ("inside").create());
    editor->loadPreset (find ("USER", "BASS TWO"));

    saveAs ("Blocked");
    EXPECT_TRUE (saveAsDialog().isVisible());
    EXPECT_EQ (saveAsDialog().getError(), "The preset file could not be written.");
    EXPECT_EQ (manager().getCurrentPreset(), find ("USER", "BASS TWO"));
    EXPECT_TRUE (userFile ("Blocked").isDirectory());
}

TEST_F (EditorPresets, StarsWhileAPackRefreshRunsEndInTheSettingsFile)
{
    SyntheticMouse mouse (*editor);
    auto& list = *browser().presetList;
    ASSERT_EQ (listed(), (Names { "DEFAULT", "BASS TWO", "LEAD ONE", "MY PAD", "WARM PAD" }));

    std::atomic<bool> stop { false };
    std::thread refresher ([&] { while (! stop) manager().refreshPacks(); });

    // Rows 1 (BASS TWO) and 3 (MY PAD) on and off, ending on; row 2 (LEAD ONE) on, then off.
    for (int round = 0; round < 10; ++round)
    {
        mouse.click (rowOf (list, 1, true));
        mouse.click (rowOf (list, 3, true));
        tick();
    }

    mouse.click (rowOf (list, 1, true));
    mouse.click (rowOf (list, 2, true));
    mouse.click (rowOf (list, 3, true));
    mouse.click (rowOf (list, 2, true));

    stop = true;
    refresher.join();

    FavouritesStore store (tree.folders().settingsRoot);
    const auto lines = juce::StringArray::fromLines (store.load().trim());
    EXPECT_EQ (lines, juce::StringArray ("USER/BASS TWO", "SYNTHS/MY PAD"));

    // The stars stayed where they were clicked, not where a refresh found them.
    tick();
    EXPECT_TRUE (dynamic_cast<BrowserListBoxItem*> (list.getComponentForRowNumber (1))->button->getToggleState());
    EXPECT_FALSE (dynamic_cast<BrowserListBoxItem*> (list.getComponentForRowNumber (2))->button->getToggleState());

    // Another instance sees them.
    TindrelProcessor next (tree.folders());
    const auto lock = next.getPresetManager().lockCatalogue();
    for (auto* p : next.getPresetManager().getPresets())
        EXPECT_EQ (p->favourite, p->name == "BASS TWO" || p->name == "MY PAD") << p->name;
}

TEST_F (EditorPresets, CategoriesAndSearchFilterTheList)
{
    SyntheticMouse mouse (*editor);
    auto& selector = *browser().categoriesSelector;

    // Twelve categories in rows that fit the selector, none overlapping.
    ASSERT_EQ (selector.toggles.size(), 12u);
    EXPECT_GT (selector.rows.size(), 1u);

    for (auto& toggle : selector.toggles)
        EXPECT_TRUE (selector.getLocalBounds().contains (toggle->getBounds())) << toggle->getButtonText();

    const auto toggle = [&selector] (const juce::String& text) -> juce::ToggleButton&
    {
        for (auto& t : selector.toggles)
            if (t->getButtonText() == text)
                return *t;

        throw std::runtime_error ("no toggle");
    };

    mouse.click (on (toggle ("BASS")));
    EXPECT_EQ (listed(), (Names { "BASS TWO" }));
    EXPECT_EQ (manager().categoryFilter, (Names { "bass" }));

    mouse.click (on (toggle ("LEAD")));
    EXPECT_EQ (listed(), (Names { "BASS TWO", "LEAD ONE" }));

    mouse.click (on (toggle ("BASS")));
    mouse.click (on (toggle ("LEAD")));
    EXPECT_EQ (listed(), (Names { "DEFAULT", "BASS TWO", "LEAD ONE", "MY PAD", "WARM PAD" }));

    browser().searchField->setText ("pad", true);
    pumpMessages();
    EXPECT_EQ (listed(), (Names { "MY PAD", "WARM PAD" }));

    // The folder narrows it further.
    mouse.click (rowOf (*browser().folderList, 1, false));
    EXPECT_EQ (manager().selectedDirectory, manager().getUserDirectory());
    EXPECT_TRUE (listed().empty());

    browser().searchField->setText ({}, true);
    pumpMessages();
    EXPECT_EQ (listed(), (Names { "BASS TWO", "LEAD ONE" }));
}

TEST_F (EditorPresets, ArrowsStepAndWrapAndTheNameCarriesTheModifiedMark)
{
    SyntheticMouse mouse (*editor);
    mouse.click (rowOf (*browser().folderList, 1, false));   // USER: BASS TWO, LEAD ONE
    editor->loadPreset (find ("USER", "LEAD ONE"));
    tick();
    EXPECT_EQ (header().presetNameButton->getButtonText(), "LEAD ONE");

    const struct { juce::Button* button; const char* name; float cutoff; } steps[] {
        { header().nextButton.get(), "BASS TWO", 200.0f },
        { header().nextButton.get(), "LEAD ONE", 3000.0f },
        { header().previousButton.get(), "BASS TWO", 200.0f },
        { header().previousButton.get(), "LEAD ONE", 3000.0f },
    };

    for (const auto& step : steps)
    {
        mouse.click (on (*step.button));
        tick();
        EXPECT_EQ (manager().getCurrentPreset()->name, step.name);
        EXPECT_EQ (header().presetNameButton->getButtonText(), step.name);
        EXPECT_NEAR (processor.getParameterValue (ParameterIndex::FilterCutoff), step.cutoff, cutoffStep (step.cutoff)) << step.name;
    }

    setPlain (processor, "FilterCutoff", 500.0f);
    tick();
    EXPECT_EQ (header().presetNameButton->getButtonText(), "*LEAD ONE");

    mouse.click (on (*header().nextButton));
    tick();
    EXPECT_EQ (header().presetNameButton->getButtonText(), "BASS TWO");
}

TEST_F (EditorPresets, RandomiseUndoAndRedoActOnTheParameters)
{
    SyntheticMouse mouse (*editor);
    auto& undoManager = processor.getUndoManager();
    undoManager.clearUndoHistory();
    tick();
    EXPECT_FALSE (header().undoButton->isEnabled());

    const auto values = [this]
    {
        std::vector<float> v;

        for (auto* p : processor.getKernel().getParameterList().hostParameters)
            v.push_back (processor.getParameterValue (p->index));

        return v;
    };

    const auto start = values();
    mouse.click (on (*header().randomiseButton));
    const auto random = values();
    EXPECT_NE (random, start);

    tick();
    ASSERT_TRUE (header().undoButton->isEnabled());
    EXPECT_FALSE (header().redoButton->isEnabled());

    mouse.click (on (*header().undoButton));
    EXPECT_EQ (values(), start);
    tick();
    ASSERT_TRUE (header().redoButton->isEnabled());

    mouse.click (on (*header().redoButton));
    EXPECT_EQ (values(), random);
}

TEST_F (EditorPresets, ThePackViewFollowsADownloadAndThePresetLoadsWhenItArrives)
{
    const auto archive = keysZip();
    server.serve (keysArchive, { 200, archive, LocalHttpServer::Response::Ending::hold, (int) archive.getSize() / 2 });

    SyntheticMouse mouse (*editor);
    ASSERT_EQ (listed().back(), "WARM PAD");
    auto* warmPad = find ("KEYS", "WARM PAD");
    auto& bar = *browser().packInfoView->statusBar;

    mouse.click (rowOf (*browser().presetList, 4, false));
    EXPECT_EQ (selectedRow(), warmPad);
    EXPECT_EQ (browser().packInfoView->shownFolder, warmPad->owner);
    EXPECT_TRUE (bar.isVisible());
    EXPECT_NE (manager().getCurrentPreset(), warmPad);

    // Half the archive arrived and the rest waits: the bar says how far it got.
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return bar.progress > 0.0f && bar.progress < 1.0f; }));
    EXPECT_TRUE (bar.isVisible());
    EXPECT_EQ (StatusBar::textFor (bar.progress), "DOWNLOADING ... " + juce::String (juce::roundToInt (bar.progress * 100.0f)) + "%");
    EXPECT_TRUE (StatusBar::textFor (bar.progress).startsWith ("DOWNLOADING ... "));

    server.release();
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return manager().getCurrentPreset() == warmPad; }));
    EXPECT_NEAR (processor.getParameterValue (ParameterIndex::FilterCutoff), 777.0f, cutoffStep (777.0f));
    EXPECT_EQ (selectedRow(), warmPad);

    tick();
    EXPECT_FALSE (bar.isVisible());
    EXPECT_EQ (header().presetNameButton->getButtonText(), "WARM PAD");
}

TEST_F (EditorPresets, AFreshInstanceListsAndLoadsTheSavedPresetWithItsSample)
{
    const auto wave = [] (int, juce::int64 i) { return 0.25f * std::sin ((float) i * 0.01f); };
    auto& adapter = processor.getTindrelPresetManager().getTindrelParser().getAdapter();
    ASSERT_TRUE (adapter.loadFromReader (std::make_unique<SyntheticReader> (1, 5000, 48000.0, wave)));
    setPlain (processor, "FilterCutoff", 4321.0f);

    saveAs ("Sampled");
    ASSERT_TRUE (userFile ("Sampled").existsAsFile());
    const auto saved = framesOf (processor.getTindrelKernel().sampleBuffer);

    TindrelProcessor next (tree.folders());
    Preset* found = nullptr;

    for (auto* p : next.getPresetManager().getPresets())
        if (p->name == "SAMPLED" && p->storage == PresetStorage::userFile)
            found = p;

    ASSERT_NE (found, nullptr);
    ASSERT_TRUE (next.getPresetManager().loadPreset (found));
    EXPECT_NEAR (next.getParameterValue (ParameterIndex::FilterCutoff), 4321.0f, cutoffStep (4321.0f));

    const auto loaded = framesOf (next.getTindrelKernel().sampleBuffer);
    ASSERT_EQ (loaded.size(), 1u);
    ASSERT_EQ (loaded[0].size(), 5000u);

    for (size_t i = 0; i < loaded[0].size(); ++i)
        ASSERT_NEAR (loaded[0][i], saved[0][i], step24) << i;
}

TEST_F (EditorPresets, ClosingTheBrowserReadsFavouritesAnotherInstanceStored)
{
    {
        TindrelProcessor other (tree.folders());

        for (auto* p : other.getPresetManager().getPresets())
            if (p->name == "LEAD ONE")
                other.getPresetManager().setFavourite (p, true);
    }

    header().toggleBrowser();
    EXPECT_FALSE (browser().isVisible());

    const auto lock = manager().lockCatalogue();
    EXPECT_TRUE (find ("USER", "LEAD ONE")->favourite);
}

// A file name may hold a line feed, and bytes that are no Unicode text (names are bytes).
// The preset keeps its name (its favourite line needs it; one holding such bytes is not
// upper-cased, so that it meets no name in another case), and the header, its row and the
// save dialog show it on one line. The header keeps each such byte, which it draws as its hex
// digits; the save dialog, whose text is typed, shows "?".
TEST (EditorPresetNames, FileNamesShowOnOneLineInTextTheEditorCanShow)
{
    const struct { const char* file; const char* name; const char* header; const char* typed; } cases[] {
        { "Line\nFeed", "LINE\nFEED", "LINE FEED", "LINE FEED" },
        { "\xed\xa0\x80Half", "\xed\xa0\x80Half", "\xed\xa0\x80Half", "???Half" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        TemporaryTree tree;
        writePresetFile (tree.userPresets().getChildFile (juce::CharPointer_UTF8 (c.file)).withFileExtension ("tdrpx"), { "Lead" });
        const AssertionRecorder assertions;

        TindrelProcessor processor (tree.folders());
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        editor->getHeader().toggleBrowser();

        Preset* preset = nullptr;

        for (auto* p : processor.getPresetManager().getPresets())
            if (p->storage == PresetStorage::userFile)
                preset = p;

        ASSERT_NE (preset, nullptr);
        EXPECT_EQ (preset->name, juce::CharPointer_UTF8 (c.name));

        editor->loadPreset (preset);
        editor->timerCallback();
        editor->createComponentSnapshot (editor->getLocalBounds());

        EXPECT_EQ (editor->getHeader().presetNameButton->getButtonText(), juce::CharPointer_UTF8 (c.header));
        EXPECT_EQ (editor->getPresetBrowser().saveAsDialog->nameField->getText(), c.typed);
        EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();
    }
}

// A pack folder's name is its bytes as the file system keeps them, and JUCE keeps them as they
// are whether or not they are UTF-8: each byte that is no text shows as "?". A name ending
// in the start of a sequence had the browser step past the end of its text for ever.
TEST (EditorPresetNames, PackFolderNamesThatAreNoTextShowWhatTheyCan)
{
    const struct { const char* folder; const char* shown; } cases[] {
        { "Cut short \xf0", "CUT SHORT ?" },
        { "Euro \x80", "EURO ?" },
        { "Five \xf8\x88\x80\x80\x80", "FIVE ?????" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        TemporaryTree tree;
        const auto pack = tree.factoryPack ("Named");
        writePresetFile (pack.getChildFile ("Lead.tdrpx"), { "Lead" });

        // Renamed by its bytes: JUCE's paths are taken apart and put together again as text.
        const auto named = pack.getParentDirectory().getFullPathName().toStdString() + "/" + c.folder;
        ASSERT_EQ (std::rename (pack.getFullPathName().toRawUTF8(), named.c_str()), 0);
        const AssertionRecorder assertions;

        TindrelProcessor processor (tree.folders());
        const auto editor = openEditor (processor);
        editor->setSize (1400, 590);
        editor->getHeader().toggleBrowser();
        editor->createComponentSnapshot (editor->getLocalBounds());

        juce::StringArray shown;

        for (auto* folder : processor.getPresetManager().getDirectories())
            shown.add (oneLineName (folder->name));

        EXPECT_TRUE (shown.contains (c.shown)) << shown.joinIntoString (", ");
        EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();
    }
}

// A star whose save can't happen (another process holds the favourites' lock) says so in
// the browser and stays lit; the next star that is saved takes it along.
TEST_F (EditorPresets, AStarThatCannotBeSavedSaysSoAndGoesWithTheNextOne)
{
    SyntheticMouse mouse (*editor);
    auto& list = *browser().presetList;
    ASSERT_EQ (listed(), (Names { "DEFAULT", "BASS TWO", "LEAD ONE", "MY PAD", "WARM PAD" }));
    const auto settings = tree.folders().settingsRoot;

    {
        SettingsLockHolder lock (settings);
        ASSERT_TRUE (lock.isHeld);
        EXPECT_TRUE (endsWhileHeld (lock, [&] { mouse.click (rowOf (list, 1, true)); }));
    }

    auto& notice = *browser().confirmDialog;
    EXPECT_TRUE (notice.isVisible());
    EXPECT_EQ (notice.mode, (int) ConfirmDialog::noticeMode);
    EXPECT_EQ (notice.messageLabel->getText(), "The favourites could not be saved: another instance of the plug-in is saving them.");
    EXPECT_FALSE (notice.confirmButton->isVisible());
    EXPECT_EQ (FavouritesStore (settings).load(), "");

    mouse.click (on (*notice.cancelButton));
    EXPECT_FALSE (notice.isVisible());
    tick();
    EXPECT_TRUE (dynamic_cast<BrowserListBoxItem*> (list.getComponentForRowNumber (1))->button->getToggleState());

    mouse.click (rowOf (list, 3, true));
    EXPECT_FALSE (notice.isVisible());
    EXPECT_EQ (juce::StringArray::fromLines (FavouritesStore (settings).load().trim()),
               juce::StringArray ("USER/BASS TWO", "SYNTHS/MY PAD"));
}

// Presets of one name in several folders each have a star of their own: a click lights the
// clicked one's only, in the list and in the catalogue.
TEST (EditorStars, StarringAPresetLightsItsOwnStarOnly)
{
    TemporaryTree tree;
    writePresetFile (tree.userPresets().getChildFile ("My Pad.tdrpx"), { "Pads" });
    writePresetFile (tree.factoryPack ("Synths").getChildFile ("My Pad.tdrpx"), { "Pads" });
    writePresetFile (tree.factoryPack ("Strings").getChildFile ("My Pad.tdrpx"), { "Pads" });

    TindrelProcessor processor (tree.folders());
    const auto editor = openEditor (processor);
    editor->setSize (1400, 590);
    editor->getHeader().toggleBrowser();
    editor->timerCallback();
    SyntheticMouse mouse (*editor);

    auto& browser = editor->getPresetBrowser();
    auto& list = *browser.presetList;
    const auto rowsOf = [&browser]
    {
        std::vector<std::pair<int, Preset*>> rows;

        for (int row = 0; row < (int) browser.presetModel->items.size(); ++row)
            if (auto* item = browser.presetModel->items[(size_t) row]; item->kind == PresetObject::preset && item->name == "MY PAD")
                rows.emplace_back (row, static_cast<Preset*> (item));

        return rows;
    };

    ASSERT_EQ (rowsOf().size(), 3u);

    for (const auto* folder : { "USER", "SYNTHS", "STRINGS" })
    {
        SCOPED_TRACE (folder);

        for (const bool on : { true, false })
        {
            for (const auto& [row, preset] : rowsOf())
            {
                if (preset->owner->name == folder)
                {
                    const auto r = list.getRowPosition (row, true);
                    mouse.click (editor->getLocalPoint (&list, juce::Point<int> (r.getX() + r.getHeight() / 2, r.getCentreY())).toFloat());
                }
            }

            editor->timerCallback();

            for (const auto& [row, preset] : rowsOf())
            {
                const auto lit = on && preset->owner->name == folder;
                const auto lock = processor.getPresetManager().lockCatalogue();
                EXPECT_EQ (preset->favourite, lit) << preset->owner->name;
                EXPECT_EQ (dynamic_cast<BrowserListBoxItem*> (list.getComponentForRowNumber (row))->button->getToggleState(), lit)
                    << preset->owner->name;
            }
        }
    }
}
