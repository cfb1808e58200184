#pragma once

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Counts the page faults the current thread takes while a scope is open, so a test can show
// that a render path touches no memory for the first time: on the audio thread that is a
// real-time fault, like a lock or an allocation.
class PageFaultCounter
{
public:
    PageFaultCounter() : start (faultsSoFar()) {}

    long count() const noexcept { return faultsSoFar() - start; }

    // False in sanitizer builds, whose shadow memory is faulted in as addresses are first used.
    static bool isAvailable() noexcept
    {
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        return false;
       #else
        return true;
       #endif
    }

private:
    static long faultsSoFar() noexcept
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    }

    long start;
};

// While open, every heap block of a page or more is fresh from the operating system: memory
// reserved but never written then takes its page faults when first used, wherever the heap
// happened to place it, rather than only when it lands on pages nothing had written before.
// Opening it hands every free page of the heap back to the system (so a block placed where an
// earlier one was freed takes fresh pages too) and leaves no room at the heap's top, so a new
// block of a page or more is a mapping of its own. Open one for each run that is counted.
class FreshPagesForHeapBlocks
{
public:
    FreshPagesForHeapBlocks()
    {
        mallopt (M_MMAP_THRESHOLD, 4096);
        malloc_trim (0);
    }

    ~FreshPagesForHeapBlocks() { mallopt (M_MMAP_THRESHOLD, 128 * 1024); }
};

// The bytes of the pages holding [p, p + bytes) that take memory (whole pages count).
inline size_t residentBytes (const void* p, size_t bytes)
{
    const auto pageSize = (uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = (uintptr_t) p & ~(pageSize - 1);
    const auto end = (uintptr_t) p + bytes;

    if (bytes == 0)
        return 0;

    std::vector<unsigned char> pages ((end - first + pageSize - 1) / pageSize);

    if (mincore (reinterpret_cast<void*> (first), end - first, pages.data()) != 0)
        return 0;

    size_t resident = 0;

    for (auto page : pages)
        resident += (page & 1) != 0 ? pageSize : 0;

    return resident;
}
