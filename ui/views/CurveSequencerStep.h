#pragma once

#include "ui/controls/ParameterAccess.h"
#include "ui/controls/SliderContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Told when a step took a new value (on the message thread), so the step before it can
// run its curve to that value.
class CurveSequencerStepDelegate
{
public:
    virtual ~CurveSequencerStepDelegate() = default;
    virtual void stepValueChanged (int stepIndex, float value) = 0;
};

// How a step's curve runs from its value.
namespace StepCurve
{
    enum : int
    {
        hold = 0,       // flat at the value
        linear = 1,     // straight to the next step's value
        rise = 2,       // from the value up to 1
        fall = 3,       // from 1 down to the value
        sCurve = 4,     // an S to the next step's value

        count = 5
    };

    // A curve parameter's value as a curve type: the nearest whole number, -1 for a value
    // that names none.
    int fromValue (float value) noexcept;
}

// The strip under a step that shows its curve type as a small white icon.
class CurveSequencerStepFooter : public juce::Component
{
public:
    CurveSequencerStepFooter();

    void paint (juce::Graphics& g) override;
    void drawCurveIcon (juce::Graphics& g);

    int curveType = StepCurve::hold;
    juce::Colour colour { 0xff00b8f8 };
    bool dimmed = false;
};

// One column of the motion-sequencer editor, bound to a step-value parameter and,
// optionally, a curve-type parameter. It draws the step as a curve from its value towards
// the next step's value, fills the area to a baseline, shows the randomness around the
// value as a bar, a white flash when the step becomes the playing one and a marker for a
// live play position. The grid over the steps handles the mouse and writes their values;
// the container lays out, colours, dims and refreshes them.
//
// Parameter changes may arrive on any thread: they wait in inboxes until the container's
// refresh takes them (takeArrivedValues), on the message thread.
class CurveSequencerStep : public juce::Component
{
public:
    CurveSequencerStep (int index, Parameter* valueParameter, Parameter* curveParameter);
    ~CurveSequencerStep() override;

    // Finds the parameters in the state and starts listening to them.
    void attachToState (juce::AudioProcessorValueTreeState& state);

    // Applies the parameter values that arrived since the last call; true when any did.
    bool takeArrivedValues();

    // Advances a running flash by one editor tick; true when the step must be drawn anew.
    bool advanceFlash();

    // Starts a flash of that many editor ticks (lengths that are not positive count as 1).
    void startFlash (float durationInTicks);

    void setCurveType (int type);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void drawCurve (juce::Graphics& g);
    void drawRandomness (juce::Graphics& g);

    float stepAreaFraction = 0.88f;
    CurveSequencerStepDelegate* delegate = nullptr;
    juce::AudioProcessorValueTreeState* state = nullptr;
    ParameterRange valueRange;
    ParameterRange curveRange;
    juce::RangedAudioParameter* valueAudioParameter = nullptr;
    juce::RangedAudioParameter* curveAudioParameter = nullptr;
    CurveSequencerStepFooter footer;
    float baseline = 0.0f;          // the area under the curve is filled to this level
    float value = 0.5f;             // 0..1
    float randomness = 0.0f;        // 0..1: the bar's length in step heights
    float nextValue = 0.5f;         // where a linear or S curve ends
    float valueMin = 0.0f, valueMax = 1.0f;
    int curveType = StepCurve::hold;
    Parameter* valueParameter = nullptr;
    Parameter* curveParameter = nullptr;
    float playPosition = -1.0f;     // fraction of the step played; negative: no marker
    float playValue = -1.0f;
    bool needsUpdate = false;       // repaint and report the value on the next refresh
    const int index;
    bool dimmed = false;
    juce::Colour colour { 0xff00b8f8 };
    bool flashing = false;
    juce::Rectangle<float> stepArea;
    int flashTick = 0;
    float flashLevel = 0.0f;        // 0..0.8
    float flashDuration = 0.0f;     // in editor ticks

    static constexpr float maxFlashLevel = 0.8f;

private:
    ParameterInbox valueInbox, curveInbox;
};
