// The preset browser over a real catalogue: what it reports, what selectPreset shows
// (buttons, category rings, pack view, the save-as prefill) and its layout.

#include "editor/PresetBrowser.h"
#include "presets/CatalogueFixtures.h"
#include "support/Locales.h"
#include "support/MessageLoop.h"
#include "support/SyntheticMouse.h"

#include <gtest/gtest.h>

namespace
{
    using Names = std::vector<juce::String>;

    // Logs every delegate callback as a short string in calls, in the order they arrive, so a test
    // can compare the whole sequence at once. Every request that returns a Result gives back
    // answer, which tests switch between ok and fail.
    class RecordingDelegate : public PresetBrowserDelegate
    {
    public:
        explicit RecordingDelegate (PresetBrowser& b) : browser (b) {}

        void folderSelected (PresetObject* folder) override
        {
            calls.add ("folder " + folder->name);
            // Records the preset list's selected row at the moment the folder is reported. This
            // lets a test check that the preset selection was already cleared, which shows as -1,
            // before folderSelected ran.
            presetRowWhenFolderSelected = browser.presetList->getSelectedRow();
        }

        void presetChosen (PresetObject* preset) override            { calls.add ("chosen " + preset->name); }
        juce::Result saveRequested() override                        { calls.add ("save"); return answer; }
        juce::Result deleteRequested() override                      { calls.add ("delete"); return answer; }
        // The categories are joined with commas in the order the browser passes them, for example
        // "categories bass,pads".
        void categoriesChanged (std::vector<juce::String> s) override { calls.add ("categories " + juce::StringArray (s.data(), (int) s.size()).joinIntoString (",")); }
        void searchTextChanged (juce::String text) override          { calls.add ("search " + text); }

        // Only the name is logged. The categories passed with it are ignored here.
        juce::Result saveAsRequested (juce::String name, std::vector<juce::String>) override
        {
            calls.add ("save as " + name);
            return answer;
        }

        juce::Result favouritesChanged (PresetObject* preset, bool favourite) override
        {
            calls.add ("star " + preset->name + (favourite ? " on" : " off"));
            return answer;
        }

        PresetBrowser& browser;
        juce::StringArray calls;
        // The -2 means folderSelected has not run yet. It cannot be confused with -1, which is the
        // list's value for no selection.
        int presetRowWhenFolderSelected = -2;
        juce::Result answer = juce::Result::ok();
    };

    // The twelve categories the browser is built with. The tests look their toggles up as
    // upper-case text such as "KEYS" and "DRUM".
    const Names categories { "Arpeggiator", "Bass", "Drum", "Experimental", "Fxs", "Keys",
                             "Lead", "Mpe", "Pads", "Sequence", "Orchestral", "Choir" };

    // A temporary tree with two user presets and one preset in a factory pack called Keys. Alpha
    // is in Bass, Beta is in Keys and Pads, and Grand is in "keys". A browser with the pack view
    // is laid out over it and fed the catalogue's folders and visible presets.
    struct BrowserRig : public ::testing::Test
    {
        BrowserRig()
        {
            writePresetFile (tree.userPresets().getChildFile ("Alpha.tdrpx"), { "Bass" });
            writePresetFile (tree.userPresets().getChildFile ("Beta.tdrpx"), { "Keys", "Pads" });
            writePresetFile (tree.factoryPack ("Keys").getChildFile ("Grand.tdrpx"), { "keys" });

            catalogue = std::make_unique<Catalogue> (tree.folders());
            // The delegate is attached before the catalogue, folders and presets are set. The
            // first test still sees only its own call, so this setup reports nothing to it.
            browser.delegate = &delegate;
            browser.setCatalogue (&manager());
            // The same 1400 x 452 size whose figures the layout test works through.
            browser.setBounds (0, 0, 1400, 452);

            const auto folders = manager().getDirectories();
            browser.setFolders (std::vector<PresetObject*> (folders.begin(), folders.end()));
            showVisible();
        }

        PresetManager& manager() { return catalogue->manager; }

        // Refills the preset list from the manager's visible presets. Tests call it again after
        // changing searchText, so that the list matches the filter.
        void showVisible()
        {
            const auto visible = manager().getVisiblePresets();
            browser.setPresets (std::vector<PresetObject*> (visible.begin(), visible.end()));
        }

        Preset* preset (const juce::String& folder, const juce::String& name) { return catalogue->find (folder, name); }
        // The first preset the manager holds. The tests show it is not a user preset and that its
        // pack view shows the folder of type all.
        Preset* defaultPreset() { return manager().getPresets().front(); }

