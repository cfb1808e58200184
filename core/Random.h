#pragma once

#include <cstdint>

// The engine's random source: values 0..32767, the range the randomise, arpeggiator,
// sequencer and grain code are written for (glibc's rand() spans 31 bits and locks).
// Lock-free and allocation-free, so the audio thread may call it; seedable so tests
// are deterministic.
namespace Random
{
    constexpr int maxValue = 32767;

    void seed (uint32_t seed);

    // Next value in 0..32767.
    int next();

    // Next value in 0..1, as next() / 32767.
    inline float nextUnit() { return (float) next() / (float) maxValue; }
}
