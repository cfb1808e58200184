#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <vector>

// One thread for the whole process ("Tindrel watch"), shared by every instance of the plug-in:
// made with the first that attaches and stopped with the last. Every periodMs it asks each
// attached sleeper to wake what sleeps with work to do. The audio thread may not wake a thread
// (a system call, and JUCE's messages take locks), so what it asks of a thread that sleeps (a
// take armed, a value for the host) waits for the watch: idle instances, however many, cost
// this one thread's few wake-ups a second, and nothing of theirs runs until there is work.
class IdleWatch : private juce::Thread
{
public:
    static constexpr int periodMs = 250;

    class Sleeper
    {
    public:
        virtual ~Sleeper() = default;

        // On the watch's thread, while attached: wakes whatever sleeps with work to do.
        // Reads only what any thread may read; never waits long.
        virtual void wakeIfAsleepWithWork() = 0;
    };

    IdleWatch();
    ~IdleWatch() override;

    // Any thread. The sleeper is asked from the next look on.
    static std::shared_ptr<IdleWatch> attach (Sleeper& sleeper);

    // Any thread: returns once the watch no longer reaches the sleeper.
    void detach (Sleeper& sleeper);

private:
    void run() override;

    std::mutex sleepersLock;
    std::vector<Sleeper*> sleepers;
};
