#pragma once

#include <atomic>
#include <functional>
#include <mutex>

class MemoryThread;

// Memory that takes memory only once faulted in (vec::makeUntouchedBuffer), used on the audio
// thread by one user that can be switched on and off (an effect's delay lines, the record
// buffers), and the rule for when the audio thread may touch it:
//
//     only after use() has returned true, and until the next reset().
//
// Until then the user acts as if switched off: it reads and writes none of the memory. use()
// returns true once the memory has been faulted in, which happens off a real-time audio thread:
//  - at once when the user is switched on from a thread that may fault in (the message thread:
//    switchRequested with mayFaultIn), before the value reaches the audio thread, so the user
//    starts in its first block;
//  - when the audio thread finds the user on and the memory not ready (switched on by host
//    automation on the audio thread, or by a host's own thread): use() asks the process's
//    memory thread, without locking, waiting or allocating, and returns false. That thread
//    faults the memory in whatever the message thread is doing, so the user starts a few
//    milliseconds late (an effect's 3 to 4 MB at 48 kHz take about 1 ms here, more on a busy
//    machine): in real time, within a block or two;
//  - by reset() (prepare), for a user that is on or was switched on;
//  - in an offline render (the host's non-realtime mode, which has no deadline), by use() on the
//    calling thread, so that the user starts where it was switched on, as in every such render.
// Faulting in writes each page as well (vec::prefaultAndWrite): no one uses the memory meanwhile.
// A faultIn that publishes how far it has got lets its user take the part already done before
// (the record buffers: see SampleRecorder).
class LazyMemory
{
public:
    // faultIn faults the memory in, keeping its contents; it runs with the memory's lock held
    // (so never beside reset()), on any of the threads above.
    explicit LazyMemory (std::function<void()> faultIn);
    ~LazyMemory();

    LazyMemory (const LazyMemory&) = delete;
    LazyMemory& operator= (const LazyMemory&) = delete;

    // Audio thread, while the user is switched on: whether it may touch the memory now (always,
    // offline).
    bool use (bool offline = false) noexcept;

    // Any thread, before a change of the user's switch reaches the audio thread: remembered for
    // reset(); switched on with mayFaultIn (never the audio thread), the memory is faulted in
    // before this returns.
    void switchRequested (bool on, bool mayFaultIn);

    // Off the audio thread, while it is stopped: runs change (which may reallocate or clear the
    // memory) apart from any faulting in; after it the memory is not ready, unless the user is
    // on (userOn) or was switched on, in which case it is faulted in at once.
    template <typename Change>
    void reset (bool userOn, Change&& change)
    {
        const std::lock_guard<std::mutex> hold (lock);
        change();
        state.store (untouched, std::memory_order_release);

        if (userOn || wanted.load())
            faultInHeld();
    }

    bool isReady() const noexcept { return state.load (std::memory_order_acquire) == ready; }

private:
    friend class MemoryThread;

    enum State
    {
        untouched,
        requested,   // by the audio thread, for the memory thread
        ready
    };

    void faultInHeld();
    // The memory thread: faults in what the audio thread asked for.
    void faultInIfRequested();

    const std::function<void()> faultIn;
    std::atomic<int> state { untouched };
    std::atomic<bool> wanted { false };
    std::mutex lock;
    MemoryThread* const thread;
};
