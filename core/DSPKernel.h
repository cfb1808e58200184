#pragma once

#include "core/NotesState.h"
#include "core/Parameter.h"
#include "core/ParameterBufferList.h"
#include "core/ProcessBlock.h"
#include "core/TransportState.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Root of the kernel the processor drives. Everything here runs on the audio thread
// except construction, the display-value reads and the flags marked atomic; the
// processor serialises parameter changes and keyboard MIDI onto the audio thread.
class DSPKernel
{
public:
    DSPKernel();
    virtual ~DSPKernel();

    DSPKernel (const DSPKernel&) = delete;
    DSPKernel& operator= (const DSPKernel&) = delete;

    virtual void reset() = 0;
    virtual float adjustRandomValue (std::map<int, float> chosen, int index, float value);
    virtual std::string parameterNameForTarget (const std::string& name) { return name; }
    virtual void prepare() {}

    virtual void stopAllNotes() {}
    virtual void process (int numSamples, int startSample, int pass);
    virtual void handleMidiMessage (const uint8_t* data, int64_t timeStamp, int64_t samplePosition) {}
    virtual void onParameterChanged (int index, float value) = 0;
    virtual int getLatencySamples() const { return 0; }
    virtual void setParameter (int index, float value, uint64_t rampSamples);

    // As setParameter, but a smoothed parameter takes the value at once, with no ramp.
    void setParameterAtOnce (int index, float value);

    // Attaches (and takes ownership of) the parameter list; only the first call counts.
    void setParameterList (std::unique_ptr<ParameterList> list);
    ParameterList& getParameterList() const noexcept { return *parameterList; }

    // Plain value (the table index for value-table parameters; hertz for note-space
    // frequency parameters).
    float getCurrentValue (int index) const;

    // (parameter, plain value) pairs for the randomise command, in host order.
    std::vector<std::pair<Parameter*, float>> createRandomParameterValues();

    // Renders every smoothed parameter's ramp for a sub-block into its block; the voices'
    // copies go stale, so modulation never builds up from one sub-block to the next.
    void renderParameterBlocks (ParameterBufferList& buffers, int numSamples);

    // Publishes the first value of each listed block for the editor.
    void updateDisplayValues (ParameterBufferList& buffers, const std::vector<std::pair<uint64_t, bool>>& pairs);

    // The display values of an entry (null when it has none); written on the audio
    // thread, read by the editor.
    std::atomic<float>* getDisplayValues (int index) const noexcept
    {
        return index >= 0 && (size_t) index < displayValues.size() ? displayValues[(size_t) index].get() : nullptr;
    }

    void setDisplayValue (int index, int entry, float value) noexcept
    {
        if (auto* values = getDisplayValues (index))
            if (entry >= 0 && entry < displayValueCounts[(size_t) index])
                values[(size_t) entry].store (value, std::memory_order_relaxed);
    }

    bool getDisplayFlag (int index) const noexcept;

    TransportState transport;
    float** outputChannels = nullptr;
    uint64_t smoothingSamples = 0;
    double sampleRate = 44100.0;
    int numChannels = 2;
    // The host's largest block, set before prepare(); a kernel may size its block memory by it.
    int maximumBlockSize = maxBlockSize;
    float nyquist = 22050.0f;
    float nyquistReciprocal = 1.0f / 22050.0f;

    // The host renders offline (its non-realtime mode), without a deadline; set before each block.
    bool nonRealtime = false;

    std::atomic<bool> editorAttached { true };
    std::atomic<bool> resetRequested { false };
    bool defaultsApplied = false;

protected:
    // The longest sub-block renderParameterBlocks() is given: a settled ramp's block holds its
    // value this far. Whoever changes it calls renderAllRampsAgain().
    int longestSubBlock = maxBlockSize;

    // Every ramp renders its block once more in the next sub-block.
    void renderAllRampsAgain() noexcept { renderedBuffers = nullptr; }

    std::unique_ptr<ParameterList> parameterList;
    bool parameterListAttached = false;

private:
    // A parameter that chooses a modulation destination, with the index of the parameter
    // each destination names (-1 for a voice's own signals and unknown names). Resolved
    // per kernel: the destination lists themselves are shared by every instance.
    struct DestinationChoice
    {
        const Parameter* parameter;
        std::vector<int> targetIndices;
    };

    void resolveDestinations (const Parameter& parameter);
    void updateDisplayFlags (const std::vector<std::pair<uint64_t, bool>>& pairs);

    // A smoothed parameter ramps over rampLength samples (0: a jump).
    void applyParameter (int index, float value, uint64_t rampLength);

