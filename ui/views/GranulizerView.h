#pragma once

#include "ui/controls/UIContainer.h"
#include "ui/views/ShowingAnimation.h"

#include <string>
#include <vector>

// The perspective of the granulizer scene: the eye at the origin looking along +z; at
// z = 1 the view spans -1..1 in x and y. A point at z = 0, or one that gives no number,
// lands at (-1, -1).
juce::Point<float> projectToView (float x, float y, float z, float width, float height) noexcept;

// The scene's floor: a perspective grid of 17 lines into the distance and 7 across.
class GranulizerViewBackground : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
    void resized() override { floorGrid.clear(); }

    juce::Path floorGrid;
};

// One grain: a short streak in depth that fades with distance and swells over its life.
struct GrainRecord
{
    float depth = 0.0f;         // scene z = depth / 10000 + 0.1
    float speed = 0.0f;         // streak length factor, and sharpness input
    float x = 0.0f;             // scene x = x * 0.1
    int32_t colourIndex = 0;    // into the layer's four colours
    float y = 0.0f;             // scene y = (y - 0.5) * 0.2 + 0.01
    float width = 0.0f;         // stroke width factor
    float progress = 0.0f;      // 0 at birth, 1 at its end
    bool towardViewer = false;  // the streak runs towards the viewer, else away
    float sharpness = 0.0f;     // steepness of the fade-in and fade-out
};

// The grains over the floor, redrawn 30 times a second while showing. A grain with a
// colour index outside the four colours is not drawn.
class GrainsComponent : public ShowingAnimation
{
public:
    GrainsComponent();

    void paint (juce::Graphics& g) override;
    void update() override {}

    // The swell of a grain over its life: 0 at birth and end, 2 in between (J + 1).
    static float swell (const GrainRecord& grain) noexcept;

    // A grain's opacity: full at depth 0, none 10 scene units further.
    static float depthAlpha (const GrainRecord& grain) noexcept;

    std::vector<GrainRecord> grains;
    std::vector<juce::Colour> grainColours { juce::Colour (0xffff6759), juce::Colour (0xff54bd61),
                                             juce::Colour (0xffffcc00), juce::Colour (0xff00b8f8) };
};

// A granular engine as a small 3-D scene: the floor grid with the animated grains on top.
class GranulizerViewContainer : public UIContainer
{
public:
    GranulizerViewContainer (ParameterUI* parameter, std::string name);

    void paint (juce::Graphics&) override {}
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& s) override { state = &s; }

    GranulizerViewBackground granulizerBackground;
    GrainsComponent grainsLayer;
};
