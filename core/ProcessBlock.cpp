#include "core/ProcessBlock.h"

#include "core/Vector.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include <sys/mman.h>

namespace
{
    // Buffers are carved from mappings of this many, so that the operating system keeps a
    // few large regions rather than thousands of small ones.
    constexpr size_t buffersPerSlab = 64;

    // Each buffer has a page of room before its start, which it begins a different number of
    // cache lines into (up to half a page): buffers that all began on a page boundary would
    // share their address bits below 4 KB, and the processor then takes a load from one for
    // a store to another that it has to wait for, which slows the engine by half. Half a page
    // keeps the first 512 samples of a buffer on one page.
    constexpr size_t pageRoom = 4096;
    constexpr size_t offsetSteps = 32;
    constexpr size_t offsetStep = 64;

    struct Slab
    {
        std::vector<bool> used = std::vector<bool> (buffersPerSlab, false);
        std::vector<bool> dirty = std::vector<bool> (buffersPerSlab, false);   // free, but written
        size_t usedCount = 0;
    };

    // The buffers of one sample size.
    struct Pool
    {
        explicit Pool (size_t bytesPerSample) : bufferBytes ((size_t) maxBlockSize * bytesPerSample) {}

        const size_t bufferBytes;
        const size_t slotBytes = bufferBytes + pageRoom;
        std::map<char*, Slab> slabs;   // by base address
        std::vector<char*> free;
    };

    struct BlockMemory
    {
        std::mutex lock;
        Pool pools[2] { Pool (4), Pool (8) };   // 4- and 8-byte samples
        std::atomic<int> committed { 0 };

        static BlockMemory& get()
        {
            // Never destroyed: work buffers of static objects may outlive any order of teardown.
            static auto* memory = new BlockMemory();
            return *memory;
        }

        Pool& poolFor (size_t bytesPerSample) { return pools[bytesPerSample == 8 ? 1 : 0]; }

        static char* bufferStart (const Pool& pool, char* slabBase, size_t index)
        {
            return slabBase + index * pool.slotBytes + (index % offsetSteps) * offsetStep;
        }

        // The slab holding a buffer, its base and the buffer's index in it.
        static std::tuple<Slab*, char*, size_t> find (Pool& pool, char* p)
        {
            auto slab = pool.slabs.upper_bound (p);

            if (slab == pool.slabs.begin())
                return { nullptr, nullptr, 0 };

            --slab;
            const auto offset = (size_t) (p - slab->first);

            if (offset >= buffersPerSlab * pool.slotBytes)
                return { nullptr, nullptr, 0 };

            return { &slab->second, slab->first, offset / pool.slotBytes };
        }
    };
}

void* blockMemory::allocate (size_t bytesPerSample)
{
    auto& memory = BlockMemory::get();
    const std::lock_guard<std::mutex> hold (memory.lock);
    auto& pool = memory.poolFor (bytesPerSample);

    if (pool.free.empty())
    {
        auto* base = static_cast<char*> (vec::allocateUntouchedBytes (buffersPerSlab * pool.slotBytes));
        pool.slabs[base];
        pool.free.reserve (pool.slabs.size() * buffersPerSlab);

        for (size_t i = buffersPerSlab; i-- > 0;)
            pool.free.push_back (BlockMemory::bufferStart (pool, base, i));
    }

    auto* p = pool.free.back();
    pool.free.pop_back();

    const auto [slab, base, index] = BlockMemory::find (pool, p);
    slab->used[index] = true;
    ++slab->usedCount;

    // A buffer released while its neighbours stayed in use still holds what was written.
    if (slab->dirty[index])
    {
        madvise (base + index * pool.slotBytes, pool.slotBytes, MADV_DONTNEED);
        slab->dirty[index] = false;
    }

    vec::prefaultAndWrite (p, (size_t) memory.committed.load (std::memory_order_relaxed) * bytesPerSample);
    return p;
}

void blockMemory::release (void* p, size_t bytesPerSample) noexcept
{
    if (p == nullptr)
        return;

    auto& memory = BlockMemory::get();
    const std::lock_guard<std::mutex> hold (memory.lock);
    auto& pool = memory.poolFor (bytesPerSample);
    auto* buffer = static_cast<char*> (p);

    const auto [slab, base, index] = BlockMemory::find (pool, buffer);

    if (slab == nullptr)
        return;

    slab->used[index] = false;
    slab->dirty[index] = true;

    // The pages go back to the system (and read as zero when next touched) a slab at a time:
    // an engine gives back over a thousand buffers at once, and each call costs a flush of
    // the address translations of every thread.
    if (--slab->usedCount == 0)
    {
        madvise (base, buffersPerSlab * pool.slotBytes, MADV_DONTNEED);
        std::fill (slab->dirty.begin(), slab->dirty.end(), false);
    }

    // Never beyond the capacity reserved as the slabs were added.
    pool.free.push_back (buffer);
}

void blockMemory::commit (int samples)
{
    auto& memory = BlockMemory::get();
    const std::lock_guard<std::mutex> hold (memory.lock);
    const auto previous = memory.committed.load (std::memory_order_relaxed);
    samples = std::clamp (samples, 0, maxBlockSize);

    if (samples <= previous)
        return;

    for (size_t bytesPerSample : { (size_t) 4, (size_t) 8 })
    {
        auto& pool = memory.poolFor (bytesPerSample);

        for (auto& [base, slab] : pool.slabs)
            for (size_t i = 0; i < buffersPerSlab; ++i)
                if (slab.used[i])
                    vec::prefaultAndWrite (BlockMemory::bufferStart (pool, base, i) + (size_t) previous * bytesPerSample,
                                           (size_t) (samples - previous) * bytesPerSample);
    }

    memory.committed.store (samples, std::memory_order_release);
}

int blockMemory::committedSamples() noexcept
{
    return BlockMemory::get().committed.load (std::memory_order_acquire);
}
