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
// the block in which the audio thread sees "Record" on. It ends at the block that sees "Record"
// off, or at once where the user switches it off on another thread (a host may have stopped
// calling process). Once ended, the take waits for the recorder thread, which makes the takes the
// sample in the order they started, so the sample ends up as the latest take kept. A take armed
// while neither slot is free takes over the slot of the oldest take still waiting, which the
// new take would replace as the sample anyway: so however long the thread takes to come round
// (asleep, or starved of the processor), quick punch-ins are all kept, and the sample is the
// latest. A slot is given to a new take only while no reader is inside its frames (the editor's
// waveform, the thread writing the take's file), so no reader ever sees them rewritten. Only a
// take armed while neither slot can be had (the thread making one the sample, a reader in the
// other) is dropped whole at once. A take never holds two rates: a prepare at another rate ends
// the take in progress, which becomes the sample as recorded.
//
// Offline (the host's non-realtime mode, which has no deadline) the audio thread waits for the
// recorder thread wherever a take ended: the take is the sample before the next segment renders,
// so every offline render of a session is the same.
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
// take leaves the sample as it was; the display tells the user why (getTakeNotice and
// getTakeNoticeReason), in whichever editor is open then.
//
// Waking. The audio thread only sets atomics: waking a thread is a system call. While frames come
// for a take it holds, the recorder thread looks at them every busyWaitMs; otherwise it sleeps
// until woken. "Record" switched on or off on the message thread wakes it at once; a take (or
// "Record") switched on or off on the audio thread is seen by the process's one watch thread
// (IdleWatch), which looks at every recorder every idleWaitMs and wakes those asleep with work. So
// idle instances cost that one thread's few wakes a second however many there are, and a take armed
// on the audio thread is seen at most idleWaitMs late (and the scheduler's delay), which leaves
// leadSeconds - idleWaitMs = 750 ms of the lead for the recorder thread to get ahead of the take. A
// take in the second slot has its whole lead for that: the thread gets ahead of a running take
// first, and closing the take before it (a full one may take well over the lead on a busy machine)
// goes in pieces, between which it faults in a lead ahead of the running take again. A recorder
// asleep while armed ("Record" on, or a take held while no frames come: a host that stops calling
// process while its transport is stopped) asks the watch for quick looks, every quickWaitMs: the
// host may go on at any block, and a take it switches off is to become the sample at once. A take
// held while nothing comes thus costs the process tens of wake-ups a second however many instances
// hold one, and none of their own: each look that finds nothing new doubles the thread's wait, and
// past quickWaitMs it sleeps until the watch sees frames come again or the take closed. Frames that
// come again are thus seen at most quickWaitMs late (and the scheduler's delay), and the lead the
// thread faulted in ahead of the take at its last look holds them meanwhile. The quick looks go on
// for quickLooksAfterArmedMs after the recorder was last armed (seen so by the watch, or by its
// thread, which may have followed a take or a long close without sleeping): the host's automation
// may punch in again at any block, unseen by anything but the watch.
class SampleRecorder : private juce::Thread,
                       private IdleWatch::Sleeper
{
    struct Slot;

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

    // Audio thread, before a segment renders: offline, a take that ended since the last segment
    // (switched off on another thread, or at a prepare) is made the sample first.
    void beforeSegment();

    // Ends a take in progress and waits until every take became the sample or was dropped
    // (message thread, while the audio thread is stopped).
    void finishPendingWork();

    // Any thread, the audio thread included: "Record" is turning on or off, as its listener hears
    // every change. On, the recorder thread prepares the record buffers; off ends the take in
    // progress there and then (a host may call process no more). On the message thread (which
    // the caller tells: asking JUCE takes a lock) it wakes the recorder thread too. Takes no lock.
    void recordRequested (bool on, bool onMessageThread) noexcept;

    // Message thread, as a request for "Record" off is applied: whether it still stands, the take
    // that asked for it being the latest and "Record" not off since. Takes the request.
    bool claimRecordOff() noexcept;

    // Whether the whole of the first slot is faulted in.
    bool areBuffersPrepared() const noexcept;

    // The frames faulted in of the slot that holds the channel (see the memory rule), or 0.
    int64_t getPreparedFrames (const float* channel) const noexcept;

    // The takes dropped so far, counted once the sample before each is shown again (or once a
    // later take took its slot).
    int getAbandonedTakes() const noexcept { return abandonedTakes.load (std::memory_order_acquire); }

    // The notice about the latest take: its number (takes count from 1) if it was dropped and
    // the user has not dismissed its notice, else 0. Any thread.
    int64_t getTakeNotice() const noexcept;

    // Why the latest take was dropped: its memory was not ready when it reached it, or no slot
    // could be had as it was armed.
    enum class DropReason { memoryNotReady, slotsBusy };
    DropReason getTakeNoticeReason() const noexcept;

    // The user has seen the notice about that take (message thread).
    void dismissTakeNotice (int64_t take) noexcept;

    // For tests: holds the recorder thread's faulting in of the record buffers, or all of its
    // work, as a thread starved of the processor would be, or lets it go on.
    void holdPreparation (bool held) noexcept;
    void holdThread (bool held) noexcept;

    // For tests: holds the recorder thread part-way through making a take the sample, where a
    // piece of it ends and before the thread does what it does between pieces, as a piece that
    // takes long on a busy machine would; or lets it go on. stepClose lets a held close go on
    // for one piece, to be held again at the next. Whether the thread is held there now, and
    // how often it has been held so far.
    void holdClose (bool held) noexcept;
    void stepClose() noexcept;
    bool isCloseHeldPartWay() const noexcept { return closeHeldPartWay.load(); }
    int64_t getCloseHolds() const noexcept { return closeHolds.load(); }

    // For tests: whether the recorder thread sleeps until woken.
    bool isThreadAsleep() const noexcept { return asleep.load(); }

    // For tests: the looks the recorder thread has made at the shared state so far.
    int64_t getLooksMade() const noexcept { return looksMade.load(); }

    // For tests: holds the audio thread in its next appends where it has just found its take
    // still recording, before the segment goes in, as a thread preempted there would be; or lets
    // it go on. Whether it is held there now.
    void holdAppend (bool held) noexcept { appendHeld.store (held); }
    bool isAppendHeldPartWay() const noexcept { return appendHeldPartWay.load(); }

    // For tests: how often the audio thread has waited offline for the recorder thread.
    int64_t getOfflineWaits() const noexcept { return offlineWaits.load(); }

    // A reader of a take that must not wait (the editor's waveform, which the take is shown
    // on while it grows), given one of the take's channels. While the scope is open, the take's
    // frames below getReadableFrames() stay as they are: no later take is given the slot until
    // every reader has left. No take there: 0. Takes no lock.
    class TakeReadScope
    {
    public:
        TakeReadScope (SampleRecorder& recorder, const float* channel);
        ~TakeReadScope();

        TakeReadScope (const TakeReadScope&) = delete;
        TakeReadScope& operator= (const TakeReadScope&) = delete;

        int64_t getReadableFrames() const noexcept { return readable; }

    private:
        Slot* slot = nullptr;   // entered
        int64_t readable = 0;
    };

    // Whether the channel data is one of the take buffers (which a display then reads
    // only inside a TakeReadScope).
    bool isTakeChannel (const float* data) const noexcept;

    // Any thread: "Record" wanted or a take held (recording, or waiting to be made the sample): a
    // block may start, end or go on a take at any time, the take will replace the sample, and the
    // display may show it in the sample's place.
    bool isArmed() const noexcept;

    // Audio thread (or while it is stopped).
    bool isRecording() const noexcept;
    int64_t getRecordedSamples() const noexcept { return latest != nullptr ? latest->frames.load() : 0; }

    // The last take's file, or the one the next take will make if nothing is there by then.
    juce::File getRecordingFile() const { return recordingFile.getFile(); }

    // For tests: the next takes' files go into that folder.
    void setTakeFolder (const juce::File& folder) { recordingFile.setFolder (folder.getFullPathName().toStdString()); }

private:
    // A slot's life: free -> recording (audio thread) -> ended (audio thread, or the listener on
    // any thread) -> closing (recorder thread: made the sample or dropped) -> free, unless a later
    // take takes an ended one over first (ended -> recording, audio thread). "claimed" stands
    // between two of these while whoever made it checks that no reader is inside the frames.
    enum class SlotState { free, recording, ended, endedDropped, claimed, closing };
    static bool isEnded (SlotState state) noexcept { return state == SlotState::ended || state == SlotState::endedDropped; }

    struct Slot
    {
        vec::Buffer<float> buffers[2];
        float* channels[2] {};

        std::atomic<int64_t> preparedFrames { 0 };   // of each buffer, from the start
        std::atomic<SlotState> state { SlotState::free };
        std::atomic<int64_t> frames { 0 };           // recorded so far; final once ended and no segment on its way

        // The take's, set by the audio thread while it alone holds the slot (free, or claimed
        // by it), published with the state.
        std::atomic<int64_t> take { 0 };
        std::atomic<int> channelCount { 2 };
        std::atomic<double> sampleRate { 44100.0 };

        // Raised while the audio thread appends a segment: a take ended on another thread is
        // final once this is down.
        std::atomic<bool> appending { false };

        // Those inside the take's frames, which no later take may rewrite meanwhile: the
        // editor's readers and the recorder thread writing the take's file.
        std::atomic<int> readers { 0 };

        // Recorder thread (the watch reads them): the take and frames it last looked at.
        std::atomic<int64_t> seenTake { 0 }, seenFrames { 0 };

        // Recorder thread: the take is dropped; it is made the sample (or dropped), and the
        // slot waits for its readers.
        bool dropped = false;
        bool closed = false;
    };

    // How a take ended, for the notice.
    enum class Outcome { kept, droppedMemoryNotReady, droppedSlotsBusy };

    void record (const float* const* channels, int numChannels, int numSamples, int startSample);
    // Audio thread, appending: whether its take is still recording (held here while a test asks).
    bool isStillRecording (const Slot& slot) noexcept;
    // The audio thread found its take ended on another thread.
    void takeEndedByAnOff() noexcept;
    void startTake();
    // A free slot, else one taken over (takeOverEndedSlot); null where neither can be had.
    Slot* findSlotForTake() noexcept;
    Slot* takeOverEndedSlot() noexcept;
    // Ends the audio thread's take with that state unless another thread ended it first; whether
    // this did.
    bool closeTake (SlotState end) noexcept;
    // Closes the take and turns "Record" off before the next.
    void endTake (bool dropped);
    void requestRecordOff (int64_t take);
    // A take's outcome for the notice; only a later take's replaces an earlier one's.
    void publishOutcome (int64_t take, Outcome outcome) noexcept;
    int64_t latestTakeWithOutcome() const noexcept { return latestOutcome.load (std::memory_order_acquire) / 4; }

    // Offline: waits until every take that ended is made the sample (or dropped), or for a slot.
    void awaitEndedTakes();
    bool anyEndedTakeWaiting() const noexcept;
    Slot* awaitSlot();
    // Wakes the recorder thread and waits a while for it to close a take or free a slot; false
    // where it can't come (stopped, or held by a test).
    bool awaitProgress();

    // A reader of the slot's frames enters while a take is there, or not at all (a slot free
    // or being handed on); while any is inside, no later take is given the slot.
    static bool enterAsReader (Slot& slot) noexcept;
    // Claims the slot from that state for whoever hands it on, unless a reader is inside it (the
    // slot then stays as it was); whether it did.
    static bool claimUnread (Slot& slot, SlotState from) noexcept;
    static void leaveAsReader (Slot& slot) noexcept;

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
    // Notes the time if armed (see Waking).
    void noteIfArmed() const noexcept;
    // Whether there is more to fault in at once.
    bool prepareAhead();
    // Faults in a lead ahead of each take being recorded.
    void prepareLeads();
    // While a take is made the sample, between two of its pieces.
    void betweenClosePieces();
    // Writes the take's file as far as it was recorded (starting the file at the take's first call).
    void writeRecordedFrames (Slot& slot);
    void finishTake (Slot& slot);
    // Frees the slot for a new take unless a reader is inside it.
    bool tryFreeSlot (Slot& slot);
    bool anySlotHeld() const noexcept;
    // The slot whose buffers hold the channel; null for any other.
    Slot* slotHolding (const float* channel) noexcept;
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
    std::atomic<int> closeSteps { 0 };
    std::atomic<int64_t> closeHolds { 0 };
    std::atomic<bool> appendHeld { false }, appendHeldPartWay { false };
    std::atomic<int64_t> looksMade { 0 }, offlineWaits { 0 };
    std::atomic<bool> asleep { false };   // until woken
    mutable std::atomic<uint32_t> lastArmedMs { 0 };   // when the recorder or the watch last saw it armed
    std::shared_ptr<IdleWatch> watch;

    // Signalled by the recorder thread whenever a take is closed or a slot freed (offline waits).
    juce::WaitableEvent progress;

    // Audio thread state.
    Slot* current = nullptr;   // the slot being recorded
    Slot* latest = nullptr;    // the slot of the latest take
    bool waitingForRecordOff = false;

    // Audio thread: the take was ended on another thread by "Record" off, which the kernel may
    // not have seen yet (it sees parameters at the start of a block): no take starts until it
    // does, or until "Record" went on again since (onsAtOff).
    bool endedByAnOff = false;
    uint32_t onsAtOff = 0;

    // The times "Record" went on, as its listener heard it on any thread, and their count as it
    // last heard "Record" go off.
    std::atomic<uint32_t> recordOns { 0 };
    std::atomic<uint32_t> recordOnsAtOff { 0 };

    // Set by the audio thread, read by the message thread: the takes started so far, the take
    // whose request for "Record" off stands (0: none), and recordOns as that take asked.
    std::atomic<int64_t> takesStarted { 0 };
    std::atomic<int64_t> recordOffTake { 0 };
    std::atomic<uint32_t> recordOnsAtRequest { 0 };

    // The latest take's number times four, plus its Outcome; and the latest take whose notice
    // the user dismissed.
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
