#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// One thread for the whole process ("Tindrel watch"), shared by every instance of the plug-in:
// made with the first that attaches and stopped with the last. Every periodMs it asks each
// attached sleeper to wake what sleeps with work to do. The audio thread may not wake a thread
// (a system call, and JUCE's messages take locks), so what it asks of a thread that sleeps (a
// take armed, a value for the host) waits for the watch: idle instances, however many, cost
// this one thread's few wake-ups a second, and nothing of theirs runs until there is work.
//
// Work that must be seen within milliseconds (a recorder asleep armed, or just disarmed: a take
// may start, go on or end at any block, and a take ended must free its memory for the next at
// once) makes its sleeper ask for quick looks: the watch then looks every quickPeriodMs, for as
// long as any sleeper asks, and every periodMs again after. That costs the process tens of
// wake-ups a second, and only then.
class IdleWatch : private juce::Thread
{
public:
    static constexpr int periodMs = 250;
    static constexpr int quickPeriodMs = 12;

    class Sleeper
    {
    public:
        virtual ~Sleeper() = default;

        // On the watch's thread, while attached: wakes whatever sleeps with work to do.
        // Reads only what any thread may read; never waits long.
        virtual void wakeIfAsleepWithWork() = 0;

        // On the watch's thread, after wakeIfAsleepWithWork: whether it asks for quick looks.
        // Reads only what any thread may read.
        virtual bool wantsQuickLooks() const noexcept { return false; }
    };

    IdleWatch();
    ~IdleWatch() override;

    // Any thread. The sleeper is asked from the next look on.
    static std::shared_ptr<IdleWatch> attach (Sleeper& sleeper);

    // Any thread: returns once the watch no longer reaches the sleeper.
    void detach (Sleeper& sleeper);

    // Any thread but the audio thread (it wakes the watch): a sleeper has just come to want
    // quick looks. The watch looks at once.
    void lookSoon();

    // For tests: the process's watch makes only the looks its sleepers ask for (quick ones, or
    // lookSoon), as though its period never ended; or goes back to its period.
    static void holdIdleLooks (bool held);

    // For tests: the looks the process's watches have made so far, and how long the latest
    // waits until the next (-1: until woken).
    static int64_t getLooksMade() noexcept;
    static int getLatestWaitMs() noexcept;

    // The millisecond counter sleepers time themselves by. Any thread.
    static uint32_t now() noexcept;

    // For tests: the counter stands at that value until set again; a negative value lets it
    // run with the system's again.
    static void setClockForTests (int64_t milliseconds) noexcept;

private:
    void run() override;

    std::mutex sleepersLock;
    std::vector<Sleeper*> sleepers;
};
