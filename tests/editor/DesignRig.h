#pragma once

#include "core/ParameterIndex.h"
#include "core/TindrelParameterList.h"
#include "editor/PageSelector.h"
#include "editor/TindrelDesign.h"
#include "ui/controls/UIMetrics.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

// Writes the image as <name>.png into the folder TINDREL_SNAPSHOT_DIR names, when it is set.
inline void writeSnapshotIfAsked (const juce::Image& image, const juce::String& name)
{
    // Snapshots are written only when the variable names a folder; otherwise this does nothing.
    const auto folder = juce::SystemStats::getEnvironmentVariable ("TINDREL_SNAPSHOT_DIR", {});

    if (folder.isEmpty())
        return;

    // Slashes in the name become dashes, so a name such as "page/1" stays one file instead of a
    // subfolder.
    const auto file = juce::File (folder).getChildFile (name.replaceCharacter ('/', '-') + ".png");
    file.getParentDirectory().createDirectory();
    // The old file is deleted first, because a JUCE FileOutputStream writes after any existing
    // contents.
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

inline void writeSnapshotIfAsked (juce::Component& component, const juce::String& name)
{
    // Checks the variable before rendering, so no snapshot is drawn when none is asked for. The
    // width added to the name keeps snapshots of one component at different sizes apart.
    if (juce::SystemStats::getEnvironmentVariable ("TINDREL_SNAPSHOT_DIR", {}).isNotEmpty())
        writeSnapshotIfAsked (component.createComponentSnapshot (component.getLocalBounds()),
                              name + "-" + juce::String (component.getWidth()));
}

// A titled box in the place of a control, showing the kind of control it stands for.
class StandInControl : public UIContainer
{
public:
    StandInControl (std::string title, int kind) : UIContainer (std::move (title)), kind (kind) {}

    void attachToState (juce::AudioProcessorValueTreeState&) override {}

    void paint (juce::Graphics& g) override
    {
        UIContainer::paint (g);

        const auto area = getContentArea().toFloat();
        const auto line = getLineThickness (*this);
        g.setColour (dimmedIf (accentColour, dimmed));
        // Inset by half the line thickness so the stroke stays inside the content area.
        g.drawRoundedRectangle (area.reduced (line * 0.5f), 3.0f * line, line);

        g.setColour (juce::Colours::grey.withAlpha (dimmed ? 0.4f : 0.8f));
        g.setFont (getUIFont (*this).withHeight (0.6f * getUIFont (*this).getHeight()));
        g.drawFittedText (kindName(), area.toNearestInt(), juce::Justification::centred, 1);
    }

    juce::String kindName() const
    {
        switch (kind)
        {
            case TindrelDesign::slider:        return "slider";
            case TindrelDesign::knob:          return "knob";
            case TindrelDesign::onOff:         return "on/off";
            case TindrelDesign::pushButton:    return "button";
            case TindrelDesign::filterPad:     return "filter pad";
            case TindrelDesign::radio:         return "radio";
            case TindrelDesign::meter:         return "meter";
            case TindrelDesign::dropdown:      return "dropdown";
            case TindrelDesign::stepEditor:    return "step editor";
            case TindrelDesign::envelope:      return "envelope";
            case TindrelDesign::curve:         return "curve";
            case TindrelDesign::sampleDisplay: return "sample display";
            // Kinds not listed show their number as text.
            default:                           return juce::String (kind);
        }
    }

    const int kind;
};

// The product design filled with stand-in controls and laid out as the editor lays out its
// pages: header strip, page tabs, the page, the keyboard strip (the header and keyboard
// areas stay empty). Its metrics are those of an editor that opened at 1400 x 590 and is
// shown at `height`. Rules and switches start from the parameters' defaults.
class DesignRig : public juce::Component,
                  public UIMetricsSource,
                  private PageSelectorDelegate
{
public:
    explicit DesignRig (float height = 590.0f)
    {
        // Metrics are computed as for an editor that opened at 590 high. Only the current height
        // follows the rig's height, so sizes scale the way a resized editor's do.
        metrics = UIMetrics::forInitialHeight (590.0f, true, true);
        metrics.currentHeight = height;

        design.initialise();

        for (const auto& [index, descriptor] : design.controlMap)
        {
            if (! descriptor.hasControl())
                continue;

            auto control = std::make_unique<StandInControl> (descriptor.title, descriptor.typeCode);
            control->styleFlags = descriptor.styleFlags;

            // A control with no section is still kept in the map, but it appears on no page.
            if (auto* section = design.findSection (index))
                section->addContainer (index, control.get());

            controls[index] = std::move (control);
        }

        // The product editor shows these controls without a caption.
        for (int index : { ParameterIndex::Peak, ParameterIndex::SamplerMode, ParameterIndex::FilterCutoff,
                           ParameterIndex::FilterType, ParameterIndex::Lfo1Meter, ParameterIndex::Lfo1Waveform,
                           ParameterIndex::Lfo1SyncMode, ParameterIndex::Lfo2Meter, ParameterIndex::Lfo2Waveform,
                           ParameterIndex::Lfo2SyncMode, ParameterIndex::MotionSeqStep01, ParameterIndex::ModWheelCurve,
                           ParameterIndex::SlideCurve, ParameterIndex::PressureCurve })
            controls.at (index)->hideTitle();

        // Sections are finished only after every container is added and titles are hidden, so the
        // finishing step sees the final set.
        for (auto* section : design.getSections())
            section->finish();

        std::vector<std::string> titles;

        for (auto* page : design.pages)
        {
            // Pages start hidden; pageChosen shows one.
            addChildComponent (*page);
            titles.push_back (page->title);
        }

        tabs.delegate = this;
        tabs.setup (titles, 0);
        addAndMakeVisible (tabs);

        // Parameters missing from the list count as 0, so every rule and switch gets a value.
        applyValues ([this] (int index)
        {
            auto* parameter = parameters.getParameter (index);
            return parameter != nullptr ? parameter->defaultValue : 0.0f;
        });

        setOpaque (true);
        // The width keeps the 1400 : 590 shape, so a height of 295 gives 700 x 295. setSize
        // triggers resized, and the first page is then shown.
        setSize ((int) (1400.0f * height / 590.0f), (int) height);
        pageChosen (0);
    }

    ~DesignRig() override
    {
        controls.clear();
    }

    // Every rule and switch takes the parameter values valueOf (index) gives and is applied.
    template <typename ValueOf>
    void applyValues (ValueOf&& valueOf)
    {
        // Every rule and switch is refreshed first and applied afterwards, so the applying step
        // sees all new values together.
        for (auto* rule : design.getRules())
            rule->refreshFrom (valueOf);

        for (auto* controlSwitch : design.getSwitches())
            controlSwitch->refreshFrom (valueOf);

        applyRulesAndSwitches();
    }

    void applyRulesAndSwitches()
    {
        for (auto* rule : design.getRules())
            rule->applyIfDirty ([this] (int index, bool dimmed) { if (auto* c = find (index)) c->setDimmed (dimmed); });

        for (auto* controlSwitch : design.getSwitches())
            controlSwitch->applyIfDirty ([this] (int index, bool visible) { if (auto* c = find (index)) c->setVisible (visible); });

        // Gives each control a tick after the changes, since its own timer does not run in the
        // rig.
        for (auto& [index, control] : controls)
            control->timerTick();
    }

    StandInControl* find (int index) const
    {
        const auto found = controls.find (index);
        return found != controls.end() ? found->second.get() : nullptr;
    }

    // The editor's arrangement (header, tabs, page, keyboard strip) at the current size.
    void resized() override
    {
        // One design unit becomes s pixels: at the design height s is 1. The page fills what is
        // left between the header plus tabs above and the keyboard strip below.
        const auto s = (float) getHeight() / metrics.designHeight;
        const auto header = s * metrics.headerHeight;
        const auto tabHeight = s * metrics.pageSelectorHeight;
        const auto keyboard = s * metrics.keyboardHeight;

        for (auto* page : design.pages)
            page->setBounds (0, (int) (tabHeight + header), getWidth(), (int) ((float) getHeight() - header - tabHeight - keyboard));

        tabs.setBounds (0, (int) header, getWidth(), (int) tabHeight);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1d1d1d)); }

    void pageChosen (int index) override
    {
        // The index is passed through validPageIndex before pages are shown and the matching tab
        // is looked up.
        shownPage = design.validPageIndex (index);

        for (size_t i = 0; i < design.pages.size(); ++i)
            design.pages[i]->setVisible ((int) i == shownPage);

        // The tab is selected without notification, so choosing a page does not call back into
        // pageChosen.
        if (auto* tab = tabs.buttons[(size_t) shownPage].get())
            tab->setToggleState (true, juce::dontSendNotification);
    }

    const UIMetrics& getUIMetrics() const noexcept override { return metrics; }

    UIMetrics metrics;
    TindrelParameterList parameters;
    TindrelDesign design;
    PageSelector tabs;
    std::map<int, std::unique_ptr<StandInControl>> controls;
    int shownPage = 0;
};
