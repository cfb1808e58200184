#pragma once

#include "editor/Overlays.h"
#include "editor/PresetBrowser.h"
#include "editor/PresetButtonLookAndFeel.h"
#include "presets/PresetManager.h"
#include "ui/controls/PrimaryClickWidget.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// What the header and the preset browser ask of the editor. Requests that change files
// answer with their outcome (a refused name, a failed write), which the browser's dialog
// shows.
class PluginHeaderDelegate
{
public:
    virtual ~PluginHeaderDelegate() = default;

    virtual void selectFolder (PresetDirectory* folder) = 0;
    virtual void loadPreset (Preset* preset) = 0;
    virtual juce::Result savePreset (Preset* preset) = 0;
    virtual juce::Result savePresetAs (juce::String name, std::vector<juce::String> categories) = 0;
    virtual juce::Result deletePreset (Preset* preset) = 0;
    virtual void setCategoryFilter (std::vector<juce::String> categories) = 0;
    virtual void setSearchText (juce::String text) = 0;

    // A preset's star asks for that mark; fails, saying why, when the favourites weren't
    // stored.
    virtual juce::Result favouritesChanged (PresetObject* item, bool favourite) = 0;

    virtual void randomise() = 0;
    virtual void undo() = 0;
    virtual void redo() = 0;
    virtual void browserClosed() = 0;
};

// The strip across the top of the editor: the product logo and name (the about box), the
// preset bar (previous, the current preset's name, which opens the browser, next), the
// randomise, undo and redo icons, and the maker logo (the maker's web page).
//
// It owns the overlays it shows (the about box and the preset browser) and passes every
// request of the browser on to its delegate, the editor. Message thread only; it paints
// nothing itself.
class PluginHeader : public juce::Component,
                     public PresetBrowserDelegate
{
public:
    // headerSvg: the product artwork (may be null; then logoImage is the logo and
    // aboutImage the about box's picture); categories and showPackInfo go to the browser.
    PluginHeader (const juce::XmlElement* headerSvg, juce::Image logoImage, juce::Image aboutImage,
                  std::vector<juce::String> categories, bool showPackInfo);
    ~PluginHeader() override;

    void resized() override;

    // The manager whose current preset, flags and lock the header and browser read.
    void setPresetManager (PresetManager* manager);

    // Hands the list to the browser and keeps it for the arrows.
    void setPresetList (std::vector<Preset*> presets);

    // The preset's name, with "*" in front while the manager reports it modified.
    void setPresetName (const juce::String& name);
    // The current preset's name; without one, the name a restored session gave that this
    // instance doesn't list, else DEFAULT.
    void showCurrentPresetName();

    // Each editor tick: the current preset's name when it changed, and the pack view's
    // download state.
    void refreshPresetState();

    // Shows one overlay and hides the others; a second call hides it again.
    void toggleAboutOverlay();
    void toggleBrowser();

    // Select the neighbouring row of the browser's list, wrapping at both ends; the browser
    // reports it chosen, which loads it.
    void selectNextPreset();
    void selectPreviousPreset();

    // The maker logo's click.
    bool openWebPage();

    void folderSelected (PresetObject* folder) override;
    void presetChosen (PresetObject* preset) override;
    juce::Result saveRequested() override;
    juce::Result saveAsRequested (juce::String name, std::vector<juce::String> categories) override;
    juce::Result deleteRequested() override;
    void categoriesChanged (std::vector<juce::String> categories) override;
    void searchTextChanged (juce::String text) override;
    juce::Result favouritesChanged (PresetObject* item, bool favourite) override;

    // Buttons that the right mouse button never works (randomise, undo and redo write
    // parameters; the preset bar loads presets).
    using ImageButton = PrimaryClickWidget<juce::ImageButton>;
    using DrawableButton = PrimaryClickWidget<juce::DrawableButton>;
    using TextButton = PrimaryClickWidget<juce::TextButton>;
    using ArrowButton = PrimaryClickWidget<juce::ArrowButton>;

    // Destroyed last: the overlays go after every button.
    std::unique_ptr<OverlaysManager> overlaysManager;
    PresetBrowser* presetBrowser = nullptr;
    PresetManager* presetManager = nullptr;
    PluginHeaderDelegate* delegate = nullptr;

    // Declared before the buttons that use them.
    AppNameButtonLookAndFeel appNameLookAndFeel;
    PresetButtonLookAndFeel presetLookAndFeel;

    std::unique_ptr<ImageButton> logoImageButton;
    std::unique_ptr<DrawableButton> logoButton;
    std::unique_ptr<juce::Drawable> logoDrawable;
    std::unique_ptr<DrawableButton> webLinkButton;
    std::unique_ptr<juce::Drawable> webLinkDrawable;
    std::unique_ptr<TextButton> appNameButton;
    std::unique_ptr<ImageButton> randomiseButton;
    std::unique_ptr<ImageButton> undoButton;
    std::unique_ptr<ImageButton> redoButton;
    std::unique_ptr<juce::Component> presetBar;
    std::unique_ptr<TextButton> presetNameButton;
    std::unique_ptr<ArrowButton> previousButton;
    std::unique_ptr<ArrowButton> nextButton;

    std::vector<Preset*> presetList;
    juce::String lastSaveAsName;

private:
    void selectPresetRow (int row);
    void stepPreset (int step);

    JUCE_DECLARE_NON_COPYABLE (PluginHeader)
};