        // Finds a toggle by its exact button text. It throws when none matches, so a misspelt name
        // fails the test rather than returning a bad reference.
        juce::ToggleButton& toggle (const juce::String& text)
        {
            for (auto& t : browser.categoriesSelector->toggles)
                if (t->getButtonText() == text)
                    return *t;

            throw std::runtime_error ("no toggle");
        }

        // The ring is read as the toggle's text-off colour in ARGB. The tests treat 0xffffffff,
        // opaque white, as ringed and 0 as not ringed.
        juce::uint32 ringOf (const juce::String& text) { return toggle (text).findColour (juce::TextButton::textColourOffId).getARGB(); }

        TemporaryTree tree;
        std::unique_ptr<Catalogue> catalogue;
        // The second argument is true here. The layout test shows that false leaves the pack view
        // and the category selector out of the browser.
        PresetBrowser browser { categories, true };
        // Declared after browser, so it is built after the browser it keeps a reference to and
        // destroyed before it.
        RecordingDelegate delegate { browser };
    };
}

TEST_F (BrowserRig, SelectingTheSelectedRowSendsNothingAndAnotherRowSendsItChosen)
{
    // Presets are found by upper-case names: Alpha.tdrpx is found as "ALPHA" in folder "USER".
    auto* alpha = preset ("USER", "ALPHA");
    auto* beta = preset ("USER", "BETA");

    browser.selectPreset (alpha);
    EXPECT_EQ (delegate.calls, juce::StringArray ("chosen ALPHA"));
    EXPECT_EQ (browser.presetModel->getItem (browser.presetList->getSelectedRow()), alpha);

    // Selecting the row that is already selected reports nothing, so the log still holds one call.
    browser.selectPreset (alpha);
    EXPECT_EQ (delegate.calls.size(), 1);

    browser.selectPreset (beta);
    EXPECT_EQ (delegate.calls, juce::StringArray ("chosen ALPHA", "chosen BETA"));

    // A preset the list doesn't show clears the selection, silently.
    manager().searchText = "alp";
    // The search "alp" leaves BETA out of the refilled list, so selecting BETA has no row to
    // select.
    showVisible();
    browser.selectPreset (beta);
    EXPECT_EQ (browser.presetList->getSelectedRow(), -1);
    EXPECT_EQ (delegate.calls.size(), 2);
}

TEST_F (BrowserRig, SaveAndDeleteAreForUserPresetsOnly)
{
    // Before anything is selected, neither Save nor Delete is available.
    EXPECT_FALSE (browser.saveButton->isEnabled());
    EXPECT_FALSE (browser.deleteButton->isEnabled());

    // The cases go from on to off and back again, so each button is checked through both kinds of
    // change. The default preset and the factory pack's GRAND both switch the buttons off.
    const struct { Preset* preset; bool enabled; } cases[] {
        { preset ("USER", "ALPHA"), true },
        { defaultPreset(), false },
        { preset ("KEYS", "GRAND"), false },
        { preset ("USER", "BETA"), true },
    };

    for (const auto& c : cases)
    {
        browser.selectPreset (c.preset);
        EXPECT_EQ (browser.saveButton->isEnabled(), c.enabled) << c.preset->name;
        EXPECT_EQ (browser.deleteButton->isEnabled(), c.enabled) << c.preset->name;
    }
}

TEST_F (BrowserRig, TheSelectedPresetsCategoriesAreRingedWithoutTouchingTheFilter)
{
    // DRUM is switched on as an active filter without notifying anyone. Later checks show that
    // selecting a preset only recolours rings and never changes the on or off state of a toggle.
    toggle ("DRUM").setToggleState (true, juce::dontSendNotification);

    browser.selectPreset (preset ("USER", "BETA"));
    // BETA's two categories are ringed white. BASS and the filtered DRUM stay uncoloured.
    EXPECT_EQ (ringOf ("KEYS"), 0xffffffffu);
    EXPECT_EQ (ringOf ("PADS"), 0xffffffffu);
    EXPECT_EQ (ringOf ("BASS"), 0u);
    EXPECT_EQ (ringOf ("DRUM"), 0u);
    EXPECT_TRUE (toggle ("DRUM").getToggleState());
    EXPECT_FALSE (toggle ("KEYS").getToggleState());

    // Selecting ALPHA moves the ring. BETA's rings go back to 0 and only BASS is white.
    browser.selectPreset (preset ("USER", "ALPHA"));
    EXPECT_EQ (ringOf ("KEYS"), 0u);
    EXPECT_EQ (ringOf ("BASS"), 0xffffffffu);
}

