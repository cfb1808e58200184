#pragma once

#include "ui/controls/OnOffContainer.h"
#include "ui/views/TableCurvesView.h"

#include <memory>
#include <string>

// A table waveshaper: the curve between the two rows around the table position over a
// grey quarter grid (2D, the start) or up to five rows stacked (3D), a vertical slider for
// the position (the bound parameter), a horizontal one for the first linked parameter and
// an "Asym"/"Sym" switch for the second.
class TableWaveshaperViewContainer : public CurveTableContainer
{
public:
    TableWaveshaperViewContainer (Parameter* position, Parameter* horizontal, Parameter* symmetry, std::string name);

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    OnOffContainer symmetrySwitch;
    bool* modeStorage = nullptr;     // where an owner keeps the mode, when it attaches one

protected:
    void modeChanged (bool threeD) override;
};
