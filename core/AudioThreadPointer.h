#pragma once

#include <atomic>
#include <thread>

// A pointer that the message thread sets and clears while the audio thread calls
// through it. clearAndWait() returns only once no audio-thread call through the old
// pointer can still be running, so the caller may then destroy the object.
template <typename T>
class AudioThreadPointer
{
public:
    // Message thread.
    void set (T* object) noexcept { pointer.store (object, std::memory_order_seq_cst); }

    // Message thread: clears the pointer and waits for readers to leave.
    void clearAndWait() noexcept
    {
        pointer.store (nullptr, std::memory_order_seq_cst);

        while (readers.load (std::memory_order_seq_cst) != 0)
            std::this_thread::yield();
    }

    // Clears only if it still points at object.
    void clearAndWaitIf (T* object) noexcept
    {
        if (pointer.load (std::memory_order_seq_cst) == object)
            clearAndWait();
    }

    // Audio thread: holds the pointer for the lifetime of the access (wait-free).
    class Access
    {
    public:
        explicit Access (AudioThreadPointer& owner) noexcept : readers (owner.readers)
        {
            readers.fetch_add (1, std::memory_order_seq_cst);
            object = owner.pointer.load (std::memory_order_seq_cst);
        }

        ~Access() { readers.fetch_sub (1, std::memory_order_release); }

        Access (const Access&) = delete;
        Access& operator= (const Access&) = delete;

        T* get() const noexcept { return object; }
        T* operator->() const noexcept { return object; }
        explicit operator bool() const noexcept { return object != nullptr; }

    private:
        std::atomic<int>& readers;
        T* object = nullptr;
    };

    T* peek() const noexcept { return pointer.load (std::memory_order_acquire); }

private:
    std::atomic<T*> pointer { nullptr };
    std::atomic<int> readers { 0 };
};
