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
    if (current != nullptr && current->sampleRate != kernel.sampleRate)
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
void SampleRecorder::appendRecording (const float* const* channels, int numChannels, int numSamples, int startSample)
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

    if (current == nullptr && wanted && ! waitingForRecordOff)
        startTake();
    else if (current != nullptr && ! wanted)
        closeTake (false);

    // Without a source channel there is nothing to take.
    if (current == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    auto& slot = *current;
    const auto position = slot.frames.load (std::memory_order_relaxed);

    if (position + numSamples > slot.preparedFrames.load (std::memory_order_acquire))
    {
        // In real time the take would touch memory not faulted in: it is dropped whole rather
        // than cut short. Offline there is no deadline to miss.
        if (! kernel.nonRealtime)
        {
            endTake (true);
            return;
        }

        prepareFrames (slot, position + numSamples);
    }

    for (int c = 0; c < slot.channelCount; ++c)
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
            view->setSampleBuffer (slot.channels, slot.channelCount, position);
    }

    slot.frames.store (position + numSamples, std::memory_order_release);

    if (position + numSamples > maxFrames)
        endTake (false);
}

void SampleRecorder::startTake()
{
    const auto take = takesStarted.load (std::memory_order_relaxed) + 1;
    takesStarted.store (take, std::memory_order_release);
    Slot* slot = nullptr;

    for (auto& candidate : slots)
    {
        if (candidate.state.load (std::memory_order_acquire) == SlotState::free)
        {
            slot = &candidate;
            break;
        }
    }

    // Both slots still hold takes the recorder thread has not closed: there is nowhere to record
    // this one from its first block, so it is dropped whole.
    if (slot == nullptr)
    {
        publishOutcome (take, true);
        abandonedTakes.fetch_add (1, std::memory_order_release);
        requestRecordOff (take);
        return;
    }

    slot->take = take;
    slot->channelCount = std::clamp (kernel.numChannels, 1, 2);
    slot->sampleRate = kernel.sampleRate;
    slot->frames.store (0, std::memory_order_relaxed);
    slot->dropped.store (false, std::memory_order_relaxed);
    slot->state.store (SlotState::recording, std::memory_order_release);
    current = latest = slot;
}

void SampleRecorder::closeTake (bool dropped)
{
    current->dropped.store (dropped, std::memory_order_relaxed);
    current->state.store (SlotState::closing, std::memory_order_release);
    current = nullptr;
}

