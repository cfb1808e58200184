#pragma once

#include "ui/controls/UIContainer.h"

#include <string>
#include <vector>

// A titled frame that stands in for a module view until the view exists: it carries the
// control's type code, title, bound parameter (so a right click still opens the value
// editor) and linked parameters, and draws an empty frame where the view will be.
//
// The container builder makes it for every code whose view is still to come; replacing
// one means building the view there instead.
class ModuleViewPlaceholder : public UIContainer
{
public:
    ModuleViewPlaceholder (int typeCode, ParameterBase* parameter, std::vector<ParameterBase*> linkedParameters,
                           std::string name);

    void attachToState (juce::AudioProcessorValueTreeState& s) override { state = &s; }
    void paint (juce::Graphics& g) override;

    const int typeCode;
    const std::vector<ParameterBase*> linkedParameters;
};
