#pragma once

#include "core/TindrelProcessor.h"
#include "ui/views/PerformanceView.h"
#include "ui/views/SampleViewContainer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The instrument's editor window.
class TindrelEditor : public juce::AudioProcessorEditor,
                      private juce::Timer
{
public:
    static constexpr int baseWidth = 1400;
    static constexpr int baseHeight = 590;

    explicit TindrelEditor (TindrelProcessor& processor);
    ~TindrelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void timerCallback() override;

    TindrelProcessor& processor;
    PerformanceView performanceView;
    std::unique_ptr<UIContainer> sampleControl;
    SampleViewContainer* sampleView = nullptr;
};
