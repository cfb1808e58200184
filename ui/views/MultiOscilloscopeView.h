#pragma once

#include "ui/controls/UIContainer.h"
#include "ui/views/ShowingAnimation.h"

#include <string>
#include <vector>

// Two rows of four phase-shifted sine curves travelling to the right, redrawn 60 times a
// second while showing; a click (any button) pauses and resumes the motion. Decorative:
// it reads no parameter and no kernel value.
class MultiCurvesComponent : public ShowingAnimation
{
public:
    MultiCurvesComponent();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void update() override;

    // Adds running time. The picture repeats after `getPeriodMs`, so the time is kept
    // within one period and never loses precision however long the view runs.
    void advance (float milliseconds);

    // The running time after which the picture repeats (0 when it never moves).
    float getPeriodMs() const noexcept;

    // Time offset in segments for the current running time.
    float getTimeOffset() const noexcept;

    // The phase of curve c of row r at its left end, before the time offset.
    float phaseOffset (int row, int curve) const noexcept;

    // The curve of row r, curve c for the current time.
    juce::Path curvePath (int row, int curve) const;

    // The faint tint behind the curves.
    juce::Colour getBackgroundColour() const;

    float brightnessLevel = 1.0f;
    bool paused = false;
    float segments = 70.0f;
    int rowCount = 2;
    int curveCount = 4;
    float curveSpread = 0.4f;
    float rowSpread = 0.6f;
    float backAmplitude = 1.0f;
    float frontAmplitude = 0.4f;
    bool sameAmplitude = false;
    float extraStrokeWidth = 0.5f;
    float speed = 5.0f;
    std::vector<std::vector<juce::Colour>> curveColours;   // [curve][row]
    float elapsedMs = 0.0f;
    float midY = 0.0f;
    float xStep = 0.0f;
    float phaseStep = 0.0f;
    const float halfTurn = juce::MathConstants<float>::pi;
};

// The oscilloscope's container: the curves fill it, titles and all.
class MultiOscilloscopeContainer : public UIContainer
{
public:
    MultiOscilloscopeContainer (ParameterUI* parameter, std::string name);

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& s) override { state = &s; }
    void refresh() override;

    MultiCurvesComponent curvesComponent;
    bool repaintPending = false;
};
