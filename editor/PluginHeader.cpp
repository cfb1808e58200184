/*
 * Builds the editor's header bar: a logo, the app name, a maker link, randomise/undo/redo icons
 * and a preset bar with arrows around the preset name. The overlays manager owns the preset
 * browser and the about overlay; the header keeps a raw pointer to the browser. Button clicks
 * either toggle overlays or go to the delegate, and the remaining methods turn preset-browser
 * requests into delegate calls. Preset features read the manager given through setPresetManager
 * and do nothing while it is null. refreshPresetState() is meant to be called repeatedly to pick
 * up preset changes.
 */
#include "editor/PluginHeader.h"

#include "editor/Artwork.h"
#include "editor/IconPaths.h"
#include "editor/ProductInfo.h"
#include "editor/WebLink.h"
#include "ui/controls/UIMetrics.h"

namespace
{
    // Icon paths are drawn into a square of this size and then scaled with their buttons.
    constexpr float iconSize = 100.0f;

    // The header's icons: scaled with the button, proportions kept; dimmer under the mouse
    // and when pressed; clickable all over.
    void setIcon (juce::ImageButton& button, const juce::Image& image, bool resizeToImage)
    {
        // A fully transparent overlay colour leaves the images untinted in all three states.
        const juce::Colour none (0x00000000);
        // The arguments set opacity 1 normally, 0.9 under the mouse and 0.6 when pressed, keep
        // proportions on resize, and a hit-test alpha threshold of 0 makes the whole area
        // clickable.
        button.setImages (resizeToImage, true, true, image, 1.0f, none, image, 0.9f, none, image, 0.6f, none, 0.0f);
    }
}

PluginHeader::PluginHeader (const juce::XmlElement* headerSvg, juce::Image logoImage, juce::Image aboutImage,
                            std::vector<juce::String> categories, bool showPackInfo)
    : overlaysManager (std::make_unique<OverlaysManager> (this, headerSvg, std::move (aboutImage), showPackInfo,
                                                          std::move (categories))),
      logoImageButton (std::make_unique<ImageButton>()),
      logoButton (std::make_unique<DrawableButton> ("APP", juce::DrawableButton::ImageStretched)),
      webLinkButton (std::make_unique<DrawableButton> ("", juce::DrawableButton::ImageStretched)),
      appNameButton (std::make_unique<TextButton>()),
      randomiseButton (std::make_unique<ImageButton>()),
      undoButton (std::make_unique<ImageButton>()),
      redoButton (std::make_unique<ImageButton>()),
      presetBar (std::make_unique<juce::Component>()),
      presetNameButton (std::make_unique<TextButton>()),
      previousButton (std::make_unique<ArrowButton> ("previous", 0.5f, juce::Colour (0xffffffff))),
      nextButton (std::make_unique<ArrowButton> ("next", 0.0f, juce::Colour (0xffffffff)))
{
    // The browser is owned by overlaysManager, so this pointer is valid only as long as the
    // manager lives.
    presetBrowser = overlaysManager->presetBrowser.get();

    // The maker logo is always set, whatever header artwork the design supplies.
    webLinkDrawable = Artwork::createDrawable (Artwork::createMakerLogoSvg().get());
    webLinkButton->setImages (webLinkDrawable.get());

    if (headerSvg != nullptr)
        logoDrawable = Artwork::createDrawable (headerSvg);

    // When no drawable came from the SVG, the bitmap logo is shown instead; only one of the two
    // logo buttons becomes visible, though resized() places both.
    if (logoDrawable != nullptr)
    {
        logoButton->setImages (logoDrawable.get());
        addAndMakeVisible (*logoButton);
    }
    else
    {
        setIcon (*logoImageButton, logoImage, false);
        addAndMakeVisible (*logoImageButton);
    }

    // Redo reuses the undo path mirrored across the icon width, so the two icons stay matching.
    const auto undoPath = UndoPath().createPath (0.0f, 0.0f, iconSize, iconSize);
    setIcon (*randomiseButton, makeIconImage (DicePath().createPath (0.0f, 0.0f, iconSize, iconSize), iconSize, 1.0f), true);
    setIcon (*undoButton, makeIconImage (undoPath, iconSize, 1.5f), true);
    setIcon (*redoButton, makeIconImage (mirroredInWidth (undoPath, iconSize), iconSize, 1.5f), true);

    addAndMakeVisible (*appNameButton);
    addAndMakeVisible (*webLinkButton);
    addAndMakeVisible (*randomiseButton);
    addAndMakeVisible (*undoButton);
    addAndMakeVisible (*redoButton);

    // Only the editor's tick enables them, from the undo history.
    undoButton->setEnabled (false);
    redoButton->setEnabled (false);

    addAndMakeVisible (*presetBar);
    presetBar->addAndMakeVisible (*previousButton);
    presetBar->addAndMakeVisible (*presetNameButton);
    presetBar->addAndMakeVisible (*nextButton);

    // The look-and-feel objects are members; the destructor detaches them from the buttons again.
    appNameButton->setLookAndFeel (&appNameLookAndFeel);
    appNameButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    appNameButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1d1d1d));
    appNameButton->setColour (juce::TextButton::textColourOnId, juce::Colour (0x00000000));

    presetNameButton->setLookAndFeel (&presetLookAndFeel);
    presetNameButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1d1d1d));
    presetNameButton->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff1d1d1d));
    presetNameButton->setColour (juce::TextButton::textColourOnId, juce::Colour (0xff808080));

    // The image logo, the vector logo and the app name all toggle the same about overlay.
    logoImageButton->onClick = [this] { toggleAboutOverlay(); };
    logoButton->onClick = [this] { toggleAboutOverlay(); };
    appNameButton->onClick = [this] { toggleAboutOverlay(); };
    webLinkButton->onClick = [this] { openWebPage(); };
    presetNameButton->onClick = [this] { toggleBrowser(); };
    previousButton->onClick = [this] { selectPreviousPreset(); };
    nextButton->onClick = [this] { selectNextPreset(); };
    randomiseButton->onClick = [this] { if (delegate != nullptr) delegate->randomise(); };
    undoButton->onClick = [this] { if (delegate != nullptr) delegate->undo(); };
    redoButton->onClick = [this] { if (delegate != nullptr) delegate->redo(); };
}

