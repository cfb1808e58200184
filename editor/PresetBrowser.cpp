/*
 * Builds the browser overlay and routes everything the user does in it to the delegate. The
 * constructor creates the search field, the folder and preset lists, the four buttons and the two
 * dialogs, and wires their callbacks to this class. The editor then feeds results back through
 * setFolders, setPresets and selectPreset. setCatalogue gives the same manager to both list models
 * and to the locked reads in selectPreset, so rows and browser lock one catalogue. The pack view's
 * shownFolder is re-read on each preset refresh. The browser listens to both dialogs so that
 * closing one hands the keys back to the preset list through focusList.
 */
#include "editor/PresetBrowser.h"

#include "core/LocaleFreeText.h"
#include "ui/controls/UIFonts.h"
#include "ui/controls/UIMetrics.h"

namespace
{
    constexpr juce::uint32 backgroundColour = 0xff1d1d1d;
    constexpr juce::uint32 accentColour = 0xff00b8f8;
    constexpr juce::uint32 deleteColour = 0xffff6759;
    constexpr juce::uint32 greyColour = 0xff808080;

    // Both lists share this wiring. Each model reports clicks to the given delegate, which is this
    // browser for both, so itemClicked tells them apart by the model pointer.
    void setUpList (juce::ListBox& list, BrowserListBoxModel& model, BrowserListBoxModelDelegate* delegate)
    {
        model.delegate = delegate;
        list.setModel (&model);
        list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xb21d1d1d));
        list.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, juce::Colour (accentColour));
    }

    // A linear scan that compares case-blind, so a stored category matches its toggle's text in
    // any spelling. An empty list gives false.
    bool containsIgnoringCase (const std::vector<juce::String>& names, const juce::String& name)
    {
        for (const auto& n : names)
            if (localeFree::equalsIgnoringCase (n, name))
                return true;

        return false;
    }
}

// Every member is created in the initialiser list, in the header's declaration order, before the
// body wires any of them. The dialogs get this browser as their delegate.
PresetBrowser::PresetBrowser (std::vector<juce::String> names, bool packInfo)
    : Overlay (0.85f),
      categoriesSelector (std::make_unique<CategoriesSelector>()),
      showPackInfo (packInfo),
      categoryNames (std::move (names)),
      packInfoView (std::make_unique<PresetPackInfoView>()),
      folderModel (std::make_unique<BrowserListBoxModel>()),
      presetModel (std::make_unique<BrowserListBoxModel>()),
      folderList (std::make_unique<juce::ListBox>()),
      presetList (std::make_unique<juce::ListBox>()),
      searchField (std::make_unique<juce::TextEditor>()),
      saveButton (std::make_unique<juce::TextButton> ("SAVE")),
      saveAsButton (std::make_unique<juce::TextButton> ("SAVE AS...")),
      deleteButton (std::make_unique<juce::TextButton> ("DELETE")),
      doneButton (std::make_unique<juce::TextButton> ("DONE")),
      confirmDialog (std::make_unique<ConfirmDialog> (this)),
      saveAsDialog (std::make_unique<SaveAsDialog> (this))
{
    // Without pack info the view is still created and still updated by setPack, but it is never
    // made a child, so it stays off screen.
    if (showPackInfo)
        addAndMakeVisible (*packInfoView);

    // With no category names the selector is neither made visible nor made a delegate, and resized
    // gives it zero rows. The save-as dialog's selector gets the same names, so both show the same
    // toggles.
    if (! categoryNames.empty())
    {
        categoriesSelector->delegate = this;
        categoriesSelector->createToggles (categoryNames);
        saveAsDialog->categoriesSelector->createToggles (categoryNames);
        addAndMakeVisible (*categoriesSelector);
    }

    addAndMakeVisible (*searchField);
    searchField->setColour (juce::TextEditor::backgroundColourId, juce::Colour (backgroundColour).brighter (0.04f));
    searchField->setColour (juce::TextEditor::outlineColourId, juce::Colour (backgroundColour));
    searchField->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (accentColour));
    searchField->setTextToShowWhenEmpty ("SEARCH...", juce::Colour (greyColour));
    searchField->setSelectAllWhenFocused (true);
    // Each keystroke sends the whole text. Filtering is left to the delegate, which hands the
    // narrowed list back through setPresets.
    searchField->onTextChange = [this]
    {
        if (delegate != nullptr)
            delegate->searchTextChanged (searchField->getText());
    };

    setUpList (*folderList, *folderModel, this);
    setUpList (*presetList, *presetModel, this);
    addAndMakeVisible (*folderList);
    addAndMakeVisible (*presetList);

    // The shared look is attached here and detached in the destructor, before the buttons or the
    // look are destroyed.
    for (auto* button : { saveButton.get(), saveAsButton.get(), deleteButton.get(), doneButton.get() })
    {
        addAndMakeVisible (*button);
        button->setLookAndFeel (&buttonLookAndFeel);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (backgroundColour).brighter (0.04f));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (backgroundColour));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (accentColour));
    }

    // These two overrides follow the loop, which set the accent for all four buttons. The look
    // draws each button's outline in this colour.
    deleteButton->setColour (juce::TextButton::textColourOnId, juce::Colour (deleteColour));
    doneButton->setColour (juce::TextButton::textColourOnId, juce::Colour (greyColour));

    // Both SAVE and DELETE only open the confirm dialog. The mode set here decides what
    // confirmed() does once the user agrees.
    saveButton->onClick = [this]
    {
        confirmDialog->setMode (ConfirmDialog::overwriteMode);
        confirmDialog->setVisible (true);
    };

    deleteButton->onClick = [this]
    {
        confirmDialog->setMode (ConfirmDialog::deleteMode);
        confirmDialog->setVisible (true);
    };

    saveAsButton->onClick = [this] { showSaveAsDialog(); };
    // Hiding the overlay triggers visibilityChanged, which returns at once when the browser is
    // hidden.
    doneButton->onClick = [this] { setVisible (false); };

    // Only a selected user preset can be saved over or deleted.
    saveButton->setEnabled (false);
    deleteButton->setEnabled (false);

    // The dialogs are added hidden. Listening to them is what lets componentVisibilityChanged
    // refocus the list when either one closes.
    addChildComponent (*confirmDialog);
    addChildComponent (*saveAsDialog);
    confirmDialog->addComponentListener (this);
    saveAsDialog->addComponentListener (this);
}

