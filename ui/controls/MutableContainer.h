#pragma once

#include "ui/controls/OnOffContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/SliderContainer.h"
#include "ui/controls/UIContainer.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// How one row of a mutable container shows its parameter: displayed range, unit and
// conversions for the value editor, and the row it dims while its parameter is 0.
struct MutableRowDisplay
{
    float defaultValue = 0.0f;
    float rangeMin = 0.0f;
    float rangeMax = 1.0f;
    juce::String unit;
    ConversionFunction convertToDisplay = nullptr;
    ConversionFunction convertToValue = nullptr;
    int dimTarget = -1;     // index of a row to dim, or negative
};

struct MutableRowDescription
{
    std::string title;
    MutableRowDisplay display;
};

// Row descriptions by mode name.
using MutableModeTable = std::map<std::string, std::vector<MutableRowDescription>>;

// A container meant to show a different set of child controls for each mode of its
// parameters: three sliders, three knobs and a scale selector over its first three
// parameters, of which an owner picks the rows to show (with a mode table for their texts
// and value editors). Nothing shows until an owner sets rows.
//
// Parameter values arriving from any thread wait in one inbox per parameter; refresh
// (the owner's timer) applies them to the rows.
class MutableContainer : public UIContainer
{
public:
    static constexpr size_t minimumParameterCount = 3;

    // Bound to parameters[0]; needs at least three parameters (missing ones bind nothing).
    MutableContainer (std::vector<Parameter*> parameters, std::string name);
    ~MutableContainer() override;

    struct Row
    {
        UIContainer* component;
        float weight;
    };

    // Shows these children (of `children`) top to bottom, each with its share of the height.
    void setRows (std::vector<Row> newRows);

    // A right click asks for the value editor of the row under the mouse.
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void refresh() override;

    // The row under a height in the container, or -1.
    int rowAt (float y) const;

    const MutableModeTable* modeTable = nullptr;   // not owned
    std::string modeKey { "Volume" };
    std::vector<std::unique_ptr<SliderContainer>> sliders;
    std::vector<std::unique_ptr<KnobContainer>> knobs;
    std::unique_ptr<RadioContainer> scaleRadio;
    std::unique_ptr<OnOffContainer> onOffSwitch;   // never shown
    std::vector<UIContainer*> children;            // the sliders, the knobs, the scale selector
    std::vector<Row> rows;
    std::vector<Parameter*> parameters;
    std::vector<juce::RangedAudioParameter*> hostParameters;

private:
    const std::vector<MutableRowDescription>* currentDescriptions() const;
    void applyValue (size_t index, float value);
    void layoutRows();

    std::vector<std::unique_ptr<ParameterInbox>> inboxes;
};
