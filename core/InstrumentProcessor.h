#pragma once

#include "core/InstrumentProcessorDelegate.h"
#include "core/PluginProcessor.h"

#include <array>

// An instrument: host notes and wheels are reported to the on-screen keyboard, and the
// kernel renders into the main output bus.
class InstrumentProcessor : public PluginProcessor
{
public:
    using PluginProcessor::PluginProcessor;

    bool supportsMPE() const override { return true; }
    bool hasKeyboard() const override { return true; }

    void handleMidiSegment (const MidiSegment& segment) override;
    void renderSegment (juce::AudioBuffer<float>& buffer, int numSamples, int startSample) override;

    virtual void auxControllerAChanged (float value, int pair) {}
    virtual void auxControllerBChanged (float value, int pair) {}

    // Set by the editor to its performance strip.
    AudioThreadPointer<InstrumentProcessorDelegate> instrumentDelegate;

protected:
    std::array<float*, 2> outputChannels {};
};
