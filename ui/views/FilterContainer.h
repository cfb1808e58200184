#pragma once

#include "ui/controls/XYControlContainer.h"

#include <atomic>
#include <memory>

// The voice filter's pad: the horizontal position sets the cutoff (in note space, so
// the width spans the cutoff range evenly in octaves), the vertical the resonance. It
// draws, instead of a handle, the magnitude response those two values give, and, darker,
// the response at the cutoff and resonance the voices are using after modulation. A
// read-out in the top left corner prints both values. Releasing leaves the pad where it is.
class FilterView : public XYControlView
{
public:
    FilterView();
    ~FilterView() override;

    // Takes the kernel's live values and a new filter type; redraws when anything changed.
    void refresh() override;

    // The cutoff axis writes through note space; any other axis linearly.
    void positionToParameter (float position, juce::RangedAudioParameter* target, const ParameterRange& range) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The response outline over this view's size, from the bottom left corner to the
    // bottom right one. The frequency and resonance (dB) are limited to what the pad draws.
    juce::Path buildResponsePath (float frequency, float resonance) const;

    void updateValueLabel (float frequency, float resonance);

    // A gain in decibels for the drawing: at most +24 dB, and finite however small the
    // gain (a notch's centre has none).
    static float toDrawnDecibels (double magnitude) noexcept;

    // Filter type drawn: 0 low-pass, 1 high-pass, 2 band-pass, 3 notch. May be stored from
    // any thread (the editor follows the type parameter); the next refresh redraws.
    std::atomic<int> filterType { 0 };
    int stageCount = 1;                 // the magnitude is raised to this power
    float minFrequency = 12.0f;         // Hz at the left edge
    int octaveCount = 11;               // octaves across the width
    float decibelRange = 24.0f;         // the height spans -range .. +range dB

    juce::Label valueLabel;
    juce::Path responsePath;            // of the parameter values
    juce::Path feedbackPath;            // of the kernel's live values
    float lastXFeedback = 0.0f, lastYFeedback = 0.0f;

    static constexpr float drawnSampleRate = 44100.0f;
    static constexpr float maxDrawnFrequency = 21940.299f;   // 44,100 x 100 / 201
    static constexpr float maxResonance = 24.0f;

private:
    // A live value as a plain value of its parameter.
    static float livePlainValue (const Parameter* parameter, float displayValue) noexcept;

    int drawnFilterType = 0;
};

// The filter pad of the cutoff (x) and resonance (y) parameters; the view's filter type is
// set by its owner.
class FilterContainer : public XYControlContainer<FilterView>
{
public:
    FilterContainer (Parameter* cutoff, Parameter* resonance, std::string name);

    // Dimming hides the live curve and fades the response: drawn anew.
    void setDimmed (bool shouldBeDimmed) override;
};
