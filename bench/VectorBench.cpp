// The vector layer against plain scalar loops doing the same work, over block sizes 16..4,096.
// Compare items_per_second of BM_x_vector and BM_x_scalar: their ratio is what the layer gains.

#include "BenchmarkHelpers.h"

#include "core/Vector.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
    // Every buffer is maxN long, so each block size n taken from state.range must stay at or below
    // 4096.
    constexpr int maxN = 4096;

    struct Buffers
    {
        std::vector<float> a = benchmarkSignal (maxN, 0.01f, 4.0f, 1u);
        std::vector<float> b = benchmarkSignal (maxN, 0.01f, 4.0f, 2u);
        // Clamp rewrites c in place. Each run builds its own Buffers, so those writes never reach
        // other benchmarks; within clamp's own run, every iteration after the first finds c
        // already within ±0.5.
        std::vector<float> c = benchmarkSignal (maxN, -1.0f, 1.0f, 3u);
        std::vector<float> out = std::vector<float> (maxN);
    };

    // DoNotOptimize and ClobberMemory make each iteration's writes to `out` count as observed, so
    // the loop body cannot be hoisted out or removed.
    template <typename Function>
    void run (benchmark::State& state, Function&& function)
    {
        Buffers buffers;
        const int n = (int) state.range (0);

        for (auto _ : state)
        {
            juce::ScopedNoDenormals noDenormals;
            function (buffers, n);
            benchmark::DoNotOptimize (buffers.out.data());
            benchmark::ClobberMemory();
        }

        countSamples (state);
    }

    SCALAR_REFERENCE void scalarMultiply (const float* a, const float* b, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = a[i] * b[i];
    }

    SCALAR_REFERENCE void scalarMultiplyAdd (const float* a, const float* b, const float* c, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = a[i] * b[i] + c[i];
    }

    // A NaN fails both comparisons, so it passes through unchanged.
    SCALAR_REFERENCE void scalarClamp (float* x, float low, float high, int n)
    {
        for (int i = 0; i < n; ++i)
            x[i] = x[i] < low ? low : (x[i] > high ? high : x[i]);
    }

    // Starting from 0 makes n = 0 return 0. A NaN is skipped, because std::max (m, NaN) returns m
    // when m < NaN is false.
    SCALAR_REFERENCE float scalarMaximumAbsolute (const float* x, int n)
    {
        float m = 0.0f;

        for (int i = 0; i < n; ++i)
            m = std::max (m, std::abs (x[i]));

        return m;
    }

    // The function is a template argument rather than a runtime pointer, so each element gets a
    // direct call the compiler can inline.
    template <float (*function) (float)>
    SCALAR_REFERENCE void scalarMap (const float* x, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
            out[i] = function (x[i]);
    }

    // These wrappers give the overloaded std functions a single float(float) form to pass as
    // scalarMap's template argument. powOf fixes the exponent at 1.5 to match the vector call.
    float expOf (float x) { return std::exp (x); }
    float sinOf (float x) { return std::sin (x); }
    float tanhOf (float x) { return std::tanh (x); }
    float powOf (float x) { return std::pow (x, 1.5f); }
    float roundOf (float x) { return std::round (x); }
    // This keeps the sign of x: -2.7 gives -0.7.
    float fractionOf (float x) { return x - std::trunc (x); }

    // Positions below 0 read table[0], and those at or past size - 1 read the last entry; anything
    // between blends neighbours linearly.
    SCALAR_REFERENCE void scalarInterpolatedRead (const float* positions, const float* table, size_t size, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = positions[i];

            if (x < 0.0f)
                out[i] = table[0];
            else if (x < (float) (size - 1))
            {
                const auto k = (size_t) x;
                // For x = 1000.65: k = 1000, f = 0.65, and out = table[1000] * 0.35 + 0.65 *
                // table[1001]. The first product is formed in double, while f * table[k + 1] is
                // formed in float before widening.
                const float f = x - (float) k;
                out[i] = (float) ((double) table[k] * (1.0 - (double) f) + (double) (f * table[k + 1]));
            }
            else
                out[i] = table[size - 1];
        }
    }
}

