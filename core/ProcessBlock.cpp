#include "core/ProcessBlock.h"

#include "core/Vector.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace
{
    // Buffers are carved from mappings of this many, so that the operating system keeps a
    // few large regions rather than thousands of small ones.
    constexpr size_t buffersPerSlab = 64;

    struct Slab
    {
        char* base = nullptr;
        std::vector<bool> used = std::vector<bool> (buffersPerSlab, false);
        std::vector<bool> dirty = std::vector<bool> (buffersPerSlab, false);   // free, but written
        size_t usedCount = 0;
    };

    // The buffers of one sample size.
    struct Pool
    {
        size_t bufferBytes = 0;
        std::map<char*, Slab> slabs;   // by base address
        std::vector<char*> free;
    };

    struct BlockMemory
    {
        std::mutex lock;
        Pool pools[2] { { (size_t) maxBlockSize * 4, {}, {} }, { (size_t) maxBlockSize * 8, {}, {} } };   // 4- and 8-byte samples
        std::atomic<int> committed { 0 };

        static BlockMemory& get()
        {
            // Never destroyed: work buffers of static objects may outlive any order of teardown.
            static auto* memory = new BlockMemory();
            return *memory;
        }

        Pool& poolFor (size_t bytesPerSample) { return pools[bytesPerSample == 8 ? 1 : 0]; }

        static std::pair<Slab*, size_t> find (Pool& pool, char* p)
        {
            auto slab = pool.slabs.upper_bound (p);

            if (slab == pool.slabs.begin())
                return { nullptr, 0 };

            --slab;
            const auto offset = (size_t) (p - slab->first);

            if (offset >= buffersPerSlab * pool.bufferBytes)
                return { nullptr, 0 };

            return { &slab->second, offset / pool.bufferBytes };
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
        auto* base = static_cast<char*> (vec::allocateUntouchedBytes (buffersPerSlab * pool.bufferBytes));
        pool.slabs[base].base = base;
        pool.free.reserve (pool.slabs.size() * buffersPerSlab);

        for (size_t i = buffersPerSlab; i-- > 0;)
            pool.free.push_back (base + i * pool.bufferBytes);
    }

    auto* p = pool.free.back();
    pool.free.pop_back();

    const auto [slab, index] = BlockMemory::find (pool, p);
    slab->used[index] = true;
    ++slab->usedCount;

    // A buffer released while its neighbours stayed in use still holds what was written.
    if (slab->dirty[index])
    {
        madvise (p, pool.bufferBytes, MADV_DONTNEED);
        slab->dirty[index] = false;
    }

    vec::prefault (p, (size_t) memory.committed.load (std::memory_order_relaxed) * bytesPerSample);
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

    const auto [slab, index] = BlockMemory::find (pool, buffer);

    if (slab == nullptr)
        return;

    slab->used[index] = false;
    slab->dirty[index] = true;

    // The pages go back to the system (and read as zero when next touched) a slab at a time:
    // an engine gives back over a thousand buffers at once, and each call costs a flush of
    // the address translations of every thread.
    if (--slab->usedCount == 0)
    {
        madvise (slab->base, buffersPerSlab * pool.bufferBytes, MADV_DONTNEED);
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
                    vec::prefault (base + i * pool.bufferBytes + (size_t) previous * bytesPerSample,
                                   (size_t) (samples - previous) * bytesPerSample);
    }

    memory.committed.store (samples, std::memory_order_release);
}

int blockMemory::committedSamples() noexcept
{
    return BlockMemory::get().committed.load (std::memory_order_acquire);
}
