#include "core/Random.h"

#include <atomic>

namespace
{
    std::atomic<uint32_t> state { 1u };

    // The classic 31-bit linear congruential step; the top 15 bits are returned.
    constexpr uint32_t step (uint32_t s) noexcept { return s * 1103515245u + 12345u; }
}

void Random::seed (uint32_t seed)
{
    state.store (seed, std::memory_order_relaxed);
}

int Random::next()
{
    auto s = state.load (std::memory_order_relaxed);
    uint32_t n;

    do
    {
        n = step (s);
    }
    while (! state.compare_exchange_weak (s, n, std::memory_order_relaxed));

    return (int) ((n >> 16) & 0x7fffu);
}
