#pragma once

#include "ui/controls/ParameterAccess.h"
#include "ui/controls/PrimaryClickWidget.h"
#include "ui/controls/SliderLookAndFeel.h"
#include "ui/controls/UIContainer.h"

#include <atomic>
#include <string>
#include <vector>

class DSPKernel;

// A slider that a right click never moves or resets.
class CustomSlider : public PrimaryClickWidget<juce::Slider>
{
};

// Minimum, maximum and id of a parameter, for controls of two parameters.
struct ParameterRange
{
    float min = 0.0f;
    float max = 1.0f;
    std::string id;

    static ParameterRange of (const Parameter& parameter) { return { parameter.min, parameter.max, parameter.id }; }
};

// One continuous parameter as a vertical bar slider (the knob is a rotary one). The
// slider takes the host parameter's range, text and default; each of its gestures (a
// drag, a scroll, a double click) is one change gesture for the host and one undo step.
// The parameter's values wait in an inbox, taken by the refresh; those the message thread
// writes itself (the slider's own edits, an undo, a preset) show at once. The kernel's
// live value of the parameter is shown as feedback.
class SliderContainer : public UIContainer,
                        private juce::Slider::Listener
{
public:
    SliderContainer (Parameter* parameter, std::string name, std::vector<std::string> labels);
    ~SliderContainer() override;

    void resized() override;
    void setParameter (ParameterBase* newParameter) override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    // Declared before the slider, which draws through it: it outlives the slider.
    SliderLookAndFeel lookAndFeel;
    std::unique_ptr<CustomSlider> slider;
    bool compactWidth = false;   // narrower by the title height less 6 pixels
    juce::AudioProcessor* processor = nullptr;
    float lastDisplayValue = 0.0f;

protected:
    // The kernel's display value of an entry; null when it publishes none.
    std::atomic<float>* displayValueOf (const ParameterBase* entry) const;

    DSPKernel* kernel = nullptr;
    std::atomic<float>* displayValue = nullptr;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // Takes the parameter's newest value, if one came, onto the slider (without writing it back).
    void showHostValue();

    // Gives the slider the parameter's range, text and default.
    void matchSliderTo (juce::RangedAudioParameter& hostParameter);

    ParameterInbox inbox;
    juce::RangedAudioParameter* hostParameter = nullptr;
    bool showingHostValue = false;
};

// One continuous parameter as a ring knob, optionally with an activity dot fed by a
// display-only parameter.
class KnobContainer : public SliderContainer
{
public:
    KnobContainer (Parameter* parameter, std::string name, std::vector<std::string> labels);

    void paint (juce::Graphics& g) override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void refresh() override;

    ParameterBase* activitySource = nullptr;
    std::atomic<float>* activityValue = nullptr;
    float activityLevel = 0.0f;

private:
    // Takes a new trigger from the source or lets the level decay; true when it changed.
    bool updateActivity();
};

// A knob that draws a named face (filter skirts, waveform morph, ...) instead of its
// text; the face is named by the first label.
class WaveformKnobContainer : public KnobContainer
{
public:
    WaveformKnobContainer (Parameter* parameter, std::string name, std::vector<std::string> labels);
};