void SampleRecorder::endTake (bool dropped)
{
    const auto take = current->take;
    closeTake (dropped);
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

void SampleRecorder::publishOutcome (int64_t take, bool dropped) noexcept
{
    const auto outcome = take * 2 + (dropped ? 1 : 0);
    auto known = latestOutcome.load (std::memory_order_relaxed);

    while (known < outcome && ! latestOutcome.compare_exchange_weak (known, outcome, std::memory_order_acq_rel))
    {
    }
}

int64_t SampleRecorder::getTakeNotice() const noexcept
{
    const auto outcome = latestOutcome.load (std::memory_order_acquire);
    const auto take = outcome / 2;
    return (outcome & 1) != 0 && take > dismissedNotice.load (std::memory_order_acquire) ? take : 0;
}

void SampleRecorder::dismissTakeNotice (int64_t take) noexcept
{
    if (take > dismissedNotice.load (std::memory_order_relaxed))
        dismissedNotice.store (take, std::memory_order_release);
}

void SampleRecorder::finishPendingWork()
{
    if (current != nullptr)
        closeTake (false);

    notify();

    while (anySlotHeld() && isThreadRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

void SampleRecorder::recordRequested (bool on, bool onMessageThread) noexcept
{
    recordWanted.store (on, std::memory_order_relaxed);

    if (on)
        recordOns.fetch_add (1, std::memory_order_release);

    // Waking is a system call, which the audio thread (where host automation arrives) never makes.
    if (on && onMessageThread)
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

void SampleRecorder::holdThread (bool held) noexcept
{
    threadHeld.store (held);

    if (! held)
        notify();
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

SampleRecorder::TakeReadScope::TakeReadScope (SampleRecorder& recorder, const float* channel)
{
    const auto* slot = recorder.slotHolding (channel);

    if (slot == nullptr)
        return;

    // While this lock is held the slot cannot be freed, so no new take rewrites it.
    lock = std::unique_lock<std::mutex> (slot->readMutex, std::try_to_lock);

    if (lock.owns_lock() && slot->state.load (std::memory_order_acquire) != SlotState::free)
        readable = slot->frames.load (std::memory_order_acquire);
}

//==============================================================================
void SampleRecorder::run()
{
    while (! threadShouldExit())
    {
        const auto pause = work();

        if (isArmed())
            lastArmedMs.store (juce::Time::getMillisecondCounter());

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
        if (slot.state.load (std::memory_order_acquire) == SlotState::closing || hasNewFrames (slot))
            return true;

    return firstSlotToPrepare();
}

bool SampleRecorder::hasNewFrames (const Slot& slot) noexcept
{
    return slot.state.load (std::memory_order_acquire) == SlotState::recording
        && slot.frames.load (std::memory_order_acquire) != slot.seenFrames.load (std::memory_order_relaxed);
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

    const auto now = juce::Time::getMillisecondCounter();

    if (isArmed())
    {
        lastArmedMs.store (now);
        return true;
    }

    // Just disarmed: the host's automation may switch "Record" on again at any block, unseen.
    return now - lastArmedMs.load() < (uint32_t) quickLooksAfterArmedMs;
}

bool SampleRecorder::isArmed() const noexcept
{
    return recordWanted.load (std::memory_order_relaxed) || anySlotHeld();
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
            slot.seenFrames.store (slot.frames.load (std::memory_order_acquire), std::memory_order_relaxed);
        }
    }

    const bool preparing = prepareAhead();
    bool closed = false, readerInside = false;

    // The takes in the order they started: each is written to the file as it grows and, once
    // closed, made the sample before the next.
    Slot* held[2] {};
    int count = 0;

    for (auto& slot : slots)
        if (slot.state.load (std::memory_order_acquire) != SlotState::free)
            held[count++] = &slot;

    if (count == 2 && held[1]->take < held[0]->take)
        std::swap (held[0], held[1]);

    for (int i = 0; i < count; ++i)
    {
        auto& slot = *held[i];

        if (! slot.closed)
        {
            const auto state = slot.state.load (std::memory_order_acquire);
            writeRecordedFrames (slot, std::min (slot.frames.load (std::memory_order_acquire), maxFrames));

            if (state != SlotState::closing)
                break;

            finishTake (slot);
            closed = true;
        }

        // A reader still inside keeps the slot until a later look.
        readerInside = ! tryFreeSlot (slot) || readerInside;
    }

    if (preparing)
        return 0;

    if (! anySlotHeld())
        return -1;

    if (framesCame || closed || readerInside)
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
            prepareFrames (slot, slot.frames.load (std::memory_order_acquire) + leadFrames (slot.sampleRate));
}

void SampleRecorder::betweenClosePieces()
{
    prepareLeads();

    if (! closeHeld.load())
        return;

    closeHeldPartWay.store (true);

    while (closeHeld.load() && ! threadShouldExit())
    {
        wait (busyWaitMs);
        prepareLeads();
    }

    closeHeldPartWay.store (false);
}

bool SampleRecorder::anySlotHeld() const noexcept
{
    return std::any_of (std::begin (slots), std::end (slots),
                        [] (const Slot& slot) { return slot.state.load (std::memory_order_acquire) != SlotState::free; });
}

void SampleRecorder::writeRecordedFrames (Slot& slot, int64_t upTo)
{
    // A new file for each take.
    if (writerTake != slot.take)
    {
        writer.reset();
        auto stream = recordingFile.create();

        if (stream != nullptr)
        {
            juce::WavAudioFormat wav;
            writer.reset (wav.createWriterFor (stream.get(), slot.sampleRate, (unsigned int) slot.channelCount, 16, {}, 0));

            if (writer != nullptr)
                stream.release();
        }

        writerTake = slot.take;
        writtenFrames = 0;
    }

    if (writer != nullptr && upTo > writtenFrames)
    {
        const float* from[2] = { slot.channels[0] + writtenFrames, slot.channels[1] + writtenFrames };
        writer->writeFromFloatArrays (from, slot.channelCount, (int) (upTo - writtenFrames));
    }

    writtenFrames = std::max (writtenFrames, upTo);
}

void SampleRecorder::finishTake (Slot& slot)
{
    writer.reset();
    const bool dropped = slot.dropped.load (std::memory_order_relaxed);

    // A dropped take leaves the sample as it was, shown again in the take's place; a take
    // without frames keeps it too.
    if (dropped)
    {
        adapter.showSample();
    }
    else
    {
        const auto frames = std::min (slot.frames.load (std::memory_order_acquire), maxFrames);

        // In pieces: a take armed meanwhile runs in the other slot, ahead of which only a lead
        // is faulted in, and a full take takes a while to copy on a busy machine.
        if (frames > 0)
            adapter.loadFrames (slot.channels, slot.channelCount, frames, slot.sampleRate, [this] { betweenClosePieces(); });
    }

    publishOutcome (slot.take, dropped);

    if (dropped)
        abandonedTakes.fetch_add (1, std::memory_order_release);

    slot.closed = true;
}

bool SampleRecorder::tryFreeSlot (Slot& slot)
{
    // No reader may still be inside the take once a new one may rewrite the slot.
    const std::unique_lock<std::mutex> readers (slot.readMutex, std::try_to_lock);

    if (! readers.owns_lock())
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
    slot.seenFrames.store (0, std::memory_order_relaxed);
    slot.state.store (SlotState::free, std::memory_order_release);
    return true;
}