    // The ramps that must render in the next sub-block: those whose values changed since they
    // last settled. A settled ramp's block holds its value for every length, so its record
    // stays as it is. Filled on the threads that set parameters (serialised with rendering).
    class ActiveRamps final : public RampedValue::Listener
    {
    public:
        void resize (size_t numRamps);
        void rampChanged (int id) noexcept override;
        void controllerTargetChanged() noexcept override;
        void remove (size_t position) noexcept;

        std::vector<int> ids;   // the first count entries are listed
        size_t count = 0;
        std::vector<char> listed;
        std::atomic<bool> controllerChange { false };
    };

    std::vector<std::unique_ptr<std::atomic<float>[]>> displayValues;
    std::unique_ptr<std::atomic<bool>[]> displayValueFlags;
    std::vector<float> displayedBlockValues;   // per slot: the block value last published (NaN: none)

    // Per slot: whether the parameter's display flag stays set (1) or not (0), or it has no
    // display value.
    static constexpr char noDisplayValue = -1;
    std::vector<char> displayFlagDefaults;
    std::vector<std::pair<uint64_t, RampedValue*>> ramps;   // every smoothed parameter's, by host order
    std::vector<char> choosesDestination;                   // per ramp: its parameter is a destination choice
    ActiveRamps activeRamps;
    const ParameterBufferList* renderedBuffers = nullptr;   // the list the settled ramps' records belong to
    std::vector<DestinationChoice> destinationChoices;
    const void* flaggedPairs = nullptr;                     // the pairs the display flags were set for
    bool displayFlagsDirty = true;                          // a destination choice may have changed

    // The published entries of the pairs last given, with their records in the list last given
    // (capacity for every slot, reserved up front: rebuilding them does not allocate).
    struct DisplayEntry
    {
        const ParameterBuffer* record;
        uint64_t index;
        bool perVoice;
    };

    std::vector<DisplayEntry> displayEntries;
    const void* displayEntriesPairs = nullptr;
    const ParameterBufferList* displayEntriesBuffers = nullptr;

    // A published value can differ from the last only after a ramp rendered, or while a voice
    // copy is read (now or at the last publish): otherwise every entry reads the same block.
    bool rampsRenderedSincePublish = true;
    bool publishedVoiceCopies = true;
    std::vector<int> displayValueCounts;   // per slot
};

// Adds MIDI handling: the held-note state, controllers and per-channel expression.
class MidiKernel : public DSPKernel
{
public:
    static constexpr int numMidiChannels = 16;

    MidiKernel();

    void prepare() override;
    void stopAllNotes() override;
    void process (int numSamples, int startSample, int pass) override;
    void handleMidiMessage (const uint8_t* data, int64_t timeStamp, int64_t samplePosition) override;

    virtual void onNoteOn (int64_t time) {}
    virtual void onNoteOff (int64_t time) {}
    virtual void onReleaseVelocitiesChanged() {}
    virtual void onPitchBendChanged() {}
    virtual void onChannelPitchBendsChanged() {}
    virtual void onSlidesChanged() {}
    virtual void onPressuresChanged() {}
    virtual void onController75Changed() {}
    virtual void onModWheelChanged() {}
    virtual void onController113Changed() {}
    virtual void onController114Changed() {}
    virtual void onNotesChanged() {}
    virtual bool isNoteInputEnabled() const { return true; }

    NotesState notesState;
    float pitchBend = 0.0f;
    float modWheel = 0.0f;
    float controller113 = 0.0f;
    float controller114 = 0.0f;
    bool notesChanged = false;

    float releaseVelocities[numMidiChannels] {};
    float channelPitchBends[numMidiChannels] {};
    float channelPressures[numMidiChannels] {};
    float channelSlides[numMidiChannels] {};
    float channelController75[numMidiChannels] {};

    float modWheelCurve = 0.0f;
    float keyPositionAmount = 0.0f;
    float pressureCurve = 0.0f;
    float slideCurve = 0.0f;
    float noteValueAmount = 0.0f;
    bool slideRelative = false;

    float slideRaw[numMidiChannels] {};
    float slideBase[numMidiChannels] {};

protected:
    // Zeroes n samples from start in the first numChannels output channels.
    void clearOutput (int numSamples, int startSample) noexcept;

    // Runs the note and expression hooks when MIDI changed the held notes.
    void dispatchNoteChanges (int pass);

private:
    void clearHeldNotes();
};

// Marker between the framework and an instrument's kernel.
class InstrumentDSPKernel : public MidiKernel
{
};
