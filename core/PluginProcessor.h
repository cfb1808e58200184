#pragma once

#include "core/AudioThreadPointer.h"
#include "core/DSPKernel.h"
#include "core/IdleWatch.h"
#include "core/MessageThreadTimer.h"
#include "core/MidiSegments.h"
#include "core/ParameterChangeQueue.h"
#include "presets/FavouritesStore.h"
#include "presets/PresetDownloadQueue.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>

// The generic instrument processor: parameter state, preset manager, DSP kernel and the
// cutting of host blocks into segments at note events.
//
// Threads: parameter changes and keyboard MIDI may arrive on any thread; they are
// queued and applied to the kernel at the start of the next block, so the kernel only
// ever runs on the audio thread (and on the message thread before audio starts).
//
// Changed values ramp over the smoothing length, except the values of a replaced state
// (restored or loaded) and values applied before the first block after prepareToPlay has
// rendered: those take effect at once, so a note that starts with them hears them.
class PluginProcessor : public juce::AudioProcessor,
                        public PresetManagerDelegate,
                        private juce::AudioProcessorValueTreeState::Listener,
                        private IdleWatch::Sleeper
{
public:
    PluginProcessor (const BusesProperties& buses, std::unique_ptr<DSPKernel> kernel,
                     std::unique_ptr<PresetManager> presetManager);
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "VORNIX Tindrel 2"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "None"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    virtual bool hasKeyboard() const { return false; }
    virtual void randomiseParameters();
    virtual void handleMidiSegment (const MidiSegment& segment);
    virtual void renderSegment (juce::AudioBuffer<float>& buffer, int numSamples, int startSample) = 0;
    virtual void stopAllNotes();
    virtual void collectMidiOutput (juce::MidiBuffer&) {}

    // Keyboard MIDI from the message thread (the one producer), handed to the kernel with
    // its time stamp at the start of the next block. False when the message was dropped:
    // the queue keeps room for the release of every note it has started, so a note-off
    // for such a note is never dropped; other messages are refused before that room.
    bool queueKeyboardMidi (const uint8_t* data, int size, int64_t timeStamp) noexcept;
    bool queueKeyboardMidi (const juce::MidiMessage& message) noexcept;

    // Any thread, the audio thread included (where host automation reaches the parameters'
    // listeners): whether this is the message thread, as the processor last saw it there
    // (at construction, and at each tick of its timer). JUCE's own check locks a mutex.
    bool isMessageThread() const noexcept
    {
        return juce::Thread::getCurrentThreadId() == messageThread.load (std::memory_order_relaxed);
    }

    // The plain value of a parameter as the parameter state holds it (0 for UI-only
    // entries); message thread.
    float getParameterValue (int index);
    bool isParameterId (const juce::String& id, int index) const;

    //==============================================================================
    // PresetManagerDelegate
    void replaceState (juce::ValueTree state) override;
    juce::Result saveFavourites (juce::String text) override;
    void loadFavourites() override;
    ParameterList* getParameterList() override { return &kernel->getParameterList(); }
    juce::ValueTree copyState() override;

    // Any thread but the audio thread: what the host saves changed where no parameter shows it
    // (the sample, the preset), so a host that asks "save changes?" only when told must hear of
    // it. It does from the message thread, at the timer's next tick (a sleeping timer is woken
    // by the watch, within IdleWatch::periodMs), once for the changes made until then. A
    // restored state is none: the host restored it.
    void stateChangedOutsideParameters() noexcept override { stateToTellHost.store (true); }

    //==============================================================================
    DSPKernel& getKernel() const noexcept { return *kernel; }
    PresetManager& getPresetManager() const noexcept { return *presetManager; }
    PresetDownloadQueue& getDownloadQueue() noexcept { return downloadQueue; }
    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameterState; }
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    // Message thread: the parameter history, for the editor's undo and redo. A host may
    // restore a state on its own thread, which clears the history; these wait for that.
    // A step lands whole (AudioProcessorValueTreeState::undo): each parameter it changed is
    // set once, to the value it lands on, so the host hears no state on the way there; a
    // value another thread sets meanwhile (a host sending back an earlier report) is taken
    // back, and no value set on any thread while it runs asks for corrections
    // (queueEditorParameterChange). The state it returns to is one the user made.
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();

    // Message thread: records what is pending (as recordPendingChanges), then empties the
    // history. For an edit that changes what every step before it refers to and that no
    // Undo takes back itself (a crop of the sample).
    void startHistoryAfresh();

    // Message thread: hands the host the corrections asked for so far, then writes every
    // changed value into the state and so into the undo step open now. An edit ends with
    // this, so that the corrections it caused belong to its step.
    void recordPendingChanges();

    // Any thread: has the host set a parameter to a plain value the editor computed (a
    // correction of another parameter). The processor's timer (or recordPendingChanges)
    // tells the host inside a change gesture; a later value for the same parameter
    // replaces an earlier one. Ignored while forwardEditorChanges is off (during a state
    // replacement) and while an undo or redo runs, whichever thread asks.
    void queueEditorParameterChange (int index, float plainValue) noexcept;

    // Message thread, as an editor opens: the timer ticks quickly for as long as one is open.
    void wakeTimerForEditor() { timer.wake(); }

    // For tests: whether the message-thread timer sleeps until work wakes it.
    bool isTimerAsleep() const noexcept { return timer.isAsleep(); }

    // What the editor keeps between its openings, message thread: the page shown, the
    // size, and the height its drawing units were made for at the first opening.
    int lastEditorPage = 0;
    bool hasSavedEditorSize = false;
    float savedEditorWidth = -1.0f;
    float savedEditorHeight = -1.0f;
    float savedEditorDesignHeight = -1.0f;

    // Cleared while a state is replaced, which the host may do on its own thread while the
    // editor reads this on the message thread.
    std::atomic<bool> forwardEditorChanges { true };

