#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <type_traits>

// A small plain value that one thread writes and any number of threads read, with no lock:
// the writer never waits, a reader retries while a write is in progress and so always gets
// one complete value, never a mix of two. The value travels in atomic words, so there is no
// data race for a reader to trip over.
template <typename T>
class SeqLock
{
public:
    static_assert (std::is_trivially_copyable<T>::value && std::is_default_constructible<T>::value,
                   "a SeqLock holds plain values");

    SeqLock() { write (T {}); }

    // The one writer thread (the audio thread): wait-free.
    void write (const T& value) noexcept
    {
        Words copy {};
        std::memcpy (copy.data(), static_cast<const void*> (&value), sizeof (T));

        const auto s = sequence.load (std::memory_order_relaxed);
        sequence.store (s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (size_t i = 0; i < numWords; ++i)
            words[i].store (copy[i], std::memory_order_relaxed);

        sequence.store (s + 2, std::memory_order_release);
    }

    // Any thread.
    T read() const noexcept
    {
        Words copy;

        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);

            if ((before & 1) != 0)
            {
                std::this_thread::yield();
                continue;
            }

            for (size_t i = 0; i < numWords; ++i)
                copy[i] = words[i].load (std::memory_order_relaxed);

            std::atomic_thread_fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
                break;
        }

        T value;
        std::memcpy (static_cast<void*> (&value), copy.data(), sizeof (T));
        return value;
    }

private:
    static constexpr size_t numWords = (sizeof (T) + sizeof (uint64_t) - 1) / sizeof (uint64_t);
    using Words = std::array<uint64_t, numWords>;

    std::atomic<uint32_t> sequence { 0 };
    std::array<std::atomic<uint64_t>, numWords> words {};
};
