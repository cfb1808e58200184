// The header bar over a real catalogue: the preset name and its modified mark, the
// arrows, the overlays it toggles, and how it turns browser requests into editor requests.

#include "editor/Artwork.h"
#include "editor/PluginHeader.h"
#include "editor/ProductInfo.h"
#include "presets/CatalogueFixtures.h"
#include "support/FakeOpener.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace
{
    // The editor's side, recorded; loads go to the manager as the editor sends them.
    class RecordingEditor : public PluginHeaderDelegate
    {
    public:
        // Keeps a reference to the manager, which must outlive it.
        explicit RecordingEditor (PresetManager& m) : manager (m) {}

        // A null folder is recorded as "folder null" and is not dereferenced.
        void selectFolder (PresetDirectory* folder) override  { calls.add ("folder " + (folder != nullptr ? folder->name : "null")); }
        void loadPreset (Preset* preset) override
        {
            // Records the call, then loads the preset into the manager, so tests can check both
            // the call and the current preset.
            calls.add ("load " + preset->name);
            manager.loadPreset (preset);
        }
        juce::Result savePreset (Preset* preset) override     { calls.add ("save " + preset->name); return juce::Result::ok(); }
        juce::Result savePresetAs (juce::String name, std::vector<juce::String> c) override
        {
            // The categories follow the name, joined by commas, for example "save as New One
            // bass,keys".
            calls.add ("save as " + name + " " + juce::StringArray (c.data(), (int) c.size()).joinIntoString (","));
            return juce::Result::ok();
        }
        juce::Result deletePreset (Preset* preset) override   { calls.add ("delete " + preset->name); return juce::Result::ok(); }
        // Records only that a filter was set, not its contents.
        void setCategoryFilter (std::vector<juce::String>) override { calls.add ("filter"); }
        void setSearchText (juce::String text) override        { calls.add ("search " + text); }
        juce::Result favouritesChanged (PresetObject* item, bool on) override
        {
            calls.add ("star " + item->name + (on ? " on" : " off"));
            return juce::Result::ok();
        }
        void randomise() override                              { calls.add ("randomise"); }
        void undo() override                                   { calls.add ("undo"); }
        void redo() override                                   { calls.add ("redo"); }
        // The browser-toggle test expects this exactly once.
        void browserClosed() override                          { calls.add ("closed"); }

        PresetManager& manager;
        // Every call in order, as text, so a test compares the whole sequence at once.
        juce::StringArray calls;
    };

    struct HeaderRig : public ::testing::Test
    {
        HeaderRig()
        {
            header.setPresetManager (&manager());
            header.delegate = &editor;
            header.setBounds (0, 0, 1400, 57);

            // The overlays live in the editor beside the header.
            for (auto* overlay : header.overlaysManager->overlays)
                overlays.addChildComponent (*overlay);
        }

        PresetManager& manager() { return catalogue.manager; }
        Preset* user (const juce::String& name) { return catalogue.find ("USER", name); }

        // Writes user presets A, B and C as files. It returns true so it can initialise a member
        // and run before the catalogue reads the folders.
        static bool writeUserPresets (const TemporaryTree& t)
        {
            for (auto name : { "A", "B", "C" })
                writePresetFile (t.userPresets().getChildFile (juce::String (name) + ".tdrpx"), {});

            return true;
        }

        // The USER folder's list: A, B, C.
        void listUserPresets()
        {
            // With the user directory selected, the visible presets and therefore the header's
            // list are A, B and C.
            manager().selectedDirectory = manager().getUserDirectory();
            header.setPresetList (manager().getVisiblePresets());
        }

        TemporaryTree tree;
        // Declared between the tree and the catalogue, so the files exist when the catalogue is
        // built.
        const bool written = writeUserPresets (tree);
        Catalogue catalogue { tree.folders() };
        const std::unique_ptr<juce::XmlElement> svg = Artwork::createProductSvg();
        PluginHeader header { svg.get(), {}, {}, { "Bass", "Keys" }, true };
        RecordingEditor editor { manager() };
        // Stands in for the editor's body, so the overlays have a parent.
        juce::Component overlays;
    };
}

TEST_F (HeaderRig, TheNameCarriesTheModifiedMark)
{
    // At the start the current preset is DEFAULT and nothing is flagged.
    header.refreshPresetState();
    EXPECT_EQ (header.presetNameButton->getButtonText(), "DEFAULT");
    EXPECT_FALSE (manager().presetStateChanged);

    // Edited: the next tick marks it.
    manager().presetModified = true;
    manager().presetStateChanged = true;
    // With both flags set, refreshing adds a leading "*".
    header.refreshPresetState();
    EXPECT_EQ (header.presetNameButton->getButtonText(), "*DEFAULT");

    // Loaded again: plain.
    ASSERT_TRUE (manager().loadPreset (user ("B")));
    header.refreshPresetState();
    EXPECT_EQ (header.presetNameButton->getButtonText(), "B");

    // Nothing changed: the name stays as set.
    header.setPresetName ("ELSEWHERE");
    header.refreshPresetState();
    EXPECT_EQ (header.presetNameButton->getButtonText(), "ELSEWHERE");
}

