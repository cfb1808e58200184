#pragma once

#include "editor/PresetButtonLookAndFeel.h"
#include "presets/PresetDirectory.h"
#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A pack's download state: "DOWNLOAD QUEUED ... " until the first progress, then
// "DOWNLOADING ... 43%" over a bar filled to the progress; or, once a download installed
// nothing, why, without the bar.
class StatusBar : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;

    // The text shown for a progress.
    static juce::String textFor (float progress);

    float progress = 0.0f;
    juce::String failure;
};

// The folder that owns the selected preset (a pack, USER, or ALL for DEFAULT): its image,
// name, number of presets, description, a button to its web page, and the download state
// while the pack is being fetched.
class PresetPackInfoView : public juce::Component
{
public:
    PresetPackInfoView();
    ~PresetPackInfoView() override;

    // Shows that folder; its preset list is read under the catalogue's lock.
    void setPack (PresetDirectory* folder, const PresetManager* catalogue = nullptr);

    // Each editor tick: the status bar takes the shown folder's download progress and install
    // failure, and is shown exactly while that folder is downloading or its last download
    // installed nothing.
    void followDownload();

    // The web button's click: the shown folder's page, through the editor's link helper.
    bool openWebPage();

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::unique_ptr<juce::ImageComponent> packImage;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::Label> countLabel;
    std::unique_ptr<juce::Label> descriptionLabel;
    // Declared before the button that uses it.
    PresetButtonLookAndFeel buttonLookAndFeel;
    std::unique_ptr<juce::ImageButton> webButton;
    std::unique_ptr<StatusBar> statusBar;

    // The shown folder's web address, as its information file gives it.
    juce::String webLink;
    PresetDirectory* shownFolder = nullptr;

private:
    static bool isDownloading (const PresetDirectory& folder);
    void showDownloadOf (const PresetDirectory& folder);
};