TEST_F (BrowserRig, TheSaveAsDialogIsPrefilledFromEveryPresetButDefault)
{
    // The dialog exists while it is hidden, so the prefill can be read without opening it.
    auto& dialog = *browser.saveAsDialog;

    browser.selectPreset (preset ("USER", "BETA"));
    pumpMessages();
    EXPECT_EQ (dialog.nameField->getText(), "BETA");
    // The dialog keeps categories in lower case: BETA's "Keys" and "Pads" become "keys" and
    // "pads".
    EXPECT_EQ (dialog.categoriesSelector->selectedCategories, (Names { "keys", "pads" }));
    EXPECT_TRUE (dialog.saveButton->isEnabled());

    // The default preset leaves the previous prefill in place, so BETA's name and categories
    // remain.
    browser.selectPreset (defaultPreset());
    EXPECT_EQ (dialog.nameField->getText(), "BETA");
    EXPECT_EQ (dialog.categoriesSelector->selectedCategories, (Names { "keys", "pads" }));

    browser.selectPreset (preset ("USER", "ALPHA"));
    EXPECT_EQ (dialog.nameField->getText(), "ALPHA");
    EXPECT_EQ (dialog.categoriesSelector->selectedCategories, (Names { "bass" }));

    // While the dialog is open a list refresh leaves the name being typed alone.
    browser.showSaveAsDialog();
    // Typed with notification, as a user would type it. With the dialog showing, selecting BETA
    // changes neither the name nor ALPHA's "bass".
    dialog.nameField->setText ("Half typed", true);
    browser.selectPreset (preset ("USER", "BETA"));
    EXPECT_EQ (dialog.nameField->getText(), "Half typed");
    EXPECT_EQ (dialog.categoriesSelector->selectedCategories, (Names { "bass" }));
}

// Categories with "i" are ringed and prefilled under a host's Turkish locale too, where the
// C library upper-cases "i" to "İ" and lower-cases "I" to "ı".
TEST (PresetBrowserLocales, CategoriesWithAnIAreRingedAndPrefilledUnderATurkishLocale)
{
    REQUIRE_LOCALES (turkishLocale);
    const ScopedLocale locale (turkishLocale);
    ASSERT_TRUE (locale.isSet());

    TemporaryTree tree;
    // Both categories contain an i. Under the locale's case mapping, their upper-case forms would
    // not match the toggle texts "EXPERIMENTAL" and "CHOIR".
    writePresetFile (tree.userPresets().getChildFile ("Gamma.tdrpx"), { "Experimental", "Choir" });
    Catalogue catalogue (tree.folders());
    PresetBrowser browser { categories, true };
    RecordingDelegate delegate { browser };
    browser.delegate = &delegate;
    browser.setCatalogue (&catalogue.manager);
    browser.setBounds (0, 0, 1400, 452);

    auto* gamma = catalogue.find ("USER", "GAMMA");
    ASSERT_NE (gamma, nullptr);
    browser.selectPreset (gamma);
    pumpMessages();

    const Names chosen { "EXPERIMENTAL", "CHOIR" };

    // The same expected names are checked in the browser's selector, through its rings, and in the
    // save-as dialog's selector, through its on toggles.
    for (const auto* selector : { browser.categoriesSelector.get(), browser.saveAsDialog->categoriesSelector.get() })
    {
        Names ringed, on;

        for (auto& toggle : selector->toggles)
        {
            // The same white test that ringOf uses in the fixture.
            if (toggle->findColour (juce::TextButton::textColourOffId).getARGB() == 0xffffffffu)
                ringed.push_back (toggle->getButtonText());

            if (toggle->getToggleState())
                on.push_back (toggle->getButtonText());
        }

        // The browser rings the preset's categories; the dialog switches them on.
        EXPECT_EQ (selector == browser.categoriesSelector.get() ? ringed : on, chosen);
    }
}

TEST_F (BrowserRig, ThePackViewShowsTheOwnerOfTheSelectedPreset)
{
    browser.selectPreset (defaultPreset());
    // With the default preset, the view shows the folder of type all rather than a pack.
    EXPECT_EQ (browser.packInfoView->shownFolder->type, DirectoryType::all);

    browser.selectPreset (preset ("USER", "ALPHA"));
    EXPECT_EQ (browser.packInfoView->shownFolder, manager().getUserDirectory());
    EXPECT_EQ (browser.packInfoView->nameLabel->getText(), "User Presets");
    // The count covers ALPHA and BETA, the two presets in the user folder.
    EXPECT_EQ (browser.packInfoView->countLabel->getText(), "2 presets");
    EXPECT_TRUE (browser.packInfoView->packImage->isVisible());

    browser.selectPreset (preset ("KEYS", "GRAND"));
    // The factory pack preset shows its own folder, named in upper case.
    EXPECT_EQ (browser.packInfoView->shownFolder->name, "KEYS");
}

