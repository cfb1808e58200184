#include "core/SampleRecorder.h"

#include "core/TindrelDSPKernel.h"
#include "presets/SampleBufferAdapter.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    // Chunks of whole pages (the buffers start on a page): a page is never faulted in beside
    // the take writing it.
    constexpr int64_t chunkFrames = 65536;

    // Frames that come again after a pause are seen at most the watch's period late (and the
    // scheduler's delay): by then a take has gained that much time, and a host block handed
    // over whole on top (up to 8,192 frames, the largest period JACK and PipeWire run). The
    // lead faulted in ahead of the take at the thread's last look must hold them with half of
    // it to spare for a late scheduler; a block weighs most at the lowest rate, the period at
    // the highest.
    constexpr bool framesAfterAPauseFitInTheLead (double rate)
    {
        constexpr double largestHostBlock = 8192.0;
        return rate * SampleRecorder::idleWaitMs / 1000.0 + largestHostBlock <= rate * SampleRecorder::leadSeconds / 2.0;
    }

    static_assert (framesAfterAPauseFitInTheLead (44100.0) && framesAfterAPauseFitInTheLead (192000.0));
}

//==============================================================================
SampleRecorder::SampleRecorder (TindrelDSPKernel& k, SampleBufferAdapter& a,
                                AudioThreadPointer<SampleDisplay>& display, std::function<void()> off)
    : juce::Thread ("Sample recorder"), kernel (k), adapter (a), sampleView (display), recordOff (std::move (off))
{
    for (auto& slot : slots)
    {
        for (int c = 0; c < 2; ++c)
        {
            slot.buffers[c] = vec::makeUntouchedBuffer<float> (bufferFrames);
            slot.channels[c] = slot.buffers[c].get();
        }
    }

    // Before the thread starts: the thread asks the watch for quick looks.
    watch = IdleWatch::attach (*this);
    startThread();
}

SampleRecorder::~SampleRecorder()
{
    watch->detach (*this);

    // A test's hold must not keep the last takes from closing.
    preparationHeld.store (false);
    threadHeld.store (false);
    closeHeld.store (false);
    finishPendingWork();
    stopThread (2000);
}

void SampleRecorder::prepare (double sampleRate)
{
    // The host's blocks at another rate would play at another pitch in the same take.
    if (isRecording() && current->sampleRate.load (std::memory_order_relaxed) != kernel.sampleRate)
        endTake (false);

    {
        const std::lock_guard<std::mutex> hold (preparationLock);
        preparedLead = leadFrames (sampleRate);

        for (auto& slot : slots)
            prepareFramesLocked (slot, preparedLead);
    }

    notify();
}

int64_t SampleRecorder::leadFrames (double rate) const noexcept
{
    return (int64_t) std::ceil (rate * leadSeconds);
}

//==============================================================================
void SampleRecorder::beforeSegment()
{
    if (kernel.nonRealtime)
        awaitEndedTakes();
}

void SampleRecorder::appendRecording (const float* const* channels, int numChannels, int numSamples, int startSample)
{
    record (channels, numChannels, numSamples, startSample);

    // Offline there is no deadline: a take that ended here is the sample before anything more
    // renders, so every render of a session is the same.
    if (kernel.nonRealtime)
        awaitEndedTakes();
}

