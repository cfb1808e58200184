#pragma once

#include "core/PluginProcessor.h"
#include "editor/ControlEditorOverlay.h"
#include "editor/PageSelector.h"
#include "editor/PluginDesign.h"
#include "editor/PluginHeader.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/UIContainer.h"
#include "ui/controls/UIMetrics.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

// The editor window built from a layout description: one control per described parameter,
// filed into the sections of the design's pages, page tabs, the control value editor, the
// size limits at a fixed aspect ratio and the drawing units of this editor.
//
// Threads. Everything runs on the message thread except parameterChanged, which the
// parameter state calls on whatever thread set a value (the audio thread under
// automation): it only stores whole values in the rules and switches and marks them
// dirty; the 16 ms timer applies them. The most-derived editor calls startListening as the
// last step of its constructor and stopListening as the first step of its destructor, so
// no listener call ever meets a half-built or half-destroyed editor.
//
// Ownership: the editor owns the design (which owns pages, sections, rules and switches),
// the controls, the page tabs, the value editor and the header bar (which owns the about
// box and the preset browser); it destroys the controls before the design.
//
// Presets: the header and the browser ask the editor (PluginHeaderDelegate); the editor
// asks the preset manager and the processor, then hands the header and browser the new
// lists and the selected preset.
class Editor : public juce::AudioProcessorEditor,
               public juce::AudioProcessorValueTreeState::Listener,
               public UIContainerDelegate,
               public PageSelectorDelegate,
               public PluginHeaderDelegate,
               public UIMetricsSource,
               protected juce::Timer
{
public:
    // The builder is used during construction only.
    Editor (PluginProcessor& processor, std::unique_ptr<PluginDesign> design, std::unique_ptr<ContainerBuilder> builder);
    ~Editor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Any thread: the rules and switches that watch this parameter take its value.
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // A control's right click: the value editor for the entries the parameter state holds.
    void showControlEditor (std::vector<ControlEditorParameterInfo> entries) override;

    // A page tab was clicked: shows that page and remembers it.
    void pageChosen (int index) override;

    const UIMetrics& getUIMetrics() const noexcept override { return metrics; }

    // The header's and the browser's requests.
    void selectFolder (PresetDirectory* folder) override;
    void loadPreset (Preset* preset) override;
    juce::Result savePreset (Preset* preset) override;
    juce::Result savePresetAs (juce::String name, std::vector<juce::String> categories) override;
    juce::Result deletePreset (Preset* preset) override;
    void setCategoryFilter (std::vector<juce::String> categories) override;
    void setSearchText (juce::String text) override;
    juce::Result favouritesChanged (PresetObject* item, bool favourite) override;
    void randomise() override;
    void undo() override;
    void redo() override;
    void browserClosed() override;

    // The index of a host parameter's id, or -1; allocation-free for any thread.
    int indexOf (const juce::String& parameterID) const noexcept;
    bool isParameter (const juce::String& parameterID, int index) const noexcept { return indexOf (parameterID) == index; }

    // Any thread: has the processor hand a plain value of another parameter to the host.
    void setPendingParameterValue (int index, float plainValue) noexcept;

    // The control built for a parameter, or null.
    UIContainer* getContainer (int parameterIndex) const noexcept;
    const std::map<int, std::unique_ptr<UIContainer>>& getContainers() const noexcept { return containers; }

    PluginDesign& getDesign() const noexcept { return *design; }
    PageSelector& getPageSelector() const noexcept { return *pageSelector; }
    ControlEditorOverlay& getControlEditorOverlay() const noexcept { return *controlEditorOverlay; }
    PluginHeader& getHeader() const noexcept { return *header; }
    PresetBrowser& getPresetBrowser() const noexcept { return *header->presetBrowser; }
    int getShownPage() const noexcept { return shownPage; }

    // Where the header bar goes, at the current size.
    juce::Rectangle<int> getHeaderArea() const noexcept { return headerArea; }

    // The size an editor of this design first opens at, on a main display whose user area
    // is that wide (none: the base size).
    static juce::Point<float> getInitialSize (const PluginDesign& design, std::optional<int> userAreaWidth);

    // One tick of the timer (16 ms at the design's 60 frames a second).
    void timerCallback() override;

protected:
    // The most-derived constructor's last step: the editor starts hearing parameter
    // changes, and the rules and switches read every value afresh.
    void startListening();

    // The most-derived destructor's first step (again in each base, where it does nothing
    // more): no listener call runs or starts after it returns.
    void stopListening();

    // Every rule and switch reads its parameters' current values, then all are applied.
    void refreshRulesFromProcessor();
    void applyRules();

    // Hands the header (and through it the browser) the visible presets and shows the
    // selected one; runs when a filter or the preset manager's lists changed.
    virtual void refreshPresetList();

    PluginProcessor& processor;
    PresetManager& presetManager;

private:
    // Takes the design's rules and switches, leaving out (with a message) any that names
    // no parameter of the processor.
    void readRulesAndSwitches();
    void buildControls (ContainerBuilder& builder);
    void buildControl (ContainerBuilder& builder, ParameterBase& entry, std::vector<int>& destinationDropdowns);
    void colourDestinationItems (const std::vector<int>& dropdownIndices);
    void showPage (int index);
    void setInitialSize();
    void readValuesIntoRulesAndSwitches();

    void makeHeader();
    void refreshHeader();

    // After a save: the new lists, and the saved preset (none: nothing) loaded and selected.
    void showSavedPreset (Preset* saved);
    // The preset shown as selected: one whose download is awaited, else the manager's.
    Preset* getShownPreset() const;
    bool needsDownload (const Preset& preset) const;

    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    UIMetrics metrics;

    // The design outlives the controls, which its sections hold.
    std::unique_ptr<PluginDesign> design;
    std::map<int, std::unique_ptr<UIContainer>> containers;

    // The design's rules and switches that name only parameters of the processor (the
    // design owns them), fixed before any listener call can read them.
    std::vector<ControlRule*> rules;
    std::vector<ControlSwitch*> switches;

    std::unordered_map<juce::String, int, StringHash> indexById;
    std::vector<juce::String> listenedIds;

    std::unique_ptr<PageSelector> pageSelector;
    std::unique_ptr<ControlEditorOverlay> controlEditorOverlay;
    std::unique_ptr<PluginHeader> header;

    // A pack preset chosen before its pack was downloaded: loaded once its file is there
    // (pack presets live as long as the preset manager).
    Preset* awaitingDownload = nullptr;

    juce::Rectangle<int> headerArea;
    int shownPage = 0;
    bool listening = false;
    bool constructed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