TEST_F (BrowserRig, ChoosingAFolderClearsThePresetSelectionFirst)
{
    SyntheticMouse mouse (browser);
    browser.selectPreset (preset ("USER", "ALPHA"));
    delegate.calls.clear();

    const auto rowHeight = browser.folderList->getRowHeight();
    // x = 100 and y = 1.5 row heights, relative to the folder list's position, is the middle of
    // the second row. The expected call shows that this row is USER.
    mouse.click ((browser.folderList->getPosition() + juce::Point<int> (100, rowHeight + rowHeight / 2)).toFloat());

    EXPECT_EQ (delegate.calls, juce::StringArray ("folder USER"));
    // The recorded -1 shows the preset row was deselected before folderSelected was called.
    EXPECT_EQ (delegate.presetRowWhenFolderSelected, -1);
}

TEST_F (BrowserRig, ArrowKeysChooseEveryPresetPassedOver)
{
    browser.selectPreset (defaultPreset());
    delegate.calls.clear();

    // The list order is the default preset, ALPHA, BETA. Down, down, up from row 0 passes ALPHA,
    // BETA, ALPHA, and each row reached is reported as chosen.
    browser.presetList->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    browser.presetList->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    browser.presetList->keyPressed (juce::KeyPress (juce::KeyPress::upKey));

    EXPECT_EQ (delegate.calls, juce::StringArray ("chosen ALPHA", "chosen BETA", "chosen ALPHA"));
}

TEST_F (BrowserRig, SearchAndCategoryEditsAreReportedOneByOne)
{
    // Each edit is reported through the message loop.
    for (auto text : { "ke", "k", "" })
    {
        // The true argument makes the field notify. Messages are pumped after each edit so that
        // "ke", "k" and the empty text arrive as three separate reports.
        browser.searchField->setText (text, true);
        pumpMessages();
    }

    SyntheticMouse mouse (browser);
    // Toggles sit inside the category selector, so screen centres are converted to coordinates
    // relative to the browser before clicking.
    const auto centreOf = [this] (juce::Component& c) { return (c.getScreenBounds().getCentre() - browser.getScreenPosition()).toFloat(); };
    // Each click reports the whole selection in lower case: first "bass", then "bass,pads".
    mouse.click (centreOf (toggle ("BASS")));
    mouse.click (centreOf (toggle ("PADS")));

    EXPECT_EQ (delegate.calls, juce::StringArray ("search ke", "search k", "search ", "categories bass", "categories bass,pads"));
}

TEST_F (BrowserRig, AStarOnAPresetRowAsksForTheMark)
{
    SyntheticMouse mouse (browser);
    const auto rowHeight = browser.presetList->getRowHeight();
    // Half a row height from the left edge, in the middle of the second row, which is ALPHA.
    // Clicking there asks to mark ALPHA, with favourite true.
    const auto star = browser.presetList->getPosition() + juce::Point<int> (rowHeight / 2, rowHeight + rowHeight / 2);

    mouse.click (star.toFloat());
    EXPECT_EQ (delegate.calls, juce::StringArray ("star ALPHA on"));
}

TEST_F (BrowserRig, ADeleteClearsTheSelectionAndLeavesNothingToSaveOver)
{
    browser.selectPreset (preset ("USER", "ALPHA"));
    ASSERT_TRUE (browser.saveButton->isEnabled());

    // Refused: the buttons stay as they were.
    delegate.answer = juce::Result::fail ("no");
    // A failed answer from deleteRequested is passed back by confirmed, and both buttons stay
    // enabled.
    EXPECT_TRUE (browser.confirmed (ConfirmDialog::deleteMode).failed());
    EXPECT_TRUE (browser.saveButton->isEnabled());

    delegate.answer = juce::Result::ok();
    browser.selectPreset (preset ("USER", "ALPHA"));
    delegate.calls.clear();
    // An ok delete clears the preset selection and switches off both Save and Delete.
    EXPECT_TRUE (browser.confirmed (ConfirmDialog::deleteMode).wasOk());
    EXPECT_EQ (delegate.calls, juce::StringArray ("delete"));
    EXPECT_EQ (browser.presetList->getSelectedRow(), -1);
    EXPECT_FALSE (browser.saveButton->isEnabled());
    EXPECT_FALSE (browser.deleteButton->isEnabled());

    // Confirming an overwrite after that still goes to saveRequested and returns its ok answer.
    EXPECT_TRUE (browser.confirmed (ConfirmDialog::overwriteMode).wasOk());
    EXPECT_EQ (delegate.calls, juce::StringArray ("delete", "save"));
}