void SampleRecorder::record (const float* const* channels, int numChannels, int numSamples, int startSample)
{
    const bool wanted = kernel.recordEnabled;

    // Off since the request, seen here or heard switched on again since (the off and the on may
    // come in one block, the latest alone): a request still on its way is for a take before any
    // that starts now.
    if (waitingForRecordOff && (! wanted || recordOns.load (std::memory_order_acquire) != recordOnsAtRequest.load (std::memory_order_relaxed)))
    {
        waitingForRecordOff = false;
        recordOffTake.store (0, std::memory_order_release);
    }

    // Ended on another thread: the user's "Record" off, heard there before this segment.
    if (current != nullptr && current->state.load (std::memory_order_acquire) != SlotState::recording)
        takeEndedByAnOff();

    if (endedByAnOff && (! wanted || recordOns.load (std::memory_order_acquire) != onsAtOff))
        endedByAnOff = false;

    if (current == nullptr && wanted && ! waitingForRecordOff && ! endedByAnOff)
        startTake();
    else if (current != nullptr && ! wanted)
        closeTake (SlotState::ended);

    // Without a source channel there is nothing to take.
    if (current == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    auto& slot = *current;

    // Raised before the take is looked at again: a thread that ends it meanwhile leaves its frames
    // to whoever closes it only once this segment is in (or, seen ended here, not in at all).
    slot.appending.store (true, std::memory_order_seq_cst);

    if (! isStillRecording (slot))
    {
        slot.appending.store (false, std::memory_order_release);
        takeEndedByAnOff();
        return;
    }

    const auto position = slot.frames.load (std::memory_order_relaxed);

    if (position + numSamples > slot.preparedFrames.load (std::memory_order_acquire))
    {
        // In real time the take would touch memory not faulted in: it is dropped whole rather
        // than cut short. Offline there is no deadline to miss.
        if (! kernel.nonRealtime)
        {
            slot.appending.store (false, std::memory_order_release);
            endTake (true);
            return;
        }

        prepareFrames (slot, position + numSamples);
    }

    const auto channelCount = slot.channelCount.load (std::memory_order_relaxed);

    for (int c = 0; c < channelCount; ++c)
    {
        auto* destination = slot.channels[c] + position;

        if (c < numChannels && channels[c] != nullptr)
            vec::copy (channels[c] + startSample, destination, numSamples);
        else
            vec::zero (destination, numSamples);
    }

    if (position > 0)
    {
        AudioThreadPointer<SampleDisplay>::Access view (sampleView);

        if (view)
            view->setSampleBuffer (slot.channels, channelCount, position);
    }

    slot.frames.store (position + numSamples, std::memory_order_release);
    slot.appending.store (false, std::memory_order_release);

    if (position + numSamples > maxFrames)
        endTake (false);
}

bool SampleRecorder::isStillRecording (const Slot& slot) noexcept
{
    const bool recording = slot.state.load (std::memory_order_seq_cst) == SlotState::recording;

    if (recording && appendHeld.load())
    {
        appendHeldPartWay.store (true);

        while (appendHeld.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        appendHeldPartWay.store (false);
    }

    return recording;
}

void SampleRecorder::takeEndedByAnOff() noexcept
{
    current = nullptr;
    endedByAnOff = true;
    onsAtOff = recordOnsAtOff.load (std::memory_order_relaxed);
}

void SampleRecorder::startTake()
{
    const auto take = takesStarted.load (std::memory_order_relaxed) + 1;
    takesStarted.store (take, std::memory_order_release);
    auto* slot = findSlotForTake();

    if (slot == nullptr && kernel.nonRealtime)
        slot = awaitSlot();

    // The recorder thread is making one take the sample and a reader is inside the other: there
    // is nowhere to record this one from its first block, so it is dropped whole.
    if (slot == nullptr)
    {
        publishOutcome (take, Outcome::droppedSlotsBusy);
        abandonedTakes.fetch_add (1, std::memory_order_release);
        requestRecordOff (take);
        return;
    }

    slot->take.store (take, std::memory_order_relaxed);
    slot->channelCount.store (std::clamp (kernel.numChannels, 1, 2), std::memory_order_relaxed);
    slot->sampleRate.store (kernel.sampleRate, std::memory_order_relaxed);
    slot->frames.store (0, std::memory_order_relaxed);
    slot->state.store (SlotState::recording, std::memory_order_release);
    current = latest = slot;
}

SampleRecorder::Slot* SampleRecorder::findSlotForTake() noexcept
{
    for (auto& slot : slots)
        if (slot.state.load (std::memory_order_acquire) == SlotState::free)
            return &slot;

    return takeOverEndedSlot();
}

SampleRecorder::Slot* SampleRecorder::takeOverEndedSlot() noexcept
{
    // A take still waiting to be made the sample would be replaced as the sample by this one:
    // the oldest such gives this take its slot, and the newest stays, the sample should this
    // take be dropped.
    Slot* waiting[2] { &slots[0], &slots[1] };

    if (waiting[1]->take.load (std::memory_order_relaxed) < waiting[0]->take.load (std::memory_order_relaxed))
        std::swap (waiting[0], waiting[1]);

    for (auto* slot : waiting)
    {
        const auto state = slot->state.load (std::memory_order_acquire);

        if (! isEnded (state) || ! claimUnread (*slot, state))
            continue;

        // A take dropped is counted as it goes, since the recorder thread never sees it.
        if (state == SlotState::endedDropped)
        {
            publishOutcome (slot->take.load (std::memory_order_relaxed), Outcome::droppedMemoryNotReady);
            abandonedTakes.fetch_add (1, std::memory_order_release);
        }

        return slot;
    }

    return nullptr;
}

bool SampleRecorder::claimUnread (Slot& slot, SlotState from) noexcept
{
    // Claimed, then the readers counted: either a reader entering sees the claim and leaves, or
    // this sees the reader and hands the slot back (see enterAsReader).
    if (! slot.state.compare_exchange_strong (from, SlotState::claimed, std::memory_order_seq_cst))
        return false;

    if (slot.readers.load (std::memory_order_seq_cst) == 0)
        return true;

    slot.state.store (from, std::memory_order_release);
    return false;
}

bool SampleRecorder::closeTake (SlotState end) noexcept
{
    auto expected = SlotState::recording;
    const bool closed = current->state.compare_exchange_strong (expected, end, std::memory_order_seq_cst);
    current = nullptr;
    return closed;
}

void SampleRecorder::endTake (bool dropped)
{
    // A take the user ended on another thread meanwhile asks for nothing.
    const auto take = current->take.load (std::memory_order_relaxed);

    if (closeTake (dropped ? SlotState::endedDropped : SlotState::ended))
        requestRecordOff (take);
}

void SampleRecorder::requestRecordOff (int64_t take)
{
    waitingForRecordOff = true;
    recordOnsAtRequest.store (recordOns.load (std::memory_order_acquire), std::memory_order_relaxed);
    recordOffTake.store (take, std::memory_order_release);
    recordOff();
}

bool SampleRecorder::claimRecordOff() noexcept
{
    // The audio thread starts no take while the request stands, and withdraws it once "Record"
    // was off: a later take means it was off since, and so does "Record" switched on since (the
    // user's, which the request must not undo).
    const auto take = recordOffTake.exchange (0, std::memory_order_acq_rel);
    return take != 0 && take == takesStarted.load (std::memory_order_acquire)
        && recordOns.load (std::memory_order_acquire) == recordOnsAtRequest.load (std::memory_order_relaxed);
}

void SampleRecorder::publishOutcome (int64_t take, Outcome outcome) noexcept
{
    const auto value = take * 4 + (int64_t) outcome;
    auto known = latestOutcome.load (std::memory_order_relaxed);

    while (known < value && ! latestOutcome.compare_exchange_weak (known, value, std::memory_order_acq_rel))
    {
    }
}

int64_t SampleRecorder::getTakeNotice() const noexcept
{
    const auto outcome = latestOutcome.load (std::memory_order_acquire);
    const auto take = outcome / 4;
    return (Outcome) (outcome % 4) != Outcome::kept && take > dismissedNotice.load (std::memory_order_acquire) ? take : 0;
}

SampleRecorder::DropReason SampleRecorder::getTakeNoticeReason() const noexcept
{
    return (Outcome) (latestOutcome.load (std::memory_order_acquire) % 4) == Outcome::droppedSlotsBusy ? DropReason::slotsBusy
                                                                                                          : DropReason::memoryNotReady;
}

void SampleRecorder::dismissTakeNotice (int64_t take) noexcept
{
    if (take > dismissedNotice.load (std::memory_order_relaxed))
        dismissedNotice.store (take, std::memory_order_release);
}

void SampleRecorder::finishPendingWork()
{
    if (current != nullptr)
        closeTake (SlotState::ended);

    notify();

    while (anySlotHeld() && isThreadRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

bool SampleRecorder::anyEndedTakeWaiting() const noexcept
{
    const auto done = latestTakeWithOutcome();

    for (const auto& slot : slots)
    {
        const auto state = slot.state.load (std::memory_order_acquire);

        if ((isEnded (state) || state == SlotState::closing)
            && slot.take.load (std::memory_order_relaxed) > done)
            return true;
    }

    return false;
}

bool SampleRecorder::awaitProgress()
{
    // A test's hold would keep the thread from ever coming.
    if (! isThreadRunning() || threadHeld.load())
        return false;

    notify();
    offlineWaits.fetch_add (1);
    progress.wait (busyWaitMs);
    return true;
}

void SampleRecorder::awaitEndedTakes()
{
    while (anyEndedTakeWaiting() && awaitProgress())
    {
    }
}

SampleRecorder::Slot* SampleRecorder::awaitSlot()
{
    Slot* slot = nullptr;

    while (slot == nullptr && awaitProgress())
        slot = findSlotForTake();

    return slot;
}

void SampleRecorder::recordRequested (bool on, bool onMessageThread) noexcept
{
    recordWanted.store (on, std::memory_order_relaxed);

    if (on)
    {
        recordOns.fetch_add (1, std::memory_order_release);
    }
    else
    {
        // The take ends now, whether or not a block comes (a host may have stopped calling
        // process): a segment on its way meanwhile goes in whole or not at all. The audio thread,
        // which finds it ended, starts none until it sees "Record" off itself or on again.
        recordOnsAtOff.store (recordOns.load (std::memory_order_relaxed), std::memory_order_relaxed);

        for (auto& slot : slots)
        {
            auto expected = SlotState::recording;
            slot.state.compare_exchange_strong (expected, SlotState::ended, std::memory_order_seq_cst);
        }
    }

    // Waking is a system call, which the audio thread (where host automation arrives) never makes.
    if (onMessageThread)
        notify();
}

void SampleRecorder::holdPreparation (bool held) noexcept
{
    preparationHeld.store (held);

    if (! held)
        notify();
}

void SampleRecorder::holdClose (bool held) noexcept
{
    closeHeld.store (held);

    if (! held)
        notify();
}

void SampleRecorder::stepClose() noexcept
{
    closeSteps.fetch_add (1);
    notify();
}

void SampleRecorder::holdThread (bool held) noexcept
{
    threadHeld.store (held);

    if (! held)
        notify();
}

bool SampleRecorder::isRecording() const noexcept
{
    return current != nullptr && current->state.load (std::memory_order_acquire) == SlotState::recording;
}

bool SampleRecorder::areBuffersPrepared() const noexcept
{
    return slots[0].preparedFrames.load (std::memory_order_acquire) >= bufferFrames;
}

const SampleRecorder::Slot* SampleRecorder::slotHolding (const float* channel) const noexcept
{
    for (const auto& slot : slots)
        if (channel != nullptr && (channel == slot.channels[0] || channel == slot.channels[1]))
            return &slot;

    return nullptr;
}

SampleRecorder::Slot* SampleRecorder::slotHolding (const float* channel) noexcept
{
    return const_cast<Slot*> (std::as_const (*this).slotHolding (channel));
}

int64_t SampleRecorder::getPreparedFrames (const float* channel) const noexcept
{
    const auto* slot = slotHolding (channel);
    return slot != nullptr ? slot->preparedFrames.load (std::memory_order_acquire) : 0;
}

bool SampleRecorder::isTakeChannel (const float* data) const noexcept
{
    return slotHolding (data) != nullptr;
}

void SampleRecorder::prepareFrames (Slot& slot, int64_t frames)
{
    const std::lock_guard<std::mutex> hold (preparationLock);
    prepareFramesLocked (slot, frames);
}

void SampleRecorder::prepareFramesLocked (Slot& slot, int64_t frames)
{
    // Each chunk is published as it is done: a take may be writing the frames before it. Nothing
    // else touches the chunk meanwhile, so each page is written too.
    for (auto from = slot.preparedFrames.load (std::memory_order_relaxed); from < std::min (frames, bufferFrames); from += chunkFrames)
    {
        const auto n = std::min (chunkFrames, bufferFrames - from);

        for (auto* channel : slot.channels)
            vec::prefaultAndWrite (channel + from, (size_t) n * sizeof (float));

        slot.preparedFrames.store (from + n, std::memory_order_release);
    }
}

bool SampleRecorder::enterAsReader (Slot& slot) noexcept
{
    // Counted first, then the state read: whoever hands the slot on claims it first, then reads
    // the count, so one of the two sees the other.
    slot.readers.fetch_add (1, std::memory_order_seq_cst);
    const auto state = slot.state.load (std::memory_order_seq_cst);

    if (state != SlotState::free && state != SlotState::claimed)
        return true;

    leaveAsReader (slot);
    return false;
}

void SampleRecorder::leaveAsReader (Slot& slot) noexcept
{
    slot.readers.fetch_sub (1, std::memory_order_release);
}

SampleRecorder::TakeReadScope::TakeReadScope (SampleRecorder& recorder, const float* channel)
{
    auto* holding = recorder.slotHolding (channel);

    if (holding != nullptr && enterAsReader (*holding))
    {
        slot = holding;
        readable = slot->frames.load (std::memory_order_acquire);
    }
}

SampleRecorder::TakeReadScope::~TakeReadScope()
{
    if (slot != nullptr)
        leaveAsReader (*slot);
}

//==============================================================================
void SampleRecorder::run()
{
    while (! threadShouldExit())
    {
        noteIfArmed();
        const auto pause = work();
        looksMade.fetch_add (1);
        noteIfArmed();

        if (pause < 0)
        {
            asleep.store (true);

            // The watch may be in its long wait: from now on it looks quickly.
            if (wantsQuickLooks())
                watch->lookSoon();
        }

        if (pause != 0)
            wait (pause);

        asleep.store (false);
    }
}

bool SampleRecorder::hasWork() const noexcept
{
    if (threadHeld.load())
        return false;

    // A take held without new frames leaves nothing to do: its lead is faulted in, its file
    // written as far as it goes.
    for (const auto& slot : slots)
    {
        const auto state = slot.state.load (std::memory_order_acquire);

        if (isEnded (state) || state == SlotState::closing || hasNewFrames (slot))
            return true;
    }

    return firstSlotToPrepare();
}

bool SampleRecorder::hasNewFrames (const Slot& slot) noexcept
{
    return slot.state.load (std::memory_order_acquire) == SlotState::recording
        && (slot.take.load (std::memory_order_relaxed) != slot.seenTake.load (std::memory_order_relaxed)
            || slot.frames.load (std::memory_order_acquire) != slot.seenFrames.load (std::memory_order_relaxed));
}

bool SampleRecorder::firstSlotToPrepare() const noexcept
{
    return (recordWanted.load (std::memory_order_relaxed) || slots[0].state.load (std::memory_order_acquire) != SlotState::free)
        && ! preparationHeld.load() && ! areBuffersPrepared();
}

void SampleRecorder::wakeIfAsleepWithWork()
{
    if (asleep.load() && hasWork())
        notify();
}

bool SampleRecorder::wantsQuickLooks() const noexcept
{
    if (! asleep.load())
        return false;

    if (isArmed())
    {
        noteIfArmed();
        return true;
    }

    // Just disarmed: the host's automation may switch "Record" on again at any block, unseen.
    return IdleWatch::now() - lastArmedMs.load() < (uint32_t) quickLooksAfterArmedMs;
}

bool SampleRecorder::isArmed() const noexcept
{
    return recordWanted.load (std::memory_order_relaxed) || anySlotHeld();
}

void SampleRecorder::noteIfArmed() const noexcept
{
    if (isArmed())
        lastArmedMs.store (IdleWatch::now());
}

int SampleRecorder::work()
{
    if (threadHeld.load())
        return -1;

    // Whether frames came since the last look; the lead is faulted in ahead of them next.
    bool framesCame = false;

    for (auto& slot : slots)
    {
        if (hasNewFrames (slot))
        {
            framesCame = true;
            slot.seenTake.store (slot.take.load (std::memory_order_relaxed), std::memory_order_relaxed);
            slot.seenFrames.store (slot.frames.load (std::memory_order_acquire), std::memory_order_relaxed);
        }
    }

    const bool preparing = prepareAhead();
    bool closed = false, lookAgain = false;

    // The takes in the order they started: each is written to the file as it grows and, once
    // ended, made the sample before the next.
    Slot* held[2] {};
    int count = 0;

    for (auto& slot : slots)
    {
        const auto state = slot.state.load (std::memory_order_acquire);

        if (state != SlotState::free && state != SlotState::claimed)
            held[count++] = &slot;
    }

    if (count == 2 && held[1]->take.load (std::memory_order_relaxed) < held[0]->take.load (std::memory_order_relaxed))
        std::swap (held[0], held[1]);

    for (int i = 0; i < count; ++i)
    {
        auto& slot = *held[i];
        auto state = slot.state.load (std::memory_order_acquire);

        if (state == SlotState::recording)
        {
            writeRecordedFrames (slot);
            break;
        }

        if (isEnded (state))
        {
            // From here no later take may have the slot. A take that had it first is looked at
            // again.
            if (! slot.state.compare_exchange_strong (state, SlotState::closing, std::memory_order_seq_cst))
            {
                lookAgain = true;
                break;
            }

            slot.dropped = state == SlotState::endedDropped;
        }
        else if (state != SlotState::closing)
        {
            lookAgain = true;
            break;
        }

        if (! slot.closed)
        {
            // A segment the audio thread was appending as another thread ended the take is still
            // on its way in.
            if (slot.appending.load (std::memory_order_seq_cst))
            {
                lookAgain = true;
                break;
            }

            finishTake (slot);
            closed = true;
        }

        // A reader still inside keeps the slot until a later look.
        lookAgain = ! tryFreeSlot (slot) || lookAgain;
    }

    if (closed)
        progress.signal();

    if (preparing)
        return 0;

    if (! anySlotHeld())
        return -1;

    if (framesCame || closed || lookAgain)
    {
        backOff = busyWaitMs;
        return busyWaitMs;
    }

    // A take held, and nothing came since the last look (a host that stopped calling process):
    // each such look doubles the wait, and past the watch's quick period the thread sleeps, and
    // the watch's quick looks see frames come again or the take switched off.
    backOff = std::max (backOff, busyWaitMs) * 2;
    return backOff < quickWaitMs ? backOff : -1;
}

bool SampleRecorder::prepareAhead()
{
    if (preparationHeld.load())
        return false;

    // A lead ahead of the take being recorded first: closing the take before it keeps this
    // thread busy for a while (and keeps the lead ahead between its pieces).
    prepareLeads();

    // All of the first slot, a chunk at a time, once "Record" is wanted or a take holds it.
    auto& first = slots[0];

    if (firstSlotToPrepare())
    {
        prepareFrames (first, first.preparedFrames.load (std::memory_order_relaxed) + 1);
        return ! areBuffersPrepared();
    }

    return false;
}

void SampleRecorder::prepareLeads()
{
    if (preparationHeld.load())
        return;

    for (auto& slot : slots)
        if (slot.state.load (std::memory_order_acquire) == SlotState::recording)
            prepareFrames (slot, slot.frames.load (std::memory_order_acquire) + leadFrames (slot.sampleRate.load (std::memory_order_relaxed)));
}

void SampleRecorder::betweenClosePieces()
{
    // A test's hold stands for a piece that takes long: the thread does nothing meanwhile.
    if (closeHeld.load())
    {
        closeHolds.fetch_add (1);
        closeHeldPartWay.store (true);

        while (closeHeld.load() && closeSteps.load() == 0 && ! threadShouldExit())
            wait (busyWaitMs);

        if (closeSteps.load() > 0)
            closeSteps.fetch_sub (1);

        closeHeldPartWay.store (false);
    }

    // Time passes in a close (long on a busy machine): the recorder is armed all the while, and
    // a take armed meanwhile runs on, to be kept ahead of its memory.
    noteIfArmed();
    prepareLeads();
}

bool SampleRecorder::anySlotHeld() const noexcept
{
    return std::any_of (std::begin (slots), std::end (slots),
                        [] (const Slot& slot) { return slot.state.load (std::memory_order_acquire) != SlotState::free; });
}

void SampleRecorder::writeRecordedFrames (Slot& slot)
{
    // Inside the take's frames: no later take is given the slot meanwhile.
    if (! enterAsReader (slot))
        return;

    const auto take = slot.take.load (std::memory_order_relaxed);
    const auto channelCount = slot.channelCount.load (std::memory_order_relaxed);
    const auto upTo = std::min (slot.frames.load (std::memory_order_acquire), maxFrames);

    // A new file for each take.
    if (writerTake != take)
    {
        writer.reset();
        auto stream = recordingFile.create();

        if (stream != nullptr)
        {
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), slot.sampleRate.load (std::memory_order_relaxed),
                                               (unsigned int) channelCount, 16, {}, 0));

            if (writer != nullptr)
                stream.release();
        }

        writerTake = take;
        writtenFrames = 0;
    }

    if (writer != nullptr && upTo > writtenFrames)
    {
        const float* from[2] = { slot.channels[0] + writtenFrames, slot.channels[1] + writtenFrames };
        writer->writeFromFloatArrays (from, channelCount, (int) (upTo - writtenFrames));
    }

    writtenFrames = std::max (writtenFrames, upTo);
    leaveAsReader (slot);
}

void SampleRecorder::finishTake (Slot& slot)
{
    writeRecordedFrames (slot);
    writer.reset();

    // A dropped take leaves the sample as it was, shown again in the take's place; a take
    // without frames keeps it too.
    if (slot.dropped)
    {
        adapter.showSample();
    }
    else
    {
        const auto frames = std::min (slot.frames.load (std::memory_order_acquire), maxFrames);

        // In pieces: a take armed meanwhile runs in the other slot, ahead of which only a lead
        // is faulted in, and a full take takes a while to copy on a busy machine.
        if (frames > 0)
            adapter.loadFrames (slot.channels, slot.channelCount.load (std::memory_order_relaxed), frames,
                                slot.sampleRate.load (std::memory_order_relaxed), [this] { betweenClosePieces(); });
    }

    publishOutcome (slot.take.load (std::memory_order_relaxed), slot.dropped ? Outcome::droppedMemoryNotReady : Outcome::kept);

    if (slot.dropped)
        abandonedTakes.fetch_add (1, std::memory_order_release);

    slot.closed = true;
}

bool SampleRecorder::tryFreeSlot (Slot& slot)
{
    // No reader may still be inside the take once a new one may rewrite the slot.
    if (! claimUnread (slot, SlotState::closing))
        return false;

    // The second slot serves only beside a take being closed: its memory past the lead goes back.
    if (&slot != &slots[0])
    {
        const std::lock_guard<std::mutex> hold (preparationLock);
        const auto keep = std::min (bufferFrames, (preparedLead + chunkFrames - 1) / chunkFrames * chunkFrames);

        if (slot.preparedFrames.load (std::memory_order_relaxed) > keep)
        {
            slot.preparedFrames.store (keep, std::memory_order_release);

            for (auto* channel : slot.channels)
                vec::releasePages (channel + keep, (size_t) (bufferFrames - keep) * sizeof (float));
        }
    }

    slot.closed = false;
    slot.dropped = false;
    slot.seenFrames.store (0, std::memory_order_relaxed);
    slot.state.store (SlotState::free, std::memory_order_release);
    progress.signal();
    return true;
}
