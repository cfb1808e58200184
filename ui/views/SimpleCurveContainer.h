#pragma once

#include "ui/controls/DisplayValueSource.h"
#include "ui/controls/ParameterAccess.h"
#include "ui/controls/RadioContainer.h"
#include "ui/controls/UIContainer.h"

#include <array>
#include <memory>
#include <string>

// Draws and edits the response curve that bends a controller: one parameter, the amount
// t, maps an input h to curve(h) = h (1 - t) / (1 + t - 2 t |h|). A dot marks where the
// controller sits on the curve; a faint second curve shows a live amount when the kernel
// publishes one. A diagonal drag changes the amount (half the view's diagonal changes it
// by 1; towards the lower right raises it), a double click restores the default.
class SimpleCurveView : public UIView
{
public:
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    void drawCurve (juce::Graphics& g, juce::Rectangle<float> area, float amount, float alpha, bool isMain) const;

    // The curve's outline over an area: input 0..1 (or -1..1 when bipolar) across the width,
    // output over the height, 0 (or -1) at the bottom.
    juce::Path createCurvePath (juce::Rectangle<float> area, float amount) const;

    // Where a feedback value (an output of the curve) is drawn in a view of that size.
    juce::Point<float> dotPosition (float output, float amount, float w, float h) const;

    // The amount a drag from the press to that point sets.
    float amountForDrag (juce::Point<int> position) const;

    // The amount now, in plain units.
    float currentAmount() const;

    // Takes new live values; true when the view must be drawn anew.
    bool takeFeedback();

    juce::AudioProcessorValueTreeState* state = nullptr;
    juce::RangedAudioParameter* audioParameter = nullptr;
    Parameter* curveParameter = nullptr;
    float defaultValue = 0.0f;
    DisplayValueSource curveFeedback;   // the kernel's live amount, if it publishes one
    DisplayValueSource pointFeedback;   // the controller's values
    int pointCount = 1;
    bool needsRepaint = true;
    bool bipolar = false;
    float lastCurveFeedback = 0.0f;
    float curveFeedbackValue = 0.0f;
    std::array<float, 16> lastPoints {};
    juce::Point<int> mouseDownPosition;
    float valueAtMouseDown = 0.0f;
    bool hovered = false;
};

// The curve editor of one controller: the curve parameter, the controller's feedback
// entry (optional) and, optionally, a radio row in the lower right corner for a second
// parameter that switches the drawing between unipolar and bipolar. Parameter changes
// may arrive on any thread; they wait in inboxes until the owner's tick (refresh).
class SimpleCurveContainer : public UIContainer
{
public:
    SimpleCurveContainer (Parameter* curveParameter, std::string name, ParameterUI* feedbackParameter,
                          Parameter* radioParameter);
    ~SimpleCurveContainer() override;

    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setAccentColour (juce::Colour colour) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    SimpleCurveView view;
    std::unique_ptr<RadioContainer> radio;
    ParameterUI* feedbackParameter = nullptr;
    bool ignoreRadioPolarity = false;

private:
    ParameterInbox curveInbox, radioInbox;
};