// The listeners, the looks and the list models are all detached before member destruction starts,
// so no component is left pointing at an object being torn down.
PresetBrowser::~PresetBrowser()
{
    confirmDialog->removeComponentListener (this);
    saveAsDialog->removeComponentListener (this);

    for (auto* button : { saveButton.get(), saveAsButton.get(), deleteButton.get(), doneButton.get() })
        button->setLookAndFeel (nullptr);

    folderList->setModel (nullptr);
    presetList->setModel (nullptr);
}

//==============================================================================
void PresetBrowser::setCatalogue (const PresetManager* manager)
{
    // The same manager goes to both models and to this class, so row drawing and the reads in
    // selectPreset lock one catalogue.
    catalogue = manager;
    folderModel->catalogue = manager;
    presetModel->catalogue = manager;
}

void PresetBrowser::setFolders (std::vector<PresetObject*> folders)
{
    // Both lists recount their rows after either set changes.
    folderModel->setItems (std::move (folders));
    folderList->updateContent();
    presetList->updateContent();
    presetList->repaint();
}

void PresetBrowser::setPresets (std::vector<PresetObject*> presets)
{
    // The items are moved into the model. The lists only re-query it.
    presetModel->setItems (std::move (presets));
    folderList->updateContent();
    presetList->updateContent();
    presetList->repaint();

    // The shown folder's count follows a delete or a refresh, whatever is selected.
    if (packInfoView->shownFolder != nullptr)
        packInfoView->setPack (packInfoView->shownFolder, catalogue);
}

