#pragma once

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
