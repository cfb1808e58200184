#pragma once

#include "ui/controls/ParameterAccess.h"
#include "ui/controls/SliderContainer.h"
#include "ui/controls/UIContainer.h"

#include <memory>
#include <string>
#include <vector>

// Two frequency parameters as a range with two thumbs on one bar, mapped linearly in
// note space. Dragging a thumb moves its parameter; a press between two thumbs that are
// apart moves both.
class DoubleSliderView : public UIView
{
public:
    DoubleSliderView();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Position 0..1 of a frequency in a range, and the frequency at a position.
    static float positionOf (float value, const ParameterRange& range);
    static float valueAt (float position, const ParameterRange& range);

    // Shows the two parameters' values as whole hertz.
    void updateLabels();

    enum DragMode { dragLow = 0, dragHigh = 1, dragBoth = 2, dragNone = 3 };

    ParameterRange lowRange, highRange;
    juce::RangedAudioParameter* lowParameter = nullptr;
    juce::RangedAudioParameter* highParameter = nullptr;
    float lowPosition = 0.0f, highPosition = 0.0f;
    float dragStartPosition = 0.0f, lowAtDragStart = 0.0f, highAtDragStart = 0.0f;
    juce::AudioProcessorValueTreeState* state = nullptr;
    Parameter* lowSource = nullptr;
    Parameter* highSource = nullptr;
    int dragMode = dragNone;
    bool needsRepaint = false;
    std::vector<bool> fadedSegments { false, false, false };
    std::vector<juce::uint32> segmentColours { 0xff54bd61, 0xff00b8f8, 0xffff6759 };
    juce::Label lowLabel, highLabel;

private:
    void applyDrag (float x);
};

class DoubleSliderContainer : public UIContainer
{
public:
    // The values, when there are three, replace the segment colours (whole numbers read as
    // ARGB); a value that is no colour keeps that segment's default.
    DoubleSliderContainer (Parameter* low, Parameter* high, std::string name, std::vector<double> values);
    ~DoubleSliderContainer() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;
    void attachToState (juce::AudioProcessorValueTreeState& state) override;
    void setDimmed (bool shouldBeDimmed) override;
    void refresh() override;

    std::unique_ptr<DoubleSliderView> view;

private:
    ParameterInbox lowInbox, highInbox;
};
