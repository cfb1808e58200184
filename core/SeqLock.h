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
//
// How it is checked: a reader must not take words of one write with the sequence number of
// another, which the two fences ensure (the standard seqlock pairing: the writer's release
// fence orders its odd sequence number before the words, the reader's acquire fence orders
// the words before its second look at the number). GCC's ThreadSanitizer does not model
// std::atomic_thread_fence (and warns so at compile time); since every shared byte here is
// an atomic it reports nothing for this class either way, so the sanitizer run neither
// checks the fences nor flags them, and the sanitized tests leave SeqLockTest out. The
// ordering is checked by SeqLockTest in the normal optimised build instead: a writer that
// never pauses against a reader that checks every value it gets is one whole value, and that
// the values never go backwards (what a reordering by the compiler would break; x86 keeps
// stores in order and loads in order by itself).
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
        fence (std::memory_order_release);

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

            fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
                break;
        }

        T value;
        std::memcpy (static_cast<void*> (&value), copy.data(), sizeof (T));
        return value;
    }

private:
    // The fences, with ThreadSanitizer's compile-time warning about them silenced here only:
    // see above for what checks them instead.
    static void fence (std::memory_order order) noexcept
    {
       #if defined (__SANITIZE_THREAD__) && defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 11
        #pragma GCC diagnostic push
        #pragma GCC diagnostic ignored "-Wtsan"
       #endif
        std::atomic_thread_fence (order);
       #if defined (__SANITIZE_THREAD__) && defined (__GNUC__) && ! defined (__clang__) && __GNUC__ >= 11
        #pragma GCC diagnostic pop
       #endif
    }

    static constexpr size_t numWords = (sizeof (T) + sizeof (uint64_t) - 1) / sizeof (uint64_t);
    using Words = std::array<uint64_t, numWords>;

    std::atomic<uint32_t> sequence { 0 };
    std::array<std::atomic<uint64_t>, numWords> words {};
};
