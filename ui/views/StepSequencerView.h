#pragma once

#include "ui/controls/BandContainers.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>
#include <vector>

// A row of step columns, one per step parameter (the bound one, then the linked ones),
// side by side in equal widths: each step draws and edits its own value. The first
// `visibleSteps` share the width, the rest stay hidden. The container itself takes no
// clicks; a right click on a step opens that step's value editor.
class StepSequencerContainer : public UIContainer
{
public:
    StepSequencerContainer (Parameter* parameter, std::vector<Parameter*> linkedParameters, std::string name);
    ~StepSequencerContainer() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void refresh() override;

    std::vector<std::unique_ptr<StepSequencerStep>> steps;
    int visibleSteps = 16;
};
