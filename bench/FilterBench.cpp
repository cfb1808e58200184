// The biquad against a plain per-sample direct-form filter doing the same work.

#include "BenchmarkHelpers.h"

#include "core/VectorIIR.h"
#include "engine/BiquadFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
    constexpr int maxN = 4096;

    // Direct-form state of one section: the last two inputs and the last two outputs.
    struct Reference
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    // Each output is y = b0·x + b1·x1 + b2·x2 − a1·y1 − a2·y2, written back over x[i]. The state
    // shifts after every sample, so r carries over from one call to the next.
    SCALAR_REFERENCE void scalarBiquad (const BiquadCoefficients& c, Reference& r, float* x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float y = c.b0 * x[i] + c.b1 * r.x1 + c.b2 * r.x2 - c.a1 * r.y1 - c.a2 * r.y2;
            r.x2 = r.x1;
            r.x1 = x[i];
            r.y2 = r.y1;
            r.y1 = y;
            x[i] = y;
        }
    }

    // A 48 kHz lowpass at the given frequency, with resonance 3 and gain 0.
    BiquadCoefficients design (float frequency)
    {
        BiquadCoefficients c;
        c.sampleRate = 48000.0f;
        computeBiquadCoefficients (c, frequency, 3.0f, 0.0f, BiquadFilter::lowpass);
        return c;
    }
}

// Fixed taps, one section: the filter kernel alone.
void BM_iir_vector (benchmark::State& state)
{
    const auto c = design (1000.0f);
    // Built from the same five coefficients as the scalar case, so both run the same filter.
    const vec::BiquadSection section ({ c.b0, c.b1, c.b2, c.a1, c.a2 });
    // Zeroed state, kept across iterations. x is filtered in place, so each iteration filters the
    // last one's output; the scalar case does the same, which keeps the two comparable.
    float delayLine[4] = {};
    auto x = benchmarkSignal (maxN, -1.0f, 1.0f);
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        vec::iirFilter (section, 1, delayLine, x.data(), n);
        benchmark::DoNotOptimize (x.data());
    }

    countSamples (state);
}

void BM_iir_scalar (benchmark::State& state)
{
    const auto c = design (1000.0f);
    Reference r;
    auto x = benchmarkSignal (maxN, -1.0f, 1.0f);
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        scalarBiquad (c, r, x.data(), n);
        benchmark::DoNotOptimize (x.data());
    }

    countSamples (state);
}

BENCHMARK (BM_iir_vector)->TINDREL_BLOCK_SIZES;
BENCHMARK (BM_iir_scalar)->TINDREL_BLOCK_SIZES;

// The voice filter's case: two sections, a swept cutoff and resonance, new coefficients every
// 64 samples.
void BM_biquadSwept_vector (benchmark::State& state)
{
    // Two sections, prepared for one channel at 48 kHz.
    BiquadFilter filter (BiquadFilter::lowpass, 2);
    filter.prepare (1, 48000.0);
    auto x = benchmarkSignal (maxN, -1.0f, 1.0f);
    const auto frequency = benchmarkSignal (maxN, 200.0f, 8000.0f, 2u);
    const auto resonance = benchmarkSignal (maxN, -3.0f, 12.0f, 3u);
    // Frequency and resonance come as per-sample blocks of random values; the third parameter is
    // left empty.
    const BiquadFilterParameters parameters { BlockParameter::block (frequency.data()), BlockParameter::block (resonance.data()), {} };
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        filter.process (x.data(), n, 0, parameters);
        benchmark::DoNotOptimize (x.data());
    }

    countSamples (state);
}

void BM_biquadSwept_scalar (benchmark::State& state)
{
    Reference sections[2];
    BiquadCoefficients c;
    c.sampleRate = 48000.0f;
    auto x = benchmarkSignal (maxN, -1.0f, 1.0f);
    const auto frequency = benchmarkSignal (maxN, 200.0f, 8000.0f, 2u);
    const auto resonance = benchmarkSignal (maxN, -3.0f, 12.0f, 3u);
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;

        // Coefficients are taken from the first sample of every 64-sample step and shared by both
        // sections. At n = 4,096 that is 64 updates; at n = 16 it is one update covering 16
        // samples.
        for (int i = 0; i < n; i += 64)
        {
            computeBiquadCoefficients (c, frequency[(size_t) i], resonance[(size_t) i], 0.0f, BiquadFilter::lowpass);
            // Keeps the last step inside n: 16 when n is 16.
            const int length = std::min (64, n - i);
            scalarBiquad (c, sections[0], x.data() + i, length);
            scalarBiquad (c, sections[1], x.data() + i, length);
        }

        benchmark::DoNotOptimize (x.data());
    }

    countSamples (state);
}

BENCHMARK (BM_biquadSwept_vector)->TINDREL_BLOCK_SIZES;
BENCHMARK (BM_biquadSwept_scalar)->TINDREL_BLOCK_SIZES;

// The same swept filter for eight voices at once, each voice's coefficients changing every 64
// samples at its own phase (its note began elsewhere): items are voice-samples, comparable
// with BM_biquadSwept_vector's samples.
void BM_biquadSwept_lanes (benchmark::State& state)
{
    constexpr int voices = vec::maxIIRLanes;
    BiquadCoefficients c;
    c.sampleRate = 48000.0f;
    const auto frequency = benchmarkSignal (maxN, 200.0f, 8000.0f, 2u);
    const auto resonance = benchmarkSignal (maxN, -3.0f, 12.0f, 3u);
    const int n = (int) state.range (0);

    std::vector<std::vector<float>> signals;
    std::vector<std::vector<vec::IIRLaneChange>> changes (voices);
    // Each lane gets a zeroed delay line sized for two sections.
    float delayLines[voices][vec::iirDelayLineSize (2)] {};
    vec::IIRLane lanes[voices];

    for (int v = 0; v < voices; ++v)
    {
        signals.push_back (benchmarkSignal (maxN, -1.0f, 1.0f, 10u + (unsigned) v));

        // Each voice's changes are built for this run's n only.
        for (int i = 0; i < n; i += 64)
        {
            // Voice v changes 7·v samples before the others, clamped at 0. Voice 3, for example,
            // changes at 0, 43, 107, …, so its first change is always at sample 0.
            const int at = std::max (i - v * 7, 0);
            computeBiquadCoefficients (c, frequency[(size_t) at], resonance[(size_t) at], 0.0f, BiquadFilter::lowpass);
            changes[(size_t) v].push_back ({ at, { c.b0, c.b1, c.b2, c.a1, c.a2 } });
        }

        // A lane holds pointers into signals, delayLines and changes. The inner vectors' buffers
        // survive signals' reallocation because vectors move their storage when reallocated.
        lanes[v] = { signals[(size_t) v].data(), delayLines[v], changes[(size_t) v].data(), (int) changes[(size_t) v].size() };
    }

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        vec::iirFilterLanes (lanes, voices, 2, n);
        benchmark::DoNotOptimize (delayLines);
    }

    // Voice-samples: at n = 64 with eight lanes, 512 items per iteration.
    state.SetItemsProcessed (state.iterations() * state.range (0) * voices);
}

BENCHMARK (BM_biquadSwept_lanes)->TINDREL_BLOCK_SIZES;