TEST_F (HeaderRig, ArrowsStepThroughTheListAndWrap)
{
    listUserPresets();

    // Each case gives the current preset, the arrow, and the preset that must load. The list wraps
    // from C to A going forward and from A to C going back.
    struct Case { const char* selected; bool next; const char* loads; };
    const Case cases[] {
        { "C", true, "A" },
        { "A", false, "C" },
        { "A", true, "B" },
        { "B", false, "A" },
    };

    for (const auto& c : cases)
    {
        // Sets both the current preset and the browser's selected row to the case's starting
        // point.
        manager().loadPreset (user (c.selected));
        header.presetBrowser->selectPreset (user (c.selected));
        // Cleared so only the arrow's load is recorded.
        editor.calls.clear();

        (c.next ? header.nextButton : header.previousButton)->onClick();

        EXPECT_EQ (editor.calls, juce::StringArray ("load " + juce::String (c.loads))) << c.selected << (c.next ? " next" : " previous");
        EXPECT_EQ (manager().getCurrentPreset(), user (c.loads));
    }

    // The selected preset is not listed (DEFAULT): next takes the first row, previous the last.
    manager().loadPreset (manager().getPresets().front());
    header.presetBrowser->presetList->deselectAllRows();
    editor.calls.clear();
    header.nextButton->onClick();
    EXPECT_EQ (editor.calls, juce::StringArray ("load A"));

    manager().loadPreset (manager().getPresets().front());
    header.presetBrowser->presetList->deselectAllRows();
    editor.calls.clear();
    header.previousButton->onClick();
    EXPECT_EQ (editor.calls, juce::StringArray ("load C"));
}

TEST_F (HeaderRig, OneOverlayAtATimeAndClosingTheBrowserIsReported)
{
    auto& about = *header.overlaysManager->aboutOverlay;
    auto& browser = *header.presetBrowser;
    SyntheticMouse mouse (header);

    // Clicking the product name opens the about box.
    mouse.click (header.appNameButton->getBounds().getCentre().toFloat());
    EXPECT_TRUE (about.isVisible());

    // Opening the browser hides the about box. Nothing is reported, since the browser has only
    // been opened.
    header.presetNameButton->onClick();
    EXPECT_FALSE (about.isVisible());
    EXPECT_TRUE (browser.isVisible());
    EXPECT_TRUE (editor.calls.isEmpty());

    // The logo while the browser is open: the about box, and no closing report.
    mouse.click (header.logoButton->getBounds().getCentre().toFloat());
    EXPECT_TRUE (about.isVisible());
    EXPECT_FALSE (browser.isVisible());
    EXPECT_TRUE (editor.calls.isEmpty());

    // The first press opens the browser and the second closes it. Only the close is reported, as
    // "closed".
    header.presetNameButton->onClick();
    header.presetNameButton->onClick();
    EXPECT_FALSE (browser.isVisible());
    EXPECT_FALSE (about.isVisible());
    EXPECT_EQ (editor.calls, juce::StringArray ("closed"));
}

TEST_F (HeaderRig, IconsAskTheEditorAndARightClickAsksNothing)
{
    SyntheticMouse mouse (header);
    // Undo and redo start disabled (see Layout), so they are enabled here for the clicks to reach
    // them.
    header.undoButton->setEnabled (true);
    header.redoButton->setEnabled (true);

    // The final true makes each click a right click, and none of them may reach the editor.
    for (auto* button : { header.randomiseButton.get(), header.undoButton.get(), header.redoButton.get() })
        mouse.click (button->getBounds().getCentre().toFloat(), true);

    EXPECT_TRUE (editor.calls.isEmpty());

    for (auto* button : { header.randomiseButton.get(), header.undoButton.get(), header.redoButton.get() })
        mouse.click (button->getBounds().getCentre().toFloat());

    // Left clicks each ask the editor once, in the order clicked.
    EXPECT_EQ (editor.calls, juce::StringArray ("randomise", "undo", "redo"));
}

TEST_F (HeaderRig, TheMakerLogoOpensTheMakersPageThroughTheLinkHelper)
{
    // While it exists, the fake opener records what the link helper was asked to open.
    FakeOpener opener;
    SyntheticMouse mouse (header);
    mouse.click (header.webLinkButton->getBounds().getCentre().toFloat());
    EXPECT_EQ (opener.arguments(), juce::StringArray { ProductInfo::getMakerWebPage() });
}