TEST_F (BrowserRig, ButtonsOpenTheirDialogsAndDoneHides)
{
    SyntheticMouse mouse (browser);
    browser.selectPreset (preset ("USER", "ALPHA"));
    pumpMessages();
    // Centres are taken in each component's parent coordinates.
    const auto centreOf = [] (juce::Component& c) { return c.getBounds().getCentre().toFloat(); };

    mouse.click (centreOf (*browser.saveButton));
    EXPECT_TRUE (browser.confirmDialog->isVisible());
    EXPECT_EQ (browser.confirmDialog->mode, (int) ConfirmDialog::overwriteMode);
    // Cancelling either confirmation sends nothing, so the log still holds only the first
    // selection.
    mouse.click (centreOf (*browser.confirmDialog->cancelButton));

    mouse.click (centreOf (*browser.deleteButton));
    EXPECT_EQ (browser.confirmDialog->mode, (int) ConfirmDialog::deleteMode);
    mouse.click (centreOf (*browser.confirmDialog->cancelButton));
    EXPECT_EQ (delegate.calls, juce::StringArray ("chosen ALPHA"));

    mouse.click (centreOf (*browser.saveAsButton));
    EXPECT_TRUE (browser.saveAsDialog->isVisible());
    // Saving from the dialog sends its prefilled name, ALPHA, and hides the dialog.
    mouse.click (centreOf (*browser.saveAsDialog->saveButton));
    EXPECT_TRUE (delegate.calls.contains ("save as ALPHA"));
    EXPECT_FALSE (browser.saveAsDialog->isVisible());

    mouse.click (centreOf (*browser.doneButton));
    // Done hides the browser itself.
    EXPECT_FALSE (browser.isVisible());
}

TEST (PresetBrowserLayout, CategoryRowsShortenTheFolderListAndNoPackViewWidensEverything)
{
    // 1400 x 452: h = 402.28, c = 13.56; with the pack view A = (420, 0, 980, 452).
    PresetBrowser one ({ "Bass", "Keys" }, true);
    PresetBrowser two ({ "Arpeggiator", "Experimental", "Bass" }, true);
    PresetBrowser bare ({}, false);

    for (auto* b : { &one, &two, &bare })
        b->setBounds (0, 0, 1400, 452);

    const auto h = 0.89f * 452.0f;
    // Two category names fill one row and three need two rows.
    EXPECT_EQ (one.categoriesSelector->rows.size(), 1u);
    EXPECT_EQ (two.categoriesSelector->rows.size(), 2u);
    // Each extra row of categories takes 0.11 h, about 44 pixels, from the folder list. The preset
    // list is not moved by it.
    EXPECT_NEAR (one.folderList->getHeight() - two.folderList->getHeight(), 0.11f * h, 1.0f);
    EXPECT_EQ (one.presetList->getBounds(), two.presetList->getBounds());
    // 426 is 420, the pack view column, plus the 6-pixel margin.
    EXPECT_EQ (one.searchField->getX(), 426);
    // The pack view fills the 420-wide column with 6 pixels of margin on each side: 420 - 12 = 406
    // and 452 - 12 = 438.
    EXPECT_EQ (one.packInfoView->getBounds(), juce::Rectangle<int> (6, 6, 406, 438));

    EXPECT_EQ (bare.packInfoView->getParentComponent(), nullptr);
    EXPECT_EQ (bare.categoriesSelector->getParentComponent(), nullptr);
    EXPECT_EQ (bare.searchField->getX(), 6);
    // Without the pack view, the search field spans the full width less the margins: 1400 - 12 =
    // 1386.
    EXPECT_EQ (bare.searchField->getWidth(), 1386);
    EXPECT_EQ (bare.doneButton->getX(), 1056);

    EXPECT_EQ (one.folderList->getRowHeight(), 40);
    // The buttons start half of c below h: 402.28 + 6.78 = 409.06, which truncates to 409.
    EXPECT_EQ (one.saveButton->getY(), (int) (h + 6.78f));
}
