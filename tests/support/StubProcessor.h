#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A processor that does nothing: every operation JUCE requires answers with nothing, so a
// test's processor (a parameter state to bind controls to, a recorder of blocks) states
// only what it is about. Base may be juce::AudioProcessor or a class derived from it.
template <class Base = juce::AudioProcessor>
class StubProcessor : public Base
{
public:
    using Base::Base;

    const juce::String getName() const override { return "Stub"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
