#pragma once

#include "core/InstrumentProcessorDelegate.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The strip below the pages: on-screen keyboard with pitch and mod wheels.
class PerformanceView : public juce::Component,
                        public InstrumentProcessorDelegate
{
public:
    void noteOn (int note, bool alternate) override;
    void noteOff (int note, bool alternate) override;
    void pitchWheelMoved (float value) override;
    void modWheelMoved (float value) override;
};
