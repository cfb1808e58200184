#pragma once

#include "core/TindrelProcessor.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/SampleViewContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The instrument's editor window.
class TindrelEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int baseWidth = 1400;
    static constexpr int baseHeight = 590;

    explicit TindrelEditor (TindrelProcessor& processor);
    ~TindrelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    TindrelProcessor& processor;
    PerformanceView performanceView;
    SampleViewContainer sampleView;
};