TEST_F (HeaderRig, SaveWithoutAUserPresetToSaveOverOpensSaveAs)
{
    // DEFAULT is current: nothing to save over.
    EXPECT_TRUE (header.saveRequested().wasOk());
    EXPECT_TRUE (editor.calls.isEmpty());
    EXPECT_TRUE (header.presetBrowser->saveAsDialog->isVisible());
    header.presetBrowser->saveAsDialog->setVisible (false);

    ASSERT_TRUE (manager().loadPreset (user ("B")));
    EXPECT_TRUE (header.saveRequested().wasOk());
    // With a user preset current, save goes straight to the editor under that preset's name.
    EXPECT_EQ (editor.calls, juce::StringArray ("save B"));

    // After a delete there is no current preset: save opens save as, whatever was saved as before.
    ASSERT_TRUE (header.saveAsRequested ("Earlier", { "keys" }).wasOk());
    ASSERT_TRUE (manager().deleteUserPreset (user ("B")));
    editor.calls.clear();
    EXPECT_TRUE (header.saveRequested().wasOk());
    EXPECT_TRUE (editor.calls.isEmpty());
    EXPECT_TRUE (header.presetBrowser->saveAsDialog->isVisible());

    // Delete with no current preset does nothing.
    EXPECT_TRUE (header.deleteRequested().wasOk());
    EXPECT_TRUE (editor.calls.isEmpty());
}

TEST_F (HeaderRig, BrowserRequestsReachTheEditor)
{
    ASSERT_TRUE (manager().loadPreset (user ("A")));

    header.saveAsRequested ("New One", { "bass", "keys" });
    header.deleteRequested();
    header.searchTextChanged ("ne");
    header.categoriesChanged ({ "bass" });
    header.favouritesChanged (user ("A"), true);
    header.folderSelected (manager().getUserDirectory());

    // Each request becomes one delegate call, in order. The delete names the current preset, A.
    EXPECT_EQ (editor.calls, juce::StringArray ("save as New One bass,keys", "delete A", "search ne", "filter", "star A on", "folder USER"));
    // A save as that reached the editor keeps its name.
    EXPECT_EQ (header.lastSaveAsName, "New One");

    // Without an editor nothing is asked and the name is kept.
    header.delegate = nullptr;
    header.saveAsRequested ("Other", {});
    EXPECT_EQ (header.lastSaveAsName, "New One");
}

TEST_F (HeaderRig, ChoosingAFolderReselectsTheSelectedPresetByName)
{
    ASSERT_TRUE (manager().loadPreset (user ("B")));
    listUserPresets();
    editor.calls.clear();

    // Choosing the folder again reselects B by name in the list and loads it, right after the
    // folder call.
    header.folderSelected (manager().getUserDirectory());
    EXPECT_EQ (header.presetBrowser->presetModel->getItem (header.presetBrowser->presetList->getSelectedRow()), user ("B"));
    EXPECT_EQ (editor.calls, juce::StringArray ("folder USER", "load B"));
}

TEST_F (HeaderRig, Layout)
{
    // Outside an editor the margin unit is 1: padY 2, padX 1, s = 53.
    EXPECT_EQ (header.logoButton->getBounds(), juce::Rectangle<int> (3, 2, 53, 53));
    EXPECT_EQ (header.webLinkButton->getBounds(), juce::Rectangle<int> (1344, 2, 53, 53));
    // The bar is 349 wide from 525, so its centre 525 + 174.5 = 699.5 is the middle of 1400 within
    // a pixel.
    EXPECT_EQ (header.presetBar->getBounds(), juce::Rectangle<int> (525, 2, 349, 53));
    // The arrow and name bounds are relative to the preset bar.
    EXPECT_EQ (header.previousButton->getBounds(), juce::Rectangle<int> (0, 13, 31, 31));
    EXPECT_EQ (header.nextButton->getBounds(), juce::Rectangle<int> (318, 13, 31, 31));
    EXPECT_EQ (header.presetNameButton->getBounds(), juce::Rectangle<int> (33, 0, 281, 53));
    EXPECT_EQ (header.appNameButton->getBounds(), juce::Rectangle<int> (60, 2, 461, 53));
    EXPECT_EQ (header.randomiseButton->getBounds(), juce::Rectangle<int> (875, 2, 53, 53));
    EXPECT_EQ (header.undoButton->getBounds(), juce::Rectangle<int> (929, 2, 53, 53));
    EXPECT_EQ (header.redoButton->getBounds(), juce::Rectangle<int> (982, 2, 53, 53));

    // Undo and redo start disabled until something enables them.
    EXPECT_FALSE (header.undoButton->isEnabled());
    EXPECT_FALSE (header.redoButton->isEnabled());
    // With artwork given, the image fallback for the logo is not added to the header.
    EXPECT_EQ (header.logoImageButton->getParentComponent(), nullptr);
}
