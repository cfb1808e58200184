#pragma once

#include "ui/controls/CommonLookAndFeel.h"

#include <string>
#include <vector>

// The vertical bar slider and the ring knob: the value, its text and, when the kernel
// publishes one, the live modulated value (the feedback) as a darker second mark. A knob
// can show a small named drawing (its face) instead of the text. The geometry is cached
// in paths, rebuilt only when the value, the size or the feedback changes.
class SliderLookAndFeel : public CommonLookAndFeel
{
public:
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // The text shown for the slider's value.
    std::string getValueText (juce::Slider&) const;

    // Drops the cached geometry (after a feedback change).
    void clearPaths();

    juce::String fixedText;             // shown instead of the value text when not empty
    std::vector<std::string> labels;    // option texts: the text is the label at the value
    bool customFace = false;            // the knob draws the face named faceName instead of the text
    bool centredBar = false;            // a horizontal bar grows from the middle, with a thumb
    std::string faceName;
    float cachedValue = 0.0f;
    bool feedbackFlag = false;          // a feedback value is shown
    float feedbackValue = 0.0f;         // normalised 0..1
    juce::Rectangle<int> cachedBounds;
    juce::Path trackPath, facePath, feedbackPath;

    // The face drawing for a name and value in the slider rectangle (empty for an
    // unknown name).
    static juce::Path makeFace (const std::string& name, double value, int x, int y, int width, int height);

private:
    void checkCache (juce::Slider&, int x, int y, int width, int height);
};
