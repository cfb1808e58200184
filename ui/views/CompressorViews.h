#pragma once

#include "ui/controls/UIContainer.h"
#include "ui/views/ThresholdDrag.h"
#include "ui/views/ViewSupport.h"

#include <array>
#include <string>

// Base of the dynamics transfer windows: input level across, output level up, both from
// -60 dB (left, bottom) to 0 dB (right, top), over a dashed guide diagonal.
class TransferWindow : public UIView
{
public:
    static constexpr float decibelSpan = 60.0f;

    // The fraction of the scale at which a level in decibels lies (not limited).
    static float fractionOf (float dB) noexcept { return (dB + decibelSpan) / decibelSpan; }

    juce::AudioProcessorValueTreeState* state = nullptr;

protected:
    void drawGuide (juce::Graphics& g, juce::Colour colour) const;
    void drawOutline (juce::Graphics& g, juce::Colour colour) const;

    // Clipped to the area under the curve: the level bar, from the left edge to the
    // fraction of the width the level reaches (nothing under 1 %), then the outline again.
    void fillLevel (juce::Graphics& g, const juce::Path& underCurve, float reach, juce::Colour outline) const;
};

// A single-knee compressor curve shaped by five live values of the kernel (threshold,
// slope, knee, level, output offset). A drag moves two parameters along the diagonals:
// towards the top-right raises the first, towards the bottom-right the second.
class CompressorWindow : public TransferWindow
{
public:
    // Takes the display values that changed; true when one did.
    bool takeDisplayValues();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The curve's path (open, lifted by the output offset) for the current values.
    juce::Path transferPath (float w, float h) const;

    enum { thresholdEntry, slopeEntry, kneeEntry, levelEntry, offsetEntry, entryCount };
    std::array<DisplayEntry, entryCount> feedback;
    juce::RangedAudioParameter* risingAxisParameter = nullptr;
    juce::RangedAudioParameter* fallingAxisParameter = nullptr;
    float threshold = 0.0f, slope = 0.0f, knee = 0.0f, level = 0.0f, outputOffset = 0.0f;
    juce::Point<int> dragStart;
    float risingStart = 0.0f, fallingStart = 1.0f;
    bool dragging = false;
};

// The compressor curve of a display-only parameter (its first five display values); the
// two linked parameters move with the drags. Missing values or parameters are left out.
class CompressorViewContainer : public UIContainer
{
public:
    CompressorViewContainer (ParameterUI* parameter, std::string name, Parameter* risingAxis, Parameter* fallingAxis);

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void refresh() override;

    CompressorWindow window;
    Parameter* risingAxisSource = nullptr;
    Parameter* fallingAxisSource = nullptr;
};

// An upper, compressing knee and a lower, expanding knee at two threshold parameters,
// with the live level under the curve; a vertical drag moves both thresholds together.
class DoubleCompressorWindow : public TransferWindow
{
public:
    // Takes changed values (thresholds, level); true when one changed.
    bool takeValues();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // The curve's path (open) for the values of the last refresh.
    juce::Path transferPath (float w, float h) const;

    juce::RangedAudioParameter* upperThresholdParameter = nullptr;
    juce::RangedAudioParameter* lowerThresholdParameter = nullptr;
    DisplayEntry levelFeedback;
    float upperSlope = 0.5f, lowerSlope = 2.0f;
    float lastUpperThreshold = 0.0f, lastUpperSlope = 0.5f, lastLowerThreshold = 0.0f, lastLowerSlope = 2.0f;
    bool changed = false;
    const bool* showLevel = nullptr;
    float lastKnee = 4.0f, knee = 4.0f;
    bool lastLowerEnabled = true, lowerEnabled = true;
    float lastLevel = 0.0f;
    ThresholdDrag drag;
};

// The double compressor of a display-only parameter (display value 0: the level) and two
// threshold parameters, upper first. A right click asks for both thresholds' value editor.
class DoubleCompressorViewContainer : public UIContainer
{
public:
    DoubleCompressorViewContainer (ParameterUI* parameter, std::string name, Parameter* upperThreshold, Parameter* lowerThreshold);

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    DoubleCompressorWindow window;
    bool showLevel = true;
    Parameter* upperThresholdSource = nullptr;
    Parameter* lowerThresholdSource = nullptr;
};
