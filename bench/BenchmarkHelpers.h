#pragma once

#include "core/SampleBuffer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// Block sizes from 16 to 4,096 samples.
#define TINDREL_BLOCK_SIZES RangeMultiplier (4)->Range (16, 4096)

// Scalar reference loops: compiled without the vectoriser, as a plain loop would run without
// the vector layer.
#define SCALAR_REFERENCE __attribute__ ((noinline, optimize ("no-tree-vectorize")))

inline std::vector<float> benchmarkSignal (size_t n, float low, float high, unsigned seed = 1u)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> distribution (low, high);
    std::vector<float> x (n);

    for (auto& v : x)
        v = distribution (random);

    return x;
}

inline void countSamples (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * state.range (0));
}

// Reports the counter "per_sample": the time per sample (shown as, say, "21.3ns"), for
// samplesPerIteration samples rendered in each iteration.
inline void reportTimePerSample (benchmark::State& state, double samplesPerIteration)
{
    state.counters["per_sample"] = benchmark::Counter (samplesPerIteration,
                                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The sample the voice and engine benchmarks play: ten seconds of stereo at 44.1 kHz, noise
// over two tones.
constexpr int benchmarkSampleLength = 441000;

inline void writeBenchmarkSample (SampleBuffer& sample)
{
    SampleBuffer::WriteScope write (sample);
    const auto noise = benchmarkSignal (benchmarkSampleLength, -0.3f, 0.3f, 4u);

    for (int i = 0; i < benchmarkSampleLength; ++i)
    {
        write.getChannel (0)[i] = noise[(size_t) i] + 0.5f * (float) std::sin (0.0628 * i);
        write.getChannel (1)[i] = 0.8f * (float) std::sin (0.0745 * i);
    }

    write.setNumChannels (2);
    write.setSampleRate (44100.0);
    write.setLength (benchmarkSampleLength);
}