void PresetBrowser::selectPreset (Preset* preset)
{
    // A null preset leaves the selection, the buttons and the dialog as they were.
    if (preset == nullptr)
        return;

    // A row of its own reports the preset chosen again; -1 clears the selection.
    if (const auto row = presetModel->indexOf (preset); row != presetList->getLastRowSelected())
        presetList->selectRow (row);

    // Only a user file can be saved over or deleted. DEFAULT and every other storage leave both
    // buttons disabled.
    const bool isUserPreset = preset->storage == PresetStorage::userFile;
    saveButton->setEnabled (isUserPreset);
    deleteButton->setEnabled (isUserPreset);

    // Both values are copied while the lock is held, so the ring and dialog code below works on
    // copies once the lock is released.
    std::vector<juce::String> categories;
    juce::String path;

    {
        const auto lock = lockCatalogueOf (catalogue);
        categories = preset->categories;
        path = preset->path;
    }

    // Rings mark the preset's categories; the toggles' states (the filter) stay.
    for (auto& toggle : categoriesSelector->toggles)
        toggle->setColour (juce::TextButton::textColourOffId,
                           containsIgnoringCase (categories, toggle->getButtonText()) ? juce::Colour (0xffffffff)
                                                                                       : juce::Colour (0x00000000));

    // The owner is the folder shown beside the lists. A null owner returns early in setPack and
    // leaves the previous folder shown.
    packInfoView->setPack (preset->owner, catalogue);

    // Not while the dialog is open: a list refresh would replace the name being typed.
    if (preset->storage != PresetStorage::defaultState && ! saveAsDialog->isVisible())
    {
        // A name that other files give too as its own file spells it, which SAVE AS takes to
        // that file. With the change notification, so the dialog's SAVE follows.
        const auto typed = preset->shownName != preset->name ? fileNameForPath (path).upToLastOccurrenceOf (".", false, false)
                                                             : preset->name;
        // The text is taken from the file name, cut at its last dot, whenever the shown name
        // differs from the name. For example, a file named "Lead A.v2.fxp" gives "Lead A.v2".
        saveAsDialog->nameField->setText (oneLineName (typed), true);

        // The copy is lower-cased only for the save-as selector. The rings above were already
        // matched case-blind on the stored spellings.
        for (auto& category : categories)
            category = localeFree::toLowerCase (category);

        saveAsDialog->categoriesSelector->setCategories (categories);
    }
}

void PresetBrowser::showSaveAsDialog()
{
    // The dialog's fields keep whatever the last selectPreset put there, unless it was DEFAULT or
    // the dialog was open at the time.
    saveAsDialog->setVisible (true);
}

//==============================================================================
void PresetBrowser::itemClicked (BrowserListBoxModel* model, PresetObject* item, int)
{
    // The two models are told apart by pointer. A model that matches neither is ignored.
    if (model == folderModel.get())
    {
        // Cleared first; the list's report of it (row -1) is ignored.
        presetList->deselectAllRows();

        if (delegate != nullptr)
            delegate->folderSelected (item);
    }
    else if (model == presetModel.get())
    {
        if (delegate != nullptr)
            delegate->presetChosen (item);
    }
}

void PresetBrowser::favouriteClicked (PresetObject* item, bool favourite)
{
    // Without a delegate the click is dropped and no notice is shown.
    if (delegate == nullptr)
        return;

    // The notice reuses the confirm dialog rather than a dialog of its own.
    if (const auto result = delegate->favouritesChanged (item, favourite); result.failed())
        confirmDialog->showNotice (result.getErrorMessage());
}

juce::Result PresetBrowser::confirmed (int mode)
{
    // Starts as ok, so an unknown mode or a missing delegate reports success.
    auto result = juce::Result::ok();

    if (mode == ConfirmDialog::deleteMode)
    {
        // The row is deselected before the request, so the list no longer points at the preset
        // being removed.
        presetList->deselectAllRows();

        if (delegate != nullptr)
            result = delegate->deleteRequested();

        // Nothing is selected any more, so nothing can be saved over or deleted: SAVE would
        // otherwise write a preset the user no longer sees.
        if (result.wasOk())
        {
            saveButton->setEnabled (false);
            deleteButton->setEnabled (false);
        }
    }
    else if (mode == ConfirmDialog::overwriteMode && delegate != nullptr)
    {
        result = delegate->saveRequested();
    }

    // Runs on both outcomes. If the save-as dialog is open, the keys go to its name field instead
    // of the list.
    focusList();
    return result;
}

juce::Result PresetBrowser::saveAs (juce::String name, std::vector<juce::String> categories)
{
    // Without a delegate nothing is written, and ok is returned.
    if (delegate == nullptr)
        return juce::Result::ok();

    return delegate->saveAsRequested (name, categories);
}

// The selection is forwarded unchanged. The delegate answers with a new preset list.
void PresetBrowser::categoriesChanged (std::vector<juce::String> selected)
{
    if (delegate != nullptr)
        delegate->categoriesChanged (selected);
}

//==============================================================================
void PresetBrowser::paint (juce::Graphics& g)
{
    // The accent with each of red, green and blue divided by 3, alpha 0xe6.
    g.setColour (juce::Colour (0xe6003d52));
    // The corner radius is 1.5% of the panel height, so a 600 px panel gets 9 px corners.
    g.fillRoundedRectangle (panel.toFloat(), 0.015f * (float) panel.getHeight());
}