protected:
    // The message-thread timer and the preset manager's background work run on other threads
    // than construction and destruction, and reach the whole object: the most-derived class
    // starts them as the last step of its constructor and stops them as the first step of its
    // destructor. Stopping waits for work in progress and starts nothing more; calling it
    // again does nothing.
    void startBackgroundWork();
    void stopBackgroundWork();

    // Applies queued parameter changes and keyboard MIDI to the kernel (audio thread).
    void applyQueuedChanges();
    int keyboardMessagesForThisBlock() const noexcept;

    // Time stamp of a message: its sample position plus tenths of milliseconds since
    // construction.
    int64_t timeStampFor (int samplePosition) const noexcept;

    // Audio thread: sets a host parameter from a plain value. JUCE's notification takes
    // locks, so the host hears of it from the message thread at the timer's next tick (a
    // sleeping timer is woken by the watch, within IdleWatch::periodMs).
    void requestHostValue (int index, float plainValue) noexcept { hostValueRequests.push (index, plainValue); }

    // In the most-derived constructor: the parameter acts, as a transport button does, and is
    // no setting. It is no step of the undo history, a state or a preset copied holds it at
    // its default, and a restored state or a loaded preset leaves it as it is, whatever value
    // the file holds (files an earlier build saved hold whatever it had then).
    void treatAsAction (int index);

    // Message thread, as the timer is about to set a value requested (through requestHostValue
    // or queueEditorParameterChange): whether the request still stands. What happened since it
    // was made may have overtaken it.
    virtual bool isHostValueRequestCurrent (int /*index*/, float /*plainValue*/) { return true; }

    std::unique_ptr<DSPKernel> kernel;

private:
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    // On the message thread, every busyInterval ms while an editor is open or requests come
    // in; otherwise the timer sleeps, and the watch wakes it when work waits for it.
    void timerCallback();
    static constexpr int busyInterval = 16;
    // The watch's thread.
    void wakeIfAsleepWithWork() override;
    // Message thread: sets a host parameter from a plain value, notifying the host.
    void setHostParameter (const Parameter& parameter, float plainValue);
    // Message thread: sets the values requested of the host (requestHostValue,
    // queueEditorParameterChange) that still stand; true if it set any.
    bool applyHostValueRequests();
    void updateTransport();
    void takeHistoryStep (bool forward);

    juce::UndoManager undoManager;

    // Raised while an undo or redo runs (under historyLock); read on any thread.
    std::atomic<bool> steppingThroughHistory { false };

    // Held while the history is read or changed outside JUCE's own lock: by the editor's
    // undo and redo, a randomise, a state replacement (which clears the history) and a copy
    // of the state (which flushes pending parameter values into the tree through it).
    juce::CriticalSection historyLock;
    juce::AudioProcessorValueTreeState parameterState;
    std::unique_ptr<PresetManager> presetManager;
    std::unique_ptr<FavouritesStore> favouritesStore;
    PresetDownloadQueue downloadQueue;
    const double creationTime;

    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    std::unordered_map<juce::String, std::vector<int>, StringHash> indicesById;
    std::vector<const Parameter*> actions;   // set in the constructors only
    ParameterChangeQueue parameterChanges;
    ParameterChangeQueue hostValueRequests;
    MidiSegmenter segmenter;
    MessageThreadTimer timer { [this] { timerCallback(); } };
    std::atomic<juce::Thread::ThreadID> messageThread { nullptr };
    std::shared_ptr<IdleWatch> watch;
    std::atomic<bool> stateToTellHost { false };

    // Audio thread: a block has rendered since prepareToPlay (host threads serialise the two).
    bool renderedSincePrepare = false;

    struct KeyboardMessage
    {
        SegmentMessage message;
        int64_t timeStamp = 0;
    };

    static constexpr int keyboardQueueSize = 1024;
    static constexpr int numKeyboardNotes = 128;
    juce::AbstractFifo keyboardFifo { keyboardQueueSize };
    std::array<KeyboardMessage, keyboardQueueSize> keyboardMessages;

    // Producer side only: the notes the queue has started and not yet released.
    std::array<bool, numKeyboardNotes> keyboardNotesOn {};
    int keyboardNotesOnCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
