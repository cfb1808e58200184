/*
 * Keeps one watch per process behind a weak pointer: attach makes it under instanceLock on first
 * use and hands out shared pointers, so the watch and its thread go when the last holder lets go.
 * The thread's loop visits every attached sleeper under sleepersLock, picks its next pause from
 * their answers and the test hold, and publishes a look count and that pause for tests. A
 * file-wide clock override lets tests fix what now() returns.
 */
#include "core/IdleWatch.h"

#include <algorithm>

namespace
{
    std::mutex instanceLock;
    std::weak_ptr<IdleWatch> instance;   // under the lock

    std::atomic<bool> idleLooksHeld { false };
    std::atomic<int64_t> looksMade { 0 };
    std::atomic<int> latestWait { 0 };
    std::atomic<int64_t> clockForTests { -1 };
}

IdleWatch::IdleWatch() : juce::Thread ("Tindrel watch")
{
    startThread();
}

IdleWatch::~IdleWatch()
{
    // Waits with no time limit for run to leave its loop.
    stopThread (-1);
}

std::shared_ptr<IdleWatch> IdleWatch::attach (Sleeper& sleeper)
{
    // The weak pointer is read and replaced only under this lock, so two first attaches at once
    // cannot make two watches.
    const std::lock_guard<std::mutex> hold (instanceLock);
    auto watch = instance.lock();

    if (watch == nullptr)
    {
        watch = std::make_shared<IdleWatch>();
        instance = watch;
    }

    const std::lock_guard<std::mutex> list (watch->sleepersLock);
    watch->sleepers.push_back (&sleeper);
    return watch;
}

void IdleWatch::detach (Sleeper& sleeper)
{
    const std::lock_guard<std::mutex> list (sleepersLock);
    // Taking sleepersLock waits out any pass of run over the list, which is how detach can return
    // only once the sleeper is out of reach.
    sleepers.erase (std::remove (sleepers.begin(), sleepers.end(), &sleeper), sleepers.end());
}

void IdleWatch::lookSoon()
{
    notify();
}

void IdleWatch::holdIdleLooks (bool held)
{
    idleLooksHeld.store (held);

    const std::lock_guard<std::mutex> hold (instanceLock);

    // The flag is stored first, so the woken loop already sees the new hold when it picks its next
    // pause.
    if (auto watch = instance.lock())
        watch->notify();
}

int64_t IdleWatch::getLooksMade() noexcept
{
    return looksMade.load (std::memory_order_acquire);
}

int IdleWatch::getLatestWaitMs() noexcept
{
    return latestWait.load (std::memory_order_acquire);
}

uint32_t IdleWatch::now() noexcept
{
    const auto forTests = clockForTests.load (std::memory_order_relaxed);
    // A negative override means none is set; a set one is cut to 32 bits like the system counter,
    // so setClockForTests (5000) makes now() return 5000.
    return forTests >= 0 ? (uint32_t) forTests : juce::Time::getMillisecondCounter();
}

void IdleWatch::setClockForTests (int64_t milliseconds) noexcept
{
    clockForTests.store (milliseconds, std::memory_order_relaxed);
}

void IdleWatch::run()
{
    while (! threadShouldExit())
    {
        bool quick = false;

        {
            const std::lock_guard<std::mutex> list (sleepersLock);

            for (auto* sleeper : sleepers)
            {
                sleeper->wakeIfAsleepWithWork();
                // quick is placed last so that each sleeper's wantsQuickLooks is still called
                // after another has asked.
                quick = sleeper->wantsQuickLooks() || quick;
            }
        }

        // No sleeper asking and no hold gives 250; any sleeper asking gives 12, even while held;
        // the hold alone gives -1, which JUCE's wait takes as waiting until notify.
        const auto pause = quick ? quickPeriodMs : idleLooksHeld.load() ? -1 : periodMs;
        latestWait.store (pause, std::memory_order_relaxed);
        // Release after the relaxed store of latestWait: a reader that acquires the new count also
        // sees this look's pause.
        looksMade.fetch_add (1, std::memory_order_release);
        wait (pause);
    }
}
