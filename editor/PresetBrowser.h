#pragma once

#include "editor/BrowserDialogs.h"
#include "editor/BrowserLists.h"
#include "editor/CategoriesSelector.h"
#include "editor/Overlays.h"
#include "editor/PresetButtonLookAndFeel.h"
#include "editor/PresetPackInfoView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Receives every request of the preset browser (the header, which hands them on to the
// editor). Requests that change files answer with their outcome, so the dialog that asked
// can say why it failed and stay open.
class PresetBrowserDelegate
{
public:
    virtual ~PresetBrowserDelegate() = default;

    virtual void folderSelected (PresetObject* folder) = 0;
    virtual void presetChosen (PresetObject* preset) = 0;
    virtual juce::Result saveRequested() = 0;
    virtual juce::Result saveAsRequested (juce::String name, std::vector<juce::String> categories) = 0;
    virtual juce::Result deleteRequested() = 0;
    virtual void categoriesChanged (std::vector<juce::String> selected) = 0;
    virtual void searchTextChanged (juce::String text) = 0;

    // A preset's star was clicked: favourite is the mark it asks for. Fails, saying why,
    // when the favourites weren't stored.
    virtual juce::Result favouritesChanged (PresetObject* preset, bool favourite) = 0;
};

// The overlay in which the user picks a folder and a preset, searches, filters by
// category, marks favourites, saves, saves under a new name and deletes user presets.
//
// It keeps no preset data of its own: its lists show the preset manager's folders and
// presets handed in by the editor, and every request leaves as a call on the delegate,
// after which the editor hands the new lists and the selected preset back in. Message
// thread only. Fields of presets that the manager's worker threads change are read under
// the catalogue's lock (setCatalogue).
class PresetBrowser : public Overlay,
                      public BrowserListBoxModelDelegate,
                      public ConfirmDialogDelegate,
                      public SaveAsDialogDelegate,
                      public CategoriesSelectorDelegate,
                      private juce::ComponentListener
{
public:
    PresetBrowser (std::vector<juce::String> categoryNames, bool showPackInfo);
    ~PresetBrowser() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    // The folder list (ALL, USER, FAVOURITES, the packs) and the visible presets.
    void setFolders (std::vector<PresetObject*> folders);
    void setPresets (std::vector<PresetObject*> presets);

    // Shows the preset as the selected one: selects its row (which reports it chosen when
    // the row changes), enables SAVE and DELETE for a user preset only, rings its
    // categories, shows its folder and prefills the save-as dialog (not for DEFAULT).
    void selectPreset (Preset* preset);

    // The manager whose lock guards the presets' changing fields.
    void setCatalogue (const PresetManager* manager);

    // The save-as dialog, as "SAVE AS..." opens it.
    void showSaveAsDialog();

    void itemClicked (BrowserListBoxModel* model, PresetObject* item, int row) override;
    // Hands the mark on; a failure to store it shows in the confirm dialog's notice.
    void favouriteClicked (PresetObject* item, bool favourite) override;
    juce::Result confirmed (int mode) override;
    juce::Result saveAs (juce::String name, std::vector<juce::String> categories) override;
    void categoriesChanged (std::vector<juce::String> selected) override;

    std::unique_ptr<CategoriesSelector> categoriesSelector;
    PresetBrowserDelegate* delegate = nullptr;
    const bool showPackInfo;
    const std::vector<juce::String> categoryNames;
    std::unique_ptr<PresetPackInfoView> packInfoView;

    // The models outlive the lists that point at them.
    std::unique_ptr<BrowserListBoxModel> folderModel;
    std::unique_ptr<BrowserListBoxModel> presetModel;
    std::unique_ptr<juce::ListBox> folderList;
    std::unique_ptr<juce::ListBox> presetList;

    std::unique_ptr<juce::TextEditor> searchField;

    // Declared before the buttons that use it.
    PresetButtonLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::TextButton> saveButton;
    std::unique_ptr<juce::TextButton> saveAsButton;
    std::unique_ptr<juce::TextButton> deleteButton;
    std::unique_ptr<juce::TextButton> doneButton;

    std::unique_ptr<ConfirmDialog> confirmDialog;
    std::unique_ptr<SaveAsDialog> saveAsDialog;

private:
    void focusList();

    // A dialog that closes hands the keys back to the preset list.
    void componentVisibilityChanged (juce::Component& dialog) override;

    const PresetManager* catalogue = nullptr;

    JUCE_DECLARE_NON_COPYABLE (PresetBrowser)
};
