#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Loads a VST3 bundle the way a DAW does (JUCE's VST3 hosting, no editor, no display)
// and drives it offline: describe it, read and set its parameters, render timed MIDI
// into audio, save and restore its state.
//
// Every call belongs on the message thread (the thread that created the
// juce::MessageManager); render() plays the part of the audio thread there.

struct HostSettings
{
    double sampleRate = 44100.0;
    int blockSize = 512;        // the largest block render() hands to the plug-in
};

struct HostedBus
{
    juce::String name;
    juce::AudioChannelSet channels;
};

struct HostedPluginInfo
{
    juce::String name, manufacturer, version, category;
    bool isSynth = false;
    bool acceptsMidi = false;
    bool producesMidi = false;
    std::vector<HostedBus> inputs, outputs;
    juce::StringArray programs;     // the plug-in's VST3 program list
};

// A parameter as the host sees it. VST3 carries only normalised values: JUCE's wrapper
// publishes no plain range, so the range is shown by the plug-in's texts for 0 and 1.
// After the plug-in's own parameters JUCE's wrapper lists its bypass parameter and then
// one non-automatable parameter per MIDI channel and controller: VST3 hosts deliver
// controllers, pitch bend and pressure through those.
struct HostedParameterInfo
{
    int index = 0;
    juce::String id;                // the VST3 parameter id, as a decimal number
    juce::String name, label;
    int numSteps = 0;               // juce::AudioProcessor::getDefaultNumParameterSteps() when continuous
    bool isDiscrete = false;
    bool isAutomatable = false;     // false for JUCE's MIDI-controller stand-ins, which hosts don't offer
    bool isBypass = false;
    float defaultValue = 0.0f;      // normalised
    float value = 0.0f;             // normalised
    juce::String minText, maxText, defaultText, valueText;
};

// What the play head reports; its position advances by each rendered block while playing.
struct HostTransport
{
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;
    bool playing = true;
};

struct RenderResult
{
    juce::AudioBuffer<float> audio;     // the main output bus's channels
    juce::MidiBuffer midiOutput;        // what the plug-in handed back, at render positions
};

class HeadlessHost
{
public:
    // The most events one block hands the plug-in: JUCE's VST3 hosting passes no more (the
    // VST3 checker's limit) and drops the rest without a word.
    static constexpr int maxEventsPerBlock = 2048;

    // Loads the first plug-in in the bundle and prepares it with stereo main buses and
    // every bus enabled. Returns null and sets error when that fails.
    static std::unique_ptr<HeadlessHost> load (const juce::File& bundle, const HostSettings& settings,
                                               juce::String& error);

    // Hosts an instance created elsewhere, as it is, and prepares it.
    HeadlessHost (std::unique_ptr<juce::AudioPluginInstance> instance, const HostSettings& settings);
    ~HeadlessHost();

    // Prepares again, e.g. for another sample rate.
    void prepare (const HostSettings& settings);
    const HostSettings& getSettings() const noexcept { return settings; }

    HostedPluginInfo describe() const;
    std::vector<HostedParameterInfo> getParameters() const;

    // A parameter by its VST3 id or, failing that, by its name.
    juce::AudioProcessorParameter* findParameter (const juce::String& idOrName) const;

    juce::Result setParameterNormalised (const juce::String& idOrName, float value);

    // Sets a value typed as a host's value field takes it: the plug-in reads the text
    // ("-9", "2s", "3500Hz", "1/16", an option's name) and maps it into its range. A value
    // beyond the range, a text the parameter doesn't show that is no finite decimal number
    // with at most a unit ("0x1p3", "1/0", "loud"), a unit the plug-in neither reads nor
    // shows ("3 sec"), or a number the plug-in reads as another value, fails and names the
    // range.
    juce::Result setParameterText (const juce::String& idOrName, const juce::String& text);

    // A plain value typed in as a number (setParameterText).
    juce::Result setParameterPlain (const juce::String& idOrName, float value);

    // The normalised value the plug-in gives a plain value typed in as a number.
    static float plainToNormalised (const juce::AudioProcessorParameter& parameter, float plainValue);

    void setTransport (const HostTransport& transport);
    const HostTransport& getTransport() const noexcept;
    void setPosition (juce::int64 samplePosition);
    juce::int64 getPosition() const noexcept;

    // Renders numSamples samples with silent audio input, offline (the plug-in hears the
    // non-realtime mode of a DAW's bounce). Each event is delivered in the
    // block that holds its sample position, at its offset within that block (at most
    // maxEventsPerBlock reach the plug-in in one block); events at or after numSamples are
    // not delivered. Blocks take the sizes in blockSizes in turn
    // (each limited to 1..blockSize); an empty list means full blocks. Consecutive calls
    // continue the same performance.
    RenderResult render (const juce::MidiBuffer& events, int numSamples, const std::vector<int>& blockSizes = {});

    // One block in place, as an audio callback in real time: buffer holds getNumProcessChannels()
    // channels of at most blockSize samples (the input in, the output out), midi the
    // block's events (the plug-in's MIDI output on return). Advances the play head.
    // Allocates nothing, so an audio thread of the caller's may run it while the message
    // thread sets parameters or shows the editor; never together with render().
    void process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    int getNumProcessChannels() const noexcept { return blockBuffer.getNumChannels(); }

    // The host-side state (JUCE's VST3 state: the component's and the controller's blobs).
    juce::MemoryBlock saveState();

    // Fails, leaving the plug-in as it was, when the blob is no saved state (damaged, cut
    // short, nested too deeply) or the plug-in refuses it.
    juce::Result restoreState (const juce::MemoryBlock& state);

    // Whether a blob is a saved state whole enough for JUCE's VST3 hosting to read safely.
    static juce::Result checkSavedState (const juce::MemoryBlock& state);

    juce::AudioPluginInstance& getInstance() const noexcept { return *instance; }

    // The times the plug-in told the host that what it saves changed beyond its parameters
    // (VST3's IComponentHandler2::setDirty, which JUCE's hosting hands on as
    // nonParameterStateChanged: a host asks "save changes?" only when told) since it was
    // loaded or since the last call. The plug-in tells from its message thread, whichever that
    // is; any thread may ask.
    int takeStateChangeReports() noexcept;

private:
    class PlayHead;
    class StateChangeCounter;

    juce::StringArray readProgramNames() const;
    // One block in the mode set last, advancing the play head.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    // Before the instance: it outlives whatever the instance still reports as it goes.
    std::unique_ptr<StateChangeCounter> stateChanges;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<PlayHead> playHead;
    HostSettings settings;
    juce::AudioBuffer<float> blockBuffer;
    juce::MidiBuffer blockMidi;

    JUCE_DECLARE_NON_COPYABLE (HeadlessHost)
};
