#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// Hands parameter changes from any thread to one consumer thread (the audio thread, or the
// message thread for values the audio thread sets) without a lock.
// Each slot keeps the latest value: a writer stores the value, then raises the slot's
// bit; the consumer takes all raised bits at once and applies them in index order.
// Nothing can overflow, and a parameter changed twice between blocks lands once. A change
// may be marked immediate (no smoothing); the mark stays until that slot is applied.
class ParameterChangeQueue
{
public:
    explicit ParameterChangeQueue (int numSlots)
        : slots (numSlots),
          values (std::make_unique<std::atomic<float>[]> ((size_t) numSlots)),
          pending (std::make_unique<std::atomic<uint64_t>[]> ((size_t) numWords())),
          immediate (std::make_unique<std::atomic<uint64_t>[]> ((size_t) numWords()))
    {
        for (int i = 0; i < numWords(); ++i)
        {
            pending[(size_t) i].store (0);
            immediate[(size_t) i].store (0);
        }
    }

    // Any thread.
    void push (int index, float value, bool isImmediate = false) noexcept
    {
        if (index < 0 || index >= slots)
            return;

        const auto bit = uint64_t (1) << (index % 64);
        values[(size_t) index].store (value, std::memory_order_relaxed);

        // The mark goes up before the pending bit, so the consumer never takes the change
        // without it.
        if (isImmediate)
            immediate[(size_t) index / 64].fetch_or (bit, std::memory_order_release);

        pending[(size_t) index / 64].fetch_or (bit, std::memory_order_release);
    }

    // Consumer thread: calls apply (index, value, isImmediate) for every pending change, in
    // index order.
    template <typename Fn>
    void drain (Fn&& apply)
    {
        for (int w = 0; w < numWords(); ++w)
        {
            auto bits = pending[(size_t) w].exchange (0, std::memory_order_acquire);

            if (bits == 0)
                continue;

            // Only the marks of the changes taken: a mark whose change is still on its way
            // stays for it.
            const auto marks = immediate[(size_t) w].fetch_and (~bits, std::memory_order_acquire) & bits;

            for (; bits != 0; bits &= bits - 1)
            {
                const int bitIndex = __builtin_ctzll (bits);
                const int index = w * 64 + bitIndex;
                apply (index, values[(size_t) index].load (std::memory_order_relaxed), ((marks >> bitIndex) & 1) != 0);
            }
        }
    }

    bool hasPending() const noexcept
    {
        for (int w = 0; w < numWords(); ++w)
            if (pending[(size_t) w].load (std::memory_order_relaxed) != 0)
                return true;

        return false;
    }

private:
    int numWords() const noexcept { return (slots + 63) / 64; }

    const int slots;
    std::unique_ptr<std::atomic<float>[]> values;
    std::unique_ptr<std::atomic<uint64_t>[]> pending;
    std::unique_ptr<std::atomic<uint64_t>[]> immediate;
};
