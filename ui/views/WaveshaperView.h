#pragma once

#include "engine/Waveshaper.h"
#include "ui/controls/UIContainer.h"
#include "ui/views/ViewSupport.h"

#include <string>

// A waveshaper's transfer curve (input across, output up, +-displayRange from the
// centre) over a grey grid of the centre and the +-1 lines, with a white marker line
// when it has drag parameters. The curve is the engine's own shaper run over the inputs
// of the view, so it is exactly what the voice does.
//
// A vertical drag moves the first drag parameter (100 per +-1 grid step), a horizontal one
// the second.
class WaveshaperWindow : public UIView
{
public:
    // The curve's output at an input, for the window's shape settings.
    float shapeAt (float input);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::AudioProcessorValueTreeState* state = nullptr;
    bool curveDimmed = false;
    juce::Colour curveColour { defaultAccentColour };
    Parameter* verticalDragSource = nullptr;
    Parameter* horizontalDragSource = nullptr;
    juce::RangedAudioParameter* verticalDragParameter = nullptr;
    juce::RangedAudioParameter* horizontalDragParameter = nullptr;

    int shapeType = 0;              // the engine's shapes 0 to 11; others draw no curve
    float markerValue = 0.0f;       // output value of the marker line
    float drive = 1.0f;
    float foldAmount = 0.0f;        // depth of the sine ripple
    float foldRate = 0.0f;          // its frequency
    float displayRange = 1.6f;

    float centreX = 0.0f, centreY = 0.0f, minusOneX = 0.0f, plusOneX = 0.0f, minusOneY = 0.0f, plusOneY = 0.0f;
    juce::Path gridPath, markerPath, curvePath;
    juce::Point<int> dragStart;
    float verticalStart = 0.0f, horizontalStart = 0.0f;
    bool dragging = false;

    static constexpr int pointsEachSide = 100;

private:
    void updateGeometry();
    void shapeInto (float* values, int count);
    Waveshaper shaper;
};

// The waveshaper view in a container; the window covers the title band too.
class WaveshaperViewContainer : public UIContainer
{
public:
    WaveshaperViewContainer (Parameter* parameter, std::string name, Parameter* verticalDrag = nullptr, Parameter* horizontalDrag = nullptr);

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;

    WaveshaperWindow window;
};
