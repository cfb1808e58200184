#pragma once

#include "ui/controls/BandContainers.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>
#include <vector>

// Three compressor bands, "LOW", "MID" and "HIGH", side by side over the whole container.
// Each band takes two linked parameters (lower and upper threshold) or, with exactly
// twelve, four (then the lower and the upper ratio), and two live values of the bound
// display-only parameter (band i its entries 2i and 2i + 1). A band whose parameters or
// values are missing draws what it has.
class MultibandCompressorContainer : public UIContainer
{
public:
    MultibandCompressorContainer (ParameterUI* parameter, std::vector<Parameter*> linkedParameters, std::string name);
    ~MultibandCompressorContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    // The linked parameters band i takes (missing ones null).
    static std::vector<Parameter*> bandParameters (const std::vector<Parameter*>& linked, int band);

    std::vector<std::unique_ptr<MultibandCompressorBandContainer>> bands;
    bool fourParametersPerBand = false;
};
