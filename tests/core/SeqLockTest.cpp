#include "core/SeqLock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

namespace
{
    // Every field of a written value holds the same number, so a value put together from two
    // writes shows at once.
    struct Stamped
    {
        std::array<uint32_t, 13> fields {};
        float tail = 0.0f;

        static Stamped of (uint32_t k)
        {
            Stamped s;
            s.fields.fill (k);
            s.tail = (float) k;
            return s;
        }

        bool whole() const
        {
            for (auto f : fields)
                if (f != fields[0])
                    return false;

            return tail == (float) fields[0];
        }
    };
}

TEST (SeqLock, ReadsTheLastValueWritten)
{
    SeqLock<Stamped> lock;
    EXPECT_EQ (lock.read().fields[0], 0u);

    lock.write (Stamped::of (7));
    EXPECT_EQ (lock.read().fields[12], 7u);
    EXPECT_TRUE (lock.read().whole());
}

// A writer that never pauses and a reader on another thread: every value read is one value
// written, and the values come in the order they were written.
TEST (SeqLock, AReaderNeverSeesAHalfWrittenValue)
{
    SeqLock<Stamped> lock;
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    int torn = 0, backwards = 0;

    std::thread reader ([&]
    {
        uint32_t last = 0;

        while (! done.load (std::memory_order_relaxed))
        {
            const auto value = lock.read();
            ++reads;

            if (! value.whole())
                ++torn;

            if (value.fields[0] < last)
                ++backwards;

            last = value.fields[0];
        }
    });

    // Writes go on until the reader has read many times while they ran.
    for (uint32_t k = 1; k <= 100000 || reads.load() < 20000; ++k)
        lock.write (Stamped::of (k));

    done = true;
    reader.join();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
}