// The call expressions are pasted into lambdas whose parameters are named b and n, so every call
// must name its buffers through b and its length as n.
#define VECTOR_BENCHMARK(name, vectorCall, scalarCall) \
    void BM_##name##_vector (benchmark::State& state) { run (state, [] (Buffers& b, int n) { vectorCall; }); } \
    void BM_##name##_scalar (benchmark::State& state) { run (state, [] (Buffers& b, int n) { scalarCall; }); } \
    BENCHMARK (BM_##name##_vector)->TINDREL_BLOCK_SIZES; \
    BENCHMARK (BM_##name##_scalar)->TINDREL_BLOCK_SIZES;

VECTOR_BENCHMARK (multiply, vec::multiply (b.a.data(), b.b.data(), b.out.data(), n), scalarMultiply (b.a.data(), b.b.data(), b.out.data(), n))
VECTOR_BENCHMARK (multiplyAdd, vec::multiplyAdd (b.a.data(), b.b.data(), b.c.data(), b.out.data(), n),
                  scalarMultiplyAdd (b.a.data(), b.b.data(), b.c.data(), b.out.data(), n))
VECTOR_BENCHMARK (clamp, vec::clamp (b.c.data(), -0.5f, 0.5f, n), scalarClamp (b.c.data(), -0.5f, 0.5f, n))
VECTOR_BENCHMARK (maximumAbsolute, benchmark::DoNotOptimize (vec::findMaximumAbsolute (b.c.data(), n)),
                  benchmark::DoNotOptimize (scalarMaximumAbsolute (b.c.data(), n)))
VECTOR_BENCHMARK (exp, vec::exp (b.a.data(), b.out.data(), n), scalarMap<expOf> (b.a.data(), b.out.data(), n))
VECTOR_BENCHMARK (sin, vec::sin (b.a.data(), b.out.data(), n), scalarMap<sinOf> (b.a.data(), b.out.data(), n))
VECTOR_BENCHMARK (tanh, vec::tanh (b.c.data(), b.out.data(), n), scalarMap<tanhOf> (b.c.data(), b.out.data(), n))
VECTOR_BENCHMARK (pow, vec::pow (b.a.data(), 1.5f, b.out.data(), n), scalarMap<powOf> (b.a.data(), b.out.data(), n))
VECTOR_BENCHMARK (round, vec::round (b.a.data(), b.out.data(), n), scalarMap<roundOf> (b.a.data(), b.out.data(), n))
VECTOR_BENCHMARK (fraction, vec::fraction (b.a.data(), b.out.data(), n), scalarMap<fractionOf> (b.a.data(), b.out.data(), n))

// JUCE's own vector operations (SSE on this platform) for the same product, beside the layer's.
void BM_multiply_juce (benchmark::State& state)
{
    // JUCE takes the destination first, then the two sources.
    run (state, [] (Buffers& b, int n) { juce::FloatVectorOperations::multiply (b.out.data(), b.a.data(), b.b.data(), n); });
}
BENCHMARK (BM_multiply_juce)->TINDREL_BLOCK_SIZES;

// Table reads along a play head moving at 1.3 samples per sample through a 10-second sample.
namespace
{
    struct TableRead
    {
        TableRead()
        {
            for (size_t i = 0; i < positions.size(); ++i)
                positions[i] = 1000.0f + 1.3f * (float) i;
        }

        // 441000 entries is the 10 seconds the play head crosses, taken at 44100 per second.
        std::vector<float> table = benchmarkSignal (441000, -1.0f, 1.0f, 4u);
        std::vector<float> positions = std::vector<float> (maxN);
        std::vector<float> out = std::vector<float> (maxN);
    };

    template <typename Function>
    void runTableRead (benchmark::State& state, Function&& function)
    {
        // Positions are set once and never advance, so every iteration reads the same stretch of
        // the table.
        TableRead t;
        const int n = (int) state.range (0);

        for (auto _ : state)
        {
            juce::ScopedNoDenormals noDenormals;
            function (t, n);
            // Unlike run, this loop calls no ClobberMemory; only the output pointer is kept
            // observed.
            benchmark::DoNotOptimize (t.out.data());
        }

        countSamples (state);
    }
}

void BM_interpolatedRead_vector (benchmark::State& state)
{
    runTableRead (state, [] (TableRead& t, int n) { vec::interpolatedRead (t.positions.data(), t.table.data(), t.table.size(), t.out.data(), n); });
}

void BM_interpolatedRead_scalar (benchmark::State& state)
{
    runTableRead (state, [] (TableRead& t, int n) { scalarInterpolatedRead (t.positions.data(), t.table.data(), t.table.size(), t.out.data(), n); });
}

BENCHMARK (BM_interpolatedRead_vector)->TINDREL_BLOCK_SIZES;
BENCHMARK (BM_interpolatedRead_scalar)->TINDREL_BLOCK_SIZES;
