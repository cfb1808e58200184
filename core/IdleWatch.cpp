#include "core/IdleWatch.h"

#include <algorithm>

IdleWatch::IdleWatch() : juce::Thread ("Tindrel watch")
{
    startThread();
}

IdleWatch::~IdleWatch()
{
    stopThread (-1);
}

std::shared_ptr<IdleWatch> IdleWatch::attach (Sleeper& sleeper)
{
    static std::mutex instanceLock;
    static std::weak_ptr<IdleWatch> instance;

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
    sleepers.erase (std::remove (sleepers.begin(), sleepers.end(), &sleeper), sleepers.end());
}

void IdleWatch::run()
{
    while (! threadShouldExit())
    {
        {
            const std::lock_guard<std::mutex> list (sleepersLock);

            for (auto* sleeper : sleepers)
                sleeper->wakeIfAsleepWithWork();
        }

        wait (periodMs);
    }
}
