#pragma once

#include "ui/controls/SliderContainer.h"
#include "ui/controls/UIContainer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// The outline of an envelope, laid over the first four sliders of its editor. It takes no
// clicks, so the sliders under it stay operable.
class ADSRShape : public juce::Component
{
public:
    ADSRShape();

    // The outline's corners in a shape of width w and height h: the start at the bottom
    // left, the attack peak, the decay's end, the sustain's end and the release's end.
    // Attack and decay each take up to a quarter of the width, the sustain plateau always a
    // quarter, the release the fraction `release` of what remains.
    static std::array<juce::Point<float>, 5> outline (float w, float h, float attack, float decay, float sustain,
                                                      float release) noexcept;

    void paint (juce::Graphics& g) override;

    // Positions 0..1 of the attack, decay, sustain and release sliders along their length.
    float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
};

// One envelope as a row of vertical sliders (attack, decay, sustain, release and any
// further parameter, such as its velocity amount) with the envelope's outline drawn over
// the first four. The sliders edit their parameters themselves; the outline follows their
// thumb positions, so a skewed range draws as the slider shows it.
class ADSRContainer : public UIContainer
{
public:
    // The first parameter is the container's own; every parameter gets a slider, in order.
    ADSRContainer (Parameter* parameter, std::vector<Parameter*> linkedParameters, std::string name);
    ~ADSRContainer() override;

    // A right click asks for the value editor of the column under the mouse, titled with
    // that parameter's id.
    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void refresh() override;

    // Takes the outline from the first four sliders' positions.
    void updateShape();

    std::vector<Parameter*> envelopeParameters;
    std::vector<std::unique_ptr<SliderContainer>> sliders;
    ADSRShape shape;
};
