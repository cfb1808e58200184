#include "core/ProcessBlock.h"
#include "support/PageFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
    // The bytes of the pages that hold [p, p + bytes).
    size_t pagesHolding (const void* p, size_t bytes)
    {
        const auto pageSize = (uintptr_t) sysconf (_SC_PAGESIZE);
        const auto first = (uintptr_t) p / pageSize;
        const auto last = ((uintptr_t) p + bytes - 1) / pageSize;
        return (size_t) (last - first + 1) * pageSize;
    }

    template <typename T>
    bool allZero (const BasicWorkBuffer<T>& buffer)
    {
        return std::all_of (buffer.data, buffer.data + maxBlockSize, [] (T v) { return v == T(); });
    }
}

// A work buffer takes memory only for the samples the engines render at once (the committed
// part, which every engine's prepare raises to its block size); the rest of its 4,096 samples
// reads as zero without taking memory.
TEST (WorkBuffer, TakesMemoryOnlyForTheCommittedSamples)
{
    blockMemory::commit (512);

    for (int round = 0; round < 2; ++round)
    {
        const auto committed = (size_t) blockMemory::committedSamples();
        ASSERT_GE (committed, 512u);

        WorkBuffer floats;
        BasicWorkBuffer<double> doubles;

        EXPECT_EQ (reinterpret_cast<uintptr_t> (floats.data) % 64, 0u);
        EXPECT_EQ (residentBytes (floats.data, maxBlockSize * sizeof (float)), pagesHolding (floats.data, committed * sizeof (float)));
        EXPECT_EQ (residentBytes (doubles.data, maxBlockSize * sizeof (double)), pagesHolding (doubles.data, committed * sizeof (double)));

        // Raising the commitment reaches the buffers that exist already.
        std::fill (floats.data, floats.data + committed, 0.5f);
        blockMemory::commit (maxBlockSize);
        EXPECT_EQ (residentBytes (floats.data, maxBlockSize * sizeof (float)), pagesHolding (floats.data, maxBlockSize * sizeof (float)));
        EXPECT_EQ (floats[committed - 1], 0.5f) << "the commitment keeps what the buffer holds";
        EXPECT_EQ (floats[committed], 0.0f);
    }
}

// Buffers given back are made again zeroed, whether their neighbours went with them or not.
TEST (WorkBuffer, ABufferMadeAgainReadsAsZero)
{
    std::vector<std::unique_ptr<WorkBuffer>> buffers;

    for (int i = 0; i < 300; ++i)
    {
        buffers.push_back (std::make_unique<WorkBuffer>());
        ASSERT_TRUE (allZero (*buffers.back())) << i;
        std::fill (buffers.back()->data, buffers.back()->data + maxBlockSize, 1.0f);
    }

    // Every other one, then a whole run of them.
    for (size_t i = 0; i < buffers.size(); i += 2)
        buffers[i].reset();

    for (size_t i = 101; i < 250; i += 2)
        buffers[i].reset();

    for (auto& buffer : buffers)
    {
        if (buffer == nullptr)
        {
            buffer = std::make_unique<WorkBuffer>();
            EXPECT_TRUE (allZero (*buffer));
        }
    }
}
