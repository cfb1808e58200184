#pragma once

#include "ui/controls/PrimaryClickWidget.h"
#include "ui/controls/SliderLookAndFeel.h"
#include "ui/controls/UIContainer.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

class DSPKernel;

// A slider that a right click never moves or resets. Each of its gestures (a drag, a
// scroll, a double click, a key) calls `beforeGesture` first, before the listeners hear of
// it (the parameter attachment opens the gesture's undo step there).
class CustomSlider : public PrimaryClickWidget<juce::Slider>
{
public:
    std::function<void()> beforeGesture;

    void startedDragging() override
    {
        if (beforeGesture != nullptr)
            beforeGesture();
    }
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
// slider edits the host parameter through a JUCE attachment (its range, text, undo and
// change gestures); the kernel's live value of the parameter is shown as feedback.
class SliderContainer : public UIContainer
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