// Detaching the look-and-feels keeps the buttons from pointing at them while the members are
// destroyed.
PluginHeader::~PluginHeader()
{
    presetNameButton->setLookAndFeel (nullptr);
    appNameButton->setLookAndFeel (nullptr);
}

// Until this is called presetManager is null, so the name, stepping, saving and deleting paths
// return early.
void PluginHeader::setPresetManager (PresetManager* manager)
{
    presetManager = manager;
    presetBrowser->setCatalogue (manager);
}

//==============================================================================
void PluginHeader::resized()
{
    // Worked example with height 50, width 800 and margin 4: padY 8, padX 4, innerW 792, innerH
    // 34, and every icon is 34 px square.
    const auto W = getWidth();
    const auto H = getHeight();

    const auto m = uiMetricsOf (*this).getMargin();
    const auto padY = (int) (2.0f * m);
    const auto padX = (int) m;

    const auto innerW = juce::jmax (W - 2 * padX, 0);
    const auto innerH = juce::jmax (H - 2 * padY, 0);
    const auto s = innerH;

    const auto logoX = (int) (2.0f * m + (float) padX);
    logoImageButton->setBounds (logoX, padY, s, s);
    logoButton->setBounds (logoX, padY, s, s);

    // Example: 792 - 34 - 4 puts the maker link at x 754.
    webLinkButton->setBounds (innerW - innerH - padX, padY, s, s);

    // Example: pw = 198 and x0 = (792 - 198) / 2 + 4 = 301, which centres the preset bar.
    const auto pw = (int) ((float) innerW * 0.25f);
    const auto x0 = (int) ((float) (innerW - pw) * 0.5f + (float) padX);
    presetBar->setBounds (x0, padY, pw, s);

    // The arrows are 60% of the bar height, one at each end of the bar; the name button fills the
    // space between them with small gaps.
    const auto aw = (int) ((float) s * 0.6f);
    const auto ay = (s - aw) / 2 + padY;
    previousButton->setBounds (0, ay, aw, aw);
    nextButton->setBounds (pw - aw, ay, aw, aw);
    presetNameButton->setBounds (juce::Rectangle<int>::leftTopRightBottom (previousButton->getRight() + 2, 0,
                                                                           nextButton->getX() - 4, s));

    // Example: xa = 8 + 4 + 34 + 4 = 50, just right of the logo, and the app name takes 301 - 50 -
    // 4 = 247 px up to the preset bar.
    const auto xa = (int) (2.0f * m + (float) padX + (float) innerH + 4.0f);
    appNameButton->setBounds (xa, padY, x0 - xa - 4, s);

    // Example: randomise at 301 + 4 + 198 = 503, undo at 541, and redo directly after undo at 575.
    randomiseButton->setBounds (x0 + padX + pw, padY, s, s);
    undoButton->setBounds (randomiseButton->getRight() + padX, padY, s, s);
    redoButton->setBounds (undoButton->getRight(), padY, s, s);
}

//==============================================================================
void PluginHeader::setPresetList (std::vector<Preset*> presets)
{
    // The browser takes base-class pointers; the typed list is kept for the name match in
    // folderSelected.
    presetBrowser->setPresets (std::vector<PresetObject*> (presets.begin(), presets.end()));
    presetList = std::move (presets);
}

void PluginHeader::setPresetName (const juce::String& name)
{
    // A leading "*" marks a preset modified since it was loaded.
    const bool modified = presetManager != nullptr && presetManager->presetModified;
    presetNameButton->setButtonText ((modified ? "*" : "") + oneLineNameWithBytes (name));
}

void PluginHeader::showCurrentPresetName()
{
    if (presetManager == nullptr)
        return;

    // The name shown is the current preset's; failing that, the unlisted name; failing that,
    // "DEFAULT".
    if (auto* current = presetManager->getCurrentPreset())
        return setPresetName (current->shownName);

    const auto unlisted = presetManager->getUnlistedPresetName();
    setPresetName (unlisted.isNotEmpty() ? unlisted : juce::String ("DEFAULT"));
}

