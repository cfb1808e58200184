#pragma once

#include "engine/BiquadFilter.h"
#include "ui/controls/ContainerBuilder.h"
#include "ui/controls/OnOffContainer.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/SliderContainer.h"
#include "ui/controls/UIContainer.h"
#include "ui/views/ViewSupport.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

// Two filters in series, a low-pass (filter 1) and a high-pass (filter 2), drawn as one
// magnitude response over a logarithmic frequency axis (12 Hz at the left edge, 11
// octaves across, +-24 dB over the height), with a handle per switched-on filter
// (horizontal: cutoff, vertical: resonance), an "LP" and an "HP" switch and a read-out
// of each filter. The live values the kernel publishes are drawn as a second curve.
//
// A filter draws and drags only while its switch is on; a filter whose switch parameter
// is missing stays off, and any other missing parameter is left out.
class DoubleFilterView : public UIView
{
public:
    // The parameters of one filter, in the order frequency, resonance, gain, switch.
    enum Role { frequency, resonance, gain, onOff, roleCount };

    struct Filter
    {
        std::array<Parameter*, roleCount> sources {};
        std::array<std::optional<ParameterRange>, roleCount> ranges;
        std::array<juce::RangedAudioParameter*, roleCount> targets {};
        std::array<DisplayEntry, 3> feedback;       // frequency, resonance, gain
        std::array<float, 3> lastFeedback {};
        juce::Point<float> dragPosition;
        bool enabled = false;
        int type = 0;                               // biquad design type
        juce::Point<int> handle;
        juce::Path handlePath;
        juce::Colour colour;
        std::unique_ptr<OnOffContainer> onOffSwitch;
        juce::Label label;
    };

    DoubleFilterView (const FilterParameterSet& first, const FilterParameterSet& second);
    ~DoubleFilterView() override;

    // Finds the parameters and display values in the state and takes the switches' states.
    void attach (juce::AudioProcessorValueTreeState& state);

    // A plain parameter value that arrived: moves a handle or switches a filter.
    void parameterChanged (const juce::String& id, float value);

    // Takes changed display values; repaints (rebuilding the curves) when anything asked.
    void refresh();

    // Writes a horizontal or vertical position 0..1 into a parameter: frequencies along
    // the notes between the range's ends, anything else linearly.
    void positionToParameter (float position, juce::RangedAudioParameter* target, const ParameterRange& range);

    // Axis mapping of a view w x h pixels.
    static float xOfFrequency (float hz, float w) noexcept;
    static float yOfDecibels (float dB, float h) noexcept;

    // The magnitude response in decibels (limited to +-24) of the switched-on filters at
    // one frequency, for the given (frequency, resonance, gain) of each filter.
    float responseAt (float hz, const std::array<std::array<float, 3>, 2>& values) const;

    // "3500 Hz\n-3.0 dB".
    static juce::String readOut (float hz, float dB);

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::array<Filter, 2> filters;
    juce::AudioProcessorValueTreeState* state = nullptr;

    static constexpr float minFrequency = 12.0f;
    static constexpr float maxFrequency = 21940.298507f;
    static constexpr int octaveCount = 11;
    static constexpr float decibelRange = 24.0f;
    static constexpr double designRate = 44100.0;

    bool needsRepaint = false;
    bool dragging = false;
    bool draggingFilter1 = false;
    bool mouseOver = false;
    bool hoverFilter1 = true;
    juce::Point<int> mousePosition;
    juce::Path responsePath, feedbackPath;

private:
    // Each filter designed (at 44.1 kHz) for its (frequency, resonance, gain), and the
    // response of the switched-on ones.
    std::array<BiquadCoefficients, 2> designFilters (const std::array<std::array<float, 3>, 2>& values) const;
    float responseOf (const std::array<BiquadCoefficients, 2>& designs, float hz) const;

    // The (frequency, resonance, gain) a filter is drawn with: its parameters' values, or
    // with `live`, its display values; both limited to the drawn ranges.
    std::array<float, 3> drawnValues (const Filter& f, bool live) const;

    juce::Path buildResponsePath (const std::array<std::array<float, 3>, 2>& values);
    void updateFilterLabel (Filter& f, float hz, float dB);
    void drawCurves (juce::Graphics& g);
    void dragTo (juce::Point<float> position);
    void updateHandles();
    bool anyFeedback() const noexcept;
};

// The double filter view in its container: bound to filter 1's frequency; a right click
// asks for the value editor of both frequencies, filter 2's first.
class DoubleFilterContainer : public UIContainer
{
public:
    DoubleFilterContainer (const FilterParameterSet& first, const FilterParameterSet& second, std::string name);
    ~DoubleFilterContainer() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    DoubleFilterView view;

private:
    // One inbox per present parameter of each filter (listener calls may come from any
    // thread; refresh hands their values to the view).
    std::array<std::array<ParameterInbox, DoubleFilterView::roleCount>, 2> inboxes;
};
