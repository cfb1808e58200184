#pragma once

#include "core/SampleDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The sample display's container.
class SampleViewContainer : public juce::Component,
                            public SampleDisplay
{
public:
    SampleViewContainer();

    void setSampleBuffer (float* const* channels, int numChannels, int64_t length) override;

    int64_t getShownLength() const noexcept { return shownLength.load(); }

private:
    std::atomic<int64_t> shownLength { 0 };
};
