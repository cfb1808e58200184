#pragma once

#include "core/InstrumentProcessor.h"
#include "core/SampleDisplay.h"
#include "core/SampleRecorder.h"
#include "core/TindrelDSPKernel.h"
#include "presets/TindrelPresetManager.h"

// The instrument's processor, created by the plug-in wrappers.
class TindrelProcessor : public InstrumentProcessor
{
public:
    // The folders are the product's own unless a test gives temporary ones.
    explicit TindrelProcessor (PresetFolders folders = PresetFolders::standard());
    ~TindrelProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;

    // Prepares the recorder too: its lead, and the end of a take recorded at another rate.
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;

    TindrelDSPKernel& getTindrelKernel() const noexcept { return static_cast<TindrelDSPKernel&> (*kernel); }
    TindrelPresetManager& getTindrelPresetManager() const noexcept { return static_cast<TindrelPresetManager&> (getPresetManager()); }

    void renderSegment (juce::AudioBuffer<float>& buffer, int numSamples, int startSample) override;

    SampleRecorder& getRecorder() const noexcept { return *recorder; }

    // Set by the editor to its sample display.
    AudioThreadPointer<SampleDisplay> sampleViewContainer;

protected:
    // A request for "Record" off stands only for the take that asked for it.
    bool isHostValueRequestCurrent (int index, float plainValue) override;

private:
    static BusesProperties makeBuses();
    juce::String recordParameterId() const;

    // Tells the recorder of "Record" turning on or off, on whichever thread it does, so that
    // its thread prepares the record buffers even before the take starts (see SampleRecorder).
    class RecordArming : public juce::AudioProcessorValueTreeState::Listener
    {
    public:
        RecordArming (SampleRecorder& r, const PluginProcessor& p) : recorder (r), processor (p) {}
        void parameterChanged (const juce::String& parameterID, float newValue) override;

    private:
        SampleRecorder& recorder;
        const PluginProcessor& processor;
    };

    std::unique_ptr<SampleRecorder> recorder;
    std::unique_ptr<RecordArming> recordArming;
};