// Worked example at 1000 × 600 with pack info and two category rows. c is 18, d is 300, area is x
// 300 and width 700, h is 534, o is 227 and F is 0.67. The search field lands at (309, 9), 682
// wide. The folder list lands at y 67, 348 high. The preset list lands at x 554, 437 wide and 466
// high. The categories start at y 425. The rows are 53 high. The buttons sit at y 543 in 175 px
// slots and are 48 high.
void PresetBrowser::resized()
{
    panel = getLocalBounds();

    const auto W = (float) getWidth();
    const auto H = (float) getHeight();
    const auto c = 0.03f * H;
    const auto d = 0.3f * W;

    const auto place = [] (juce::Component& comp, float x, float y, float w, float h)
    {
        comp.setBounds ((int) x, (int) y, (int) w, (int) h);
    };

    // The pack view is placed even when it was never added, because its fields are still kept up
    // to date.
    place (*packInfoView, c / 2.0f, c / 2.0f, d - c, H - c);

    // The content beside the pack view, or the whole panel without it.
    const auto area = showPackInfo ? juce::Rectangle<int> ((int) d, 0, (int) (W - d), getHeight()) : panel;
    const auto ax = (float) area.getX();
    const auto ay = (float) area.getY();
    const auto aw = (float) area.getWidth();
    const auto ah = (float) area.getHeight();

    const auto h = 0.89f * ah;
    const auto o = aw - 0.65f * aw - c;

    // The selector lays its toggles out for width o and returns how many rows it needs. Each row
    // takes 0.11 of h from the folder list, so the folder list and the selector together span what
    // the preset list spans.
    const auto rows = categoryNames.empty() ? (size_t) 0 : categoriesSelector->layoutRows (o);
    const auto F = 0.89f - 0.11f * (float) rows;

    place (*searchField, ax + c / 2.0f, ay + c / 2.0f, aw - c, 0.11f * h - c / 2.0f);
    searchField->applyFontToAllText (UIFonts::light (juce::jlimit (0.1f, 10000.0f, 0.75f * 0.11f * h)));

    place (*folderList, ax + c / 2.0f, ay + 0.11f * h + c / 2.0f, o, F * h - c / 2.0f);
    place (*presetList, ax + 0.35f * aw + c / 2.0f, (float) folderList->getY(), 0.65f * aw - c, h - 0.11f * h - c / 2.0f);
    place (*categoriesSelector, ax + c / 2.0f, ay + (F + 0.11f) * h + c / 2.0f, o, (1.0f - (F + 0.11f)) * h - c / 2.0f);

    // The jmax keeps the row height at least 1 px when the browser is very small.
    const auto rowHeight = juce::jmax (1, (int) (0.1f * h));
    folderList->setRowHeight (rowHeight);
    presetList->setRowHeight (rowHeight);

    const auto margin = uiMetricsOf (*this).getMargin();
    juce::TextButton* buttons[] = { saveButton.get(), saveAsButton.get(), deleteButton.get(), doneButton.get() };

    // Each button's slot is a quarter of the area width, using integer division, less the UI
    // margin and a quarter of c.
    for (int j = 0; j < 4; ++j)
        place (*buttons[j], ax + c / 2.0f + (float) ((j * area.getWidth()) / 4), ay + h + c / 2.0f,
               (float) (area.getWidth() / 4) - margin - c / 4.0f, ah - h - c);

    confirmDialog->setBounds (panel);
    saveAsDialog->setBounds (panel);
}

// Hiding needs nothing. Showing hands the keys to the list.
void PresetBrowser::visibilityChanged()
{
    if (! isVisible())
        return;

    focusList();
}

void PresetBrowser::componentVisibilityChanged (juce::Component& dialog)
{
    // Only a dialog that closes while the browser is on screen moves the focus.
    if (! dialog.isVisible() && isShowing())
        focusList();
}

void PresetBrowser::focusList()
{
    // The list takes the keys; the dialogs stay above it, and an open save-as dialog (a
    // save with nothing to save over opens one) keeps the keys for its name.
    presetList->toFront (presetList->isShowing());
    confirmDialog->toFront (false);
    saveAsDialog->toFront (false);

    if (saveAsDialog->isShowing())
        saveAsDialog->nameField->grabKeyboardFocus();
}
