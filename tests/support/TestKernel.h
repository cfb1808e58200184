/*
 * Builds a test processor around a kernel that logs its calls. The pieces are a three-parameter
 * list, a kernel that records each MIDI message, process call and parameter change (passing MIDI
 * and process on to its base), and a preset manager with no folders. The stereo-in, stereo-out
 * processor owns the kernel and the preset manager and runs background work for its lifetime.
 * Tests read the log through recorder().
 */
#pragma once

#include "core/InstrumentProcessor.h"
#include "core/MidiSegments.h"
#include "core/TindrelParameterList.h"
#include "presets/PresetManager.h"

#include <vector>

// A small parameter list: a smoothed frequency, a smoothed level and a stepped switch.
class TestParameterList : public ParameterList
{
public:
    // The list is sized with numSlots, so it must stay last.
    enum { cutoff, level, toggle, numSlots };

    TestParameterList() : ParameterList (numSlots)
    {
        registerParameter (std::make_unique<Parameter> (cutoff, "Cutoff", ParameterTraits (20.0f, 20000.0f, ValueKind::frequency), 1000.0f, 0));
        registerParameter (std::make_unique<Parameter> (level, "Level", ParameterTraits (0.0f, 100.0f, ValueKind::percent, {}, 0.01f), 50.0f, 0));
        registerParameter (std::make_unique<Parameter> (toggle, "Toggle", ParameterTraits (0.0f, 1.0f, ValueKind::toggle, { ParameterFlags::unsmoothed }), 0.0f, 0));
    }

    std::vector<int> getPairedParameterIds() const override { return {}; }
};

// Records what the processor hands to the kernel.
class RecordingKernel : public InstrumentDSPKernel
{
public:
    // Fields a kind does not use stay zero: MIDI fills position and status, process fills position
    // and length, a parameter change fills index and value.
    struct Call
    {
        enum Kind { midi, process, parameterChange } kind;
        int64_t position;      // MIDI sample position, or process start sample
        int length;            // process sample count
        uint8_t status;
        int index;
        float value;
    };

    RecordingKernel()
    {
        setParameterList (std::make_unique<TestParameterList>());
        // Reserving 4096 entries keeps push_back from reallocating until the log grows past that.
        calls.reserve (4096);
    }

    void reset() override {}

    void onParameterChanged (int index, float value) override
    {
        calls.push_back ({ Call::parameterChange, 0, 0, 0, index, value });
    }

    void handleMidiMessage (const uint8_t* data, int64_t time, int64_t position) override
    {
        calls.push_back ({ Call::midi, position, 0, data[0], 0, 0.0f });
        MidiKernel::handleMidiMessage (data, time, position);
    }

    void process (int n, int start, int pass) override
    {
        calls.push_back ({ Call::process, start, n, 0, 0, 0.0f });
        MidiKernel::process (n, start, pass);
    }

    std::vector<Call> calls;
};

class TestPresetManager : public PresetManager
{
public:
    // No folders: no packs, no user presets, no stored favourites.
    TestPresetManager() : PresetManager ("test", "Default", std::make_unique<PresetParser>(), PresetFolders {}) {}
};

class TestProcessor : public InstrumentProcessor
{
public:
    TestProcessor()
        : InstrumentProcessor (BusesProperties()
                                   .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput ("Main Output", juce::AudioChannelSet::stereo(), true),
                               std::make_unique<RecordingKernel>(), std::make_unique<TestPresetManager>())
    {
        // Background work starts only after the kernel and preset manager have been handed to the
        // base. The destructor stops it before the base destructor runs.
        startBackgroundWork();
    }

    ~TestProcessor() override { stopBackgroundWork(); }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    // The cast relies on getKernel returning the RecordingKernel passed in the constructor.
    RecordingKernel& recorder() { return static_cast<RecordingKernel&> (getKernel()); }
};
