#pragma once

#include "core/AudioThreadPointer.h"
#include "core/IdleWatch.h"
#include "core/ProcessBlock.h"
#include "core/SampleBuffer.h"
#include "core/SampleDisplay.h"
#include "core/TakeFile.h"
#include "core/Vector.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class TindrelDSPKernel;
class SampleBufferAdapter;

// Records the plug-in's input or its own output and makes the take the sample.
//
// The audio thread only copies each segment into a pair of record buffers sized for the whole
// sample (plus one render block) and publishes how far it got. Everything else happens on the
// recorder's own thread ("Sample recorder"): the temporary 16-bit WAV file is written from the
// record buffers as they fill, and when the take ends the sample is made from the complete
// in-memory copy, so a slow disk never leaves gaps in the sample.
//
// Takes. There are two pairs of record buffers, two slots. A take records into a free slot from
// the block in which the audio thread sees "Record" on: the first slot if it is free, else the
// second. The slot stays the take's until the recorder thread has made it the sample (or dropped
// it) and no reader is inside it; only then does the thread free it. So a take armed while the
// thread is still closing the one before (a punch-in right after a long take, or a thread starved
// of the processor) records beside it from its first block, and no reader ever sees a take's
// frames rewritten. The thread closes takes in the order they started, so the sample ends up as
// the latest take kept. A take armed while both slots are still held (the thread starved through
// two takes) has nowhere to go and is dropped whole at once. A take never holds two rates: a
// prepare at another rate ends the take in progress, which becomes the sample as recorded.
//
// Memory. The record buffers take memory only once needed, and the rule for that memory is: a
// take writes only frames of its slot already faulted in (preparedFrames, from the slot's start).
// They are faulted in
//  - for the lead, the first leadSeconds at the prepared rate of both slots, by prepare: a take
//    armed from any thread starts at once;
//  - for the rest, by the recorder thread, a chunk at a time: all of the first slot once it sees
//    "Record" wanted or a take there, and in either slot at least a lead ahead of the take
//    writing it. It goes far faster than a take fills them (a chunk in about a millisecond; a
//    stereo take at 192 kHz fills 1.5 MB a second). The second slot, used only beside a take
//    being closed, is given back down to its lead when its own take is closed;
//  - in an offline render (the host's non-realtime mode, which has no deadline), by the audio
//    thread itself, as far as a block needs.
// A real-time take that catches up with them (the recorder thread starved) is dropped whole.
//
// A take that ends by itself (full, dropped, or at a prepare at another rate) turns "Record" off,
// and none starts again until "Record" has been off. The host hears of it from the message
// thread, later: the request is for that take alone. Once "Record" has been off since (the
// request applied, or the host switched it off itself), a take starts in the first block that
// sees it on, and the request lapses. The audio thread need not see it off for that: the off and
// the user's on again may reach it in one block, the latest value alone (a host that stopped
// calling process meanwhile). So the listener that hears every change of "Record", on any thread,
// counts the times it went on: an on since the request means it was off in between. A dropped
// take leaves the sample as it was; the display tells the user why (getTakeNotice), in whichever
// editor is open then.
//
// Waking. The audio thread only sets atomics: waking a thread is a system call. While frames come
// for a take it holds, the recorder thread looks at them every busyWaitMs; otherwise it sleeps
// until woken. "Record" switched on on the message thread wakes it at once; a take (or "Record")
// switched on on the audio thread is seen by the process's one watch thread (IdleWatch), which
// looks at every recorder every idleWaitMs and wakes those asleep with work. So idle instances
// cost that one thread's few wakes a second however many there are, and a take armed on the audio
// thread is seen at most idleWaitMs late (and the scheduler's delay), which leaves
// leadSeconds - idleWaitMs = 750 ms of the lead for the recorder thread to get ahead of the take.
// A take in the second slot has its whole lead for that: the thread gets ahead of a running take
// first, and closing the take before it (a full one may take well over the lead on a busy
// machine) goes in pieces, between which it faults in a lead ahead of the running take again.
// A recorder asleep while armed ("Record" on, or a take held while no frames come: a host that
// stops calling process while its transport is stopped) asks the watch for quick looks, every
// quickWaitMs: the host may go on at any block, and a take it switches off must free its slot
// at once, for a punch-in right after may need both. A take held while nothing comes thus costs
// the process tens of wake-ups a second however many instances hold one, and none of their
// own: each look that finds nothing new doubles the thread's wait, and past quickWaitMs it sleeps
// until the watch sees frames come again or the take closed. Frames that come again are thus
// seen at most quickWaitMs late (and the scheduler's delay), and the lead the thread faulted in
// ahead of the take at its last look holds them meanwhile. The quick looks go on for
// quickLooksAfterArmedMs after the recorder was last armed: the host's automation may punch in
// again at any block, and only the watch can see that take switched off in time for the next.
class SampleRecorder : private juce::Thread,
                       private IdleWatch::Sleeper
{
public:
    static constexpr int64_t maxFrames = SampleBuffer::capacity;
    static constexpr int64_t bufferFrames = maxFrames + maxBlockSize;

    // The part of each slot prepare faults in: the time the recorder thread has to start faulting
    // in the rest.
    static constexpr double leadSeconds = 1.0;

    // How often the watch looks at idle recorders, and at armed ones asleep (see Waking); how
    // often a recorder thread looks at a take that frames come for.
    static constexpr int idleWaitMs = IdleWatch::periodMs;
    static constexpr int quickWaitMs = IdleWatch::quickPeriodMs;
    static constexpr int busyWaitMs = 5;
    static constexpr int quickLooksAfterArmedMs = 2000;

    // recordOff asks for the "Record" parameter off when a take ends by itself; whoever applies
    // the request, later on the message thread, asks claimRecordOff first.
    SampleRecorder (TindrelDSPKernel& kernel, SampleBufferAdapter& adapter,
                    AudioThreadPointer<SampleDisplay>& display, std::function<void()> recordOff);
    ~SampleRecorder() override;

    // Off the audio thread, while it is stopped, after the kernel took the rate: faults in the
    // lead for the rate, and ends a take recorded at another rate.
    void prepare (double sampleRate);

    // Audio thread, once per segment: starts or stops a take as the kernel's "Record"
    // says, then appends n samples from start of the given channels (at most two are
    // recorded; channels the take has beyond these are silent).
    void appendRecording (const float* const* channels, int numChannels, int numSamples, int startSample);

    // Ends a take in progress and waits until every take became the sample or was dropped
    // (message thread, while the audio thread is stopped).
    void finishPendingWork();

    // Any thread, the audio thread included: "Record" is turning on or off, as its listener hears
    // every change. A flag for the recorder thread, which then prepares the record buffers; on the
    // message thread (which the caller tells: asking JUCE takes a lock) it wakes the recorder
    // thread too. Takes no lock.
    void recordRequested (bool on, bool onMessageThread) noexcept;

    // Message thread, as a request for "Record" off is applied: whether it still stands, the take
    // that asked for it being the latest and "Record" not off since. Takes the request.
    bool claimRecordOff() noexcept;

    // Whether the whole of the first slot is faulted in.
    bool areBuffersPrepared() const noexcept;

    // The frames faulted in of the slot that holds the channel (see the memory rule), or 0.
    int64_t getPreparedFrames (const float* channel) const noexcept;

    // The takes dropped so far (because their memory could not be prepared in time), counted
    // once the sample before each is shown again.
    int getAbandonedTakes() const noexcept { return abandonedTakes.load (std::memory_order_acquire); }

    // The notice about the latest take: its number (takes count from 1) if it was dropped and
    // the user has not dismissed its notice, else 0. Any thread.
    int64_t getTakeNotice() const noexcept;

    // The user has seen the notice about that take (message thread).
    void dismissTakeNotice (int64_t take) noexcept;

    // For tests: holds the recorder thread's faulting in of the record buffers, or all of its
    // work, as a thread starved of the processor would be, or lets it go on.
    void holdPreparation (bool held) noexcept;
    void holdThread (bool held) noexcept;

    // For tests: holds the recorder thread part-way through making a take the sample (after its
    // first piece), as a long close on a busy machine would, still keeping a take recorded
    // meanwhile ahead of its memory; or lets it go on. Whether the thread is held there now.
    void holdClose (bool held) noexcept;
    bool isCloseHeldPartWay() const noexcept { return closeHeldPartWay.load(); }

    // For tests: whether the recorder thread sleeps until woken.
    bool isThreadAsleep() const noexcept { return asleep.load(); }

    // A reader of a take that must not wait (the editor's waveform, which the take is shown
    // on while it grows), given one of the take's channels. While the scope owns the take,
    // its frames below getReadableFrames() stay as they are: the recorder thread frees the
    // take's slot for a new take only once no scope owns it. Not owned, or no take there: 0.
    class TakeReadScope
    {
    public:
        TakeReadScope (SampleRecorder& recorder, const float* channel);

        int64_t getReadableFrames() const noexcept { return readable; }

    private:
        std::unique_lock<std::mutex> lock;
        int64_t readable = 0;
    };

    // Whether the channel data is one of the take buffers (which a display then reads
    // only inside a TakeReadScope).
    bool isTakeChannel (const float* data) const noexcept;

    // Audio thread (or while it is stopped).
    bool isRecording() const noexcept { return current != nullptr; }
    int64_t getRecordedSamples() const noexcept { return latest != nullptr ? latest->frames.load() : 0; }

    // The last take's file, or the one the next take will make if nothing is there by then.
    juce::File getRecordingFile() const { return recordingFile.getFile(); }

    // For tests: the next takes' files go into that folder.
    void setTakeFolder (const juce::File& folder) { recordingFile.setFolder (folder.getFullPathName().toStdString()); }

private:
    enum class SlotState { free, recording, closing };

    struct Slot
    {
        vec::Buffer<float> buffers[2];
        float* channels[2] {};

        std::atomic<int64_t> preparedFrames { 0 };   // of each buffer, from the start
        std::atomic<SlotState> state { SlotState::free };
        std::atomic<int64_t> frames { 0 };           // recorded so far; final once closing
        std::atomic<int64_t> seenFrames { 0 };       // as the recorder thread last looked; 0 while free
        std::atomic<bool> dropped { false };         // set before closing

        // The take's, written by the audio thread while the slot is free.
        int64_t take = 0;
        int channelCount = 2;
        double sampleRate = 44100.0;

        // Held by take readers and by the recorder thread while it frees the slot; never taken
        // on the audio thread.
        mutable std::mutex readMutex;

        // Recorder thread: the take is made the sample (or dropped); the slot waits for readers.
        bool closed = false;
    };

    void startTake();
    void closeTake (bool dropped);
    // Closes the take and turns "Record" off before the next.
    void endTake (bool dropped);
    void requestRecordOff (int64_t take);
    // A take's outcome for the notice; only a later take's replaces an earlier one's.
    void publishOutcome (int64_t take, bool dropped) noexcept;

    // Faults in whole chunks of both of the slot's buffers, in take order, publishing each,
    // until at least `frames` are prepared. Never on a real-time audio thread.
    void prepareFrames (Slot& slot, int64_t frames);
    void prepareFramesLocked (Slot& slot, int64_t frames);
    int64_t leadFrames (double rate) const noexcept;

    void run() override;
    // One look at the shared state; returns how long to sleep before the next, or -1 to sleep
    // until woken.
    int work();
    // Whether the thread has anything to do now.
    bool hasWork() const noexcept;
    // Whether frames came for the slot's take since the recorder thread last looked.
    static bool hasNewFrames (const Slot& slot) noexcept;
    // Whether the first slot is to be faulted in whole and isn't yet.
    bool firstSlotToPrepare() const noexcept;
    // The watch's thread: wakes the recorder thread if it sleeps with work to do, and asks for
    // quick looks while it sleeps armed.
    void wakeIfAsleepWithWork() override;
    bool wantsQuickLooks() const noexcept override;
    // "Record" wanted or a take held: a block may start, end or go on a take at any time.
    bool isArmed() const noexcept;
    // Whether there is more to fault in at once.
    bool prepareAhead();
    // Faults in a lead ahead of each take being recorded.
    void prepareLeads();
    // While a take is made the sample, between two of its pieces.
    void betweenClosePieces();
    // Writes the take's file up to the frame given (starting the file at the take's first call).
    void writeRecordedFrames (Slot& slot, int64_t upTo);
    void finishTake (Slot& slot);
    // Frees the slot for a new take unless a reader is inside it.
    bool tryFreeSlot (Slot& slot);
    bool anySlotHeld() const noexcept;
    // The slot whose buffers hold the channel; null for any other.
    const Slot* slotHolding (const float* channel) const noexcept;

    TindrelDSPKernel& kernel;
    SampleBufferAdapter& adapter;
    AudioThreadPointer<SampleDisplay>& sampleView;
    std::function<void()> recordOff;

    TakeFile recordingFile;

    Slot slots[2];

    // The lock keeps faulting in (and giving back) to one thread at a time.
    std::mutex preparationLock;
    int64_t preparedLead = 0;   // frames of each slot prepare faulted in last, under the lock
    std::atomic<bool> recordWanted { false };
    std::atomic<bool> preparationHeld { false };
    std::atomic<bool> threadHeld { false };
    std::atomic<bool> closeHeld { false }, closeHeldPartWay { false };
    std::atomic<bool> asleep { false };   // until woken
    mutable std::atomic<uint32_t> lastArmedMs { 0 };   // when the recorder or the watch last saw it armed
    std::shared_ptr<IdleWatch> watch;

    // Audio thread state.
    Slot* current = nullptr;   // the slot being recorded
    Slot* latest = nullptr;    // the slot of the latest take
    bool waitingForRecordOff = false;

    // The times "Record" went on, as its listener heard it on any thread.
    std::atomic<uint32_t> recordOns { 0 };

    // Set by the audio thread, read by the message thread: the takes started so far, the take
    // whose request for "Record" off stands (0: none), and recordOns as that take asked.
    std::atomic<int64_t> takesStarted { 0 };
    std::atomic<int64_t> recordOffTake { 0 };
    std::atomic<uint32_t> recordOnsAtRequest { 0 };

    // The latest take's number times two, plus one if it was dropped; and the latest take whose
    // notice the user dismissed.
    std::atomic<int64_t> latestOutcome { 0 };
    std::atomic<int64_t> dismissedNotice { 0 };
    std::atomic<int> abandonedTakes { 0 };

    // Recorder thread state: the take whose file is being written, and the wait after a look
    // that found nothing new.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    int64_t writerTake = 0;
    int64_t writtenFrames = 0;
    int backOff = 0;

    JUCE_DECLARE_NON_COPYABLE (SampleRecorder)
};
