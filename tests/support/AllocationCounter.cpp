/*
 * Replaces the global operator new and delete, so that allocations made on a thread while any
 * AllocationCounter lives there are counted. Both counters are thread_local, so allocations on
 * other threads never count. Each counter records the running total when it is built and reports
 * the growth since, so nested counters each see their own span. Memory comes from malloc or
 * aligned_alloc, and every delete returns it with free.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
    thread_local size_t allocations = 0;
    thread_local int openScopes = 0;

    void* allocate (size_t size)
    {
        if (openScopes > 0)
            ++allocations;

        // A zero-size request takes one byte, so each new returns a distinct non-null pointer.
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (size_t size, std::align_val_t alignment)
    {
        if (openScopes > 0)
            ++allocations;

        const auto a = (size_t) alignment;

        // aligned_alloc needs a size that is a multiple of the alignment: 10 bytes at alignment 16
        // round up to (10 + 15) / 16 * 16 = 16.
        if (auto* p = std::aligned_alloc (a, ((size == 0 ? 1 : size) + a - 1) / a * a))
            return p;

        throw std::bad_alloc();
    }
}

bool AllocationCounter::isAvailable() noexcept
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    // This matches the guard on the replacements below: in sanitizer builds none are installed, so
    // counts stay zero.
    return false;
   #else
    return true;
   #endif
}

// start snapshots the thread's running total before the scope opens, so count() is the growth
// within this counter's lifetime.
AllocationCounter::AllocationCounter() : start (allocations) { ++openScopes; }
AllocationCounter::~AllocationCounter() { --openScopes; }
size_t AllocationCounter::count() const noexcept { return allocations - start; }

// Sanitizers bring their own allocator; counting is left to normal builds.
#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
void* operator new (size_t size) { return allocate (size); }
void* operator new[] (size_t size) { return allocate (size); }
void* operator new (size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, size_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { std::free (p); }
#endif