void PluginHeader::refreshPresetState()
{
    // Cleared before the name is read, so a change that lands meanwhile shows next tick.
    if (presetManager != nullptr && presetManager->presetStateChanged.exchange (false))
        showCurrentPresetName();

    // Download progress is followed on every call, whether or not the preset state changed.
    presetBrowser->packInfoView->followDownload();
}

// Visibility is read before the other overlays are hidden, so a click on a shown overlay hides it
// and a click on a hidden one shows it alone.
void PluginHeader::toggleAboutOverlay()
{
    auto* about = overlaysManager->aboutOverlay.get();
    const bool show = ! about->isVisible();

    for (auto* overlay : overlaysManager->overlays)
        if (overlay != about)
            overlay->setVisible (false);

    about->setVisible (show);
}

void PluginHeader::toggleBrowser()
{
    const bool show = ! presetBrowser->isVisible();

    for (auto* overlay : overlaysManager->overlays)
        if (overlay != presetBrowser)
            overlay->setVisible (false);

    presetBrowser->setVisible (show);

    // browserClosed is called only when this toggle leaves the browser hidden, that is, each time
    // it is closed here.
    if (! presetBrowser->isVisible() && delegate != nullptr)
        delegate->browserClosed();
}

void PluginHeader::selectPresetRow (int row)
{
    presetBrowser->presetList->selectRow (row);
}

void PluginHeader::selectNextPreset()     { stepPreset (1); }
void PluginHeader::selectPreviousPreset() { stepPreset (-1); }

void PluginHeader::stepPreset (int step)
{
    auto& model = *presetBrowser->presetModel;
    const auto n = model.getNumRows();

    if (n == 0)
        return;

    // Example: with 5 rows, row 4 stepping forward wraps to 0; an unlisted preset gives -1, so
    // forward lands on 0 and back on row 4.
    const auto selected = presetManager != nullptr ? model.indexOf (presetManager->getSelectedPreset()) : -1;
    const auto i = selected + step;

    // Past either end, or from a preset the list doesn't show: the row at the other end.
    selectPresetRow (i >= 0 && i < n ? i : (step > 0 ? 0 : n - 1));
}

// Returns whatever openWebLink reports.
bool PluginHeader::openWebPage()
{
    return openWebLink (ProductInfo::getMakerWebPage());
}

//==============================================================================
void PluginHeader::folderSelected (PresetObject* folder)
{
    // The delegate switches folder first; the browser then re-selects the selected preset if
    // presetList holds one of the same name, matched by name rather than pointer.
    if (delegate != nullptr)
        delegate->selectFolder (static_cast<PresetDirectory*> (folder));

    if (presetManager == nullptr)
        return;

    if (auto* selected = presetManager->getSelectedPreset())
    {
        for (auto* preset : presetList)
        {
            if (preset->name == selected->name)
            {
                presetBrowser->selectPreset (selected);
                break;
            }
        }
    }
}

void PluginHeader::presetChosen (PresetObject* preset)
{
    if (delegate != nullptr)
        delegate->loadPreset (static_cast<Preset*> (preset));
}

juce::Result PluginHeader::saveRequested()
{
    // Without a delegate or preset manager nothing is saved, yet ok is returned.
    if (delegate == nullptr || presetManager == nullptr)
        return juce::Result::ok();

    // Only a user preset is saved over. Without one (after a delete, or while a pack
    // preset or DEFAULT is loaded) the user names the preset: saving under a remembered
    // name would silently overwrite a preset the user doesn't see.
    if (auto* current = presetManager->getCurrentPreset(); current != nullptr && current->storage == PresetStorage::userFile)
        return delegate->savePreset (current);

    presetBrowser->showSaveAsDialog();
    return juce::Result::ok();
}

juce::Result PluginHeader::saveAsRequested (juce::String name, std::vector<juce::String> categories)
{
    if (delegate == nullptr)
        return juce::Result::ok();

    // The name is remembered before the save runs, even when the save fails.
    lastSaveAsName = name;
    return delegate->savePresetAs (name, categories);
}

juce::Result PluginHeader::deleteRequested()
{
    if (delegate == nullptr || presetManager == nullptr)
        return juce::Result::ok();

    // With no current preset nothing is deleted and ok is returned.
    if (auto* current = presetManager->getCurrentPreset())
        return delegate->deletePreset (current);

    return juce::Result::ok();
}

void PluginHeader::categoriesChanged (std::vector<juce::String> categories)
{
    if (delegate != nullptr)
        delegate->setCategoryFilter (categories);
}

void PluginHeader::searchTextChanged (juce::String text)
{
    if (delegate != nullptr)
        delegate->setSearchText (text);
}

juce::Result PluginHeader::favouritesChanged (PresetObject* item, bool favourite)
{
    // Without a delegate the change is not passed on, yet ok is returned.
    return delegate != nullptr ? delegate->favouritesChanged (item, favourite) : juce::Result::ok();
}
