#pragma once

#include "ui/controls/UIContainer.h"
#include "ui/views/ViewSupport.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

// One wing of the firefly: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
class FireflyWing : public juce::Component
{
public:
    explicit FireflyWing (int index);

    void paint (juce::Graphics& g) override;

    // The wing's outline in a 1000 x 1000 design box (right wings; left ones are mirrored).
    static juce::Path designOutline (bool upper);

    // The wing's fill: darker the more it is closed.
    juce::Colour getFillColour() const;

    const int wingIndex;
    float wingOpening = 0.0f;
    bool wingActive = false;
};

// An insect with two pairs of wings whose opening follows two live values, and two corner
// labels showing two frequencies as note name, deviation and hertz: all read from the
// four display values of the bound display-only parameter ([0] opening of the upper wings,
// [1] of the lower ones, [2] left frequency, [3] right frequency). Values the parameter
// does not have are left out.
class FireflyViewContainer : public UIContainer
{
public:
    FireflyViewContainer (ParameterUI* parameter, std::string name);
    ~FireflyViewContainer() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void parentHierarchyChanged() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void refresh() override;

    // "A4\n0.00\n440.0Hz": the nearest note, the deviation from it in semitones and the
    // frequency.
    static juce::String frequencyText (float hz);

    // Places the wings for the current openings: open (0) a quarter of the width each,
    // closed (1) almost none.
    void layoutWings();

    bool wingsActive = false;
    std::array<DisplayEntry, 2> frequencyValues;
    juce::Label leftLabel, rightLabel;
    std::array<juce::Label*, 2> frequencyLabels { &leftLabel, &rightLabel };
    juce::Font labelFont;
    std::array<DisplayEntry, 2> openingValues;
    float upperOpening = 0.0f, lowerOpening = 0.0f;
    std::array<float, 2> lastFrequencies {};
    std::vector<std::unique_ptr<FireflyWing>> wings;
    bool lastWingsActive = false;
};
