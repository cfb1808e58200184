#include "core/LazyMemory.h"

#include <algorithm>
#include <cerrno>
#include <thread>
#include <vector>

#include <pthread.h>
#include <semaphore.h>

// The process's one thread that faults in what the audio threads ask for. It lives while any
// LazyMemory does: the first one starts it and the last one stops it, so a host can unload the
// plug-in once its instances are gone. A semaphore wakes it: posting one takes no lock and may
// be done from any thread, the audio thread included.
class MemoryThread
{
public:
    // Registers a memory, starting the thread with the first.
    static MemoryThread* add (LazyMemory& memory)
    {
        const std::lock_guard<std::mutex> hold (registryLock());
        auto*& thread = current();

        if (thread == nullptr)
            thread = new MemoryThread();

        thread->memories.push_back (&memory);
        return thread;
    }

    // Unregisters a memory once no faulting in of it is running, stopping the thread with the last.
    static void remove (LazyMemory& memory)
    {
        MemoryThread* finished = nullptr;

        {
            const std::lock_guard<std::mutex> hold (registryLock());
            auto*& thread = current();
            auto& memories = memory.thread->memories;
            memories.erase (std::remove (memories.begin(), memories.end(), &memory), memories.end());

            if (memories.empty())
            {
                finished = memory.thread;

                if (thread == finished)
                    thread = nullptr;
            }
        }

        delete finished;
    }

    void wake() noexcept { sem_post (&semaphore); }

private:
    MemoryThread()
    {
        sem_init (&semaphore, 0, 0);
        thread = std::thread ([this] { run(); });
        pthread_setname_np (thread.native_handle(), "Lazy memory");
    }

    ~MemoryThread()
    {
        stopping.store (true);
        wake();
        thread.join();
        sem_destroy (&semaphore);
    }

    void run()
    {
        for (;;)
        {
            while (sem_wait (&semaphore) != 0 && errno == EINTR) {}

            if (stopping.load())
                return;

            // Held while faulting in: a memory being unregistered waits for it.
            const std::lock_guard<std::mutex> hold (registryLock());

            for (auto* memory : memories)
                memory->faultInIfRequested();
        }
    }

    // Never destroyed: a memory of a static object may go after any order of teardown.
    static std::mutex& registryLock()
    {
        static auto* lock = new std::mutex();
        return *lock;
    }

    // The thread new memories join (with the registry lock held).
    static MemoryThread*& current()
    {
        static MemoryThread* thread = nullptr;
        return thread;
    }

    sem_t semaphore;
    std::atomic<bool> stopping { false };
    std::vector<LazyMemory*> memories;   // with the registry lock held
    std::thread thread;
};

//==============================================================================
LazyMemory::LazyMemory (std::function<void()> f) : faultIn (std::move (f)), thread (MemoryThread::add (*this)) {}

LazyMemory::~LazyMemory()
{
    MemoryThread::remove (*this);
}

bool LazyMemory::use (bool offline) noexcept
{
    auto s = state.load (std::memory_order_acquire);

    if (s == ready)
        return true;

    if (offline)
    {
        const std::lock_guard<std::mutex> hold (lock);
        faultInHeld();
        return true;
    }

    if (s == untouched && state.compare_exchange_strong (s, requested, std::memory_order_relaxed))
        thread->wake();

    return false;
}

void LazyMemory::switchRequested (bool on, bool mayFaultIn)
{
    wanted.store (on);

    if (on && mayFaultIn && ! isReady())
    {
        const std::lock_guard<std::mutex> hold (lock);
        faultInHeld();
    }
}

void LazyMemory::faultInHeld()
{
    if (state.load (std::memory_order_relaxed) == ready)
        return;

    faultIn();
    state.store (ready, std::memory_order_release);
}

void LazyMemory::faultInIfRequested()
{
    if (state.load (std::memory_order_relaxed) != requested)
        return;

    const std::lock_guard<std::mutex> hold (lock);

    // A reset may have come in between.
    if (state.load (std::memory_order_relaxed) == requested)
        faultInHeld();
}
