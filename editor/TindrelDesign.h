#pragma once

#include "editor/PluginDesign.h"

#include <memory>
#include <vector>

// The instrument's layout: 127 controls on six pages of twenty sections, fourteen
// dimming rules, six show/hide switches, the header artwork and the preset categories.
class TindrelDesign : public PluginDesign
{
public:
    // Control kinds, as the container builder numbers them.
    enum ControlKind : int
    {
        slider = 0,
        knob = 2,
        onOff = 4,
        pushButton = 7,
        filterPad = 11,
        radio = 13,
        meter = 14,
        dropdown = 16,
        stepEditor = 20,
        envelope = 24,
        curve = 28,
        sampleDisplay = 32
    };

    static constexpr juce::uint32 accentColour = 0xff00b8f8;

    TindrelDesign();
    ~TindrelDesign() override;

    std::vector<ControlRule*> getRules() override;
    std::vector<ControlSwitch*> getSwitches() override;
    std::vector<Page*> createPages() override;
    std::map<int, ControlDescriptor> createControlMap() override;
    juce::XmlElement* getHeaderImage() override { return headerImage.get(); }
    std::vector<juce::String> getPresetCategories() override;
    bool hasPresetPackInfo() override { return true; }

    std::unique_ptr<juce::XmlElement> headerImage;

    // Sections before pages: the pages (their parents) go first.
    std::vector<std::unique_ptr<Section>> sections;
    std::vector<std::unique_ptr<Page>> productPages;

    std::vector<std::unique_ptr<ControlRule>> rules;
    std::vector<std::unique_ptr<ControlSwitch>> switches;

private:
    Section* addSection (std::vector<SectionColumn> columns, std::string title, juce::Colour colour, bool noTitle);
    void addPage (std::vector<PageSectionEntry> entries, std::string title);
    void createSections();
    void createRulesAndSwitches();
};
