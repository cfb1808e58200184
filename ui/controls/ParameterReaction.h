#pragma once

#include <atomic>

// A parameter value recorded by a listener on any thread and applied by the owner's next
// timer tick. The value is stored before the pending flag, and taken after it.
struct ParameterReaction
{
    explicit ParameterReaction (int index) noexcept : parameterIndex (index) {}

    // Any thread.
    void post (float plainValue) noexcept
    {
        value.store (plainValue, std::memory_order_relaxed);
        pending.store (true, std::memory_order_release);
    }

    // The owner's thread: true, with the latest value, when one arrived since the last take.
    bool take (float& latest) noexcept
    {
        if (! pending.exchange (false, std::memory_order_acquire))
            return false;

        latest = value.load (std::memory_order_relaxed);
        return true;
    }

    const int parameterIndex;
    std::atomic<float> value { 0.0f };
    std::atomic<bool> pending { false };
};
