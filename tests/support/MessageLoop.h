#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
    // JUCE's own message dispatch (its runDispatchLoopUntil needs modal loops, which are off).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Waits for work of a background task to show, for at most a minute.
inline bool eventually (const std::function<bool()>& condition)
{
    for (int i = 0; i < 6000; ++i)
    {
        if (condition())
            return true;

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    return condition();
}

// Handles every message already waiting on the message thread.
inline void pumpMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue (true)) {}
}

// Runs the message thread's loop (timers included) for a while.
inline void pumpMessagesFor (int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);

    while (std::chrono::steady_clock::now() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

// Runs the message thread's loop (timers included) until the condition holds.
inline bool dispatchMessagesUntil (const std::function<bool()>& condition)
{
    return eventually ([&]
    {
        pumpMessages();
        return condition();
    });
}

// Runs the message thread's loop until a timer started now has ticked `ticks` times. By then
// every timer already running at no longer an interval has ticked as often, however slowly
// the machine runs: the wait for something to settle, or the chance given to something
// that must not happen. False if that takes over a minute.
inline bool dispatchTimerTicks (int ticks, int intervalMilliseconds = 16)
{
    struct Probe : juce::Timer
    {
        void timerCallback() override { ++count; }
        int count = 0;
    } probe;

    probe.startTimer (intervalMilliseconds);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes (1);

    // The probe's own ticks wake the loop: no polling.
    while (probe.count < ticks)
        if (std::chrono::steady_clock::now() > limit || ! juce::dispatchNextMessageOnSystemQueue (false))
            return false;

    return true;
}
