// The envelope and the LFO against plain per-sample implementations of the same behaviour.

#include "BenchmarkHelpers.h"

#include "engine/ADSR.h"
#include "engine/BiquadFilter.h"
#include "engine/Lfo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
    // Every buffer holds 4096 samples, so a benchmark's block size taken from state.range(0) must
    // not exceed this.
    constexpr int maxN = 4096;
    constexpr double rate = 48000.0;

    // The voice's inputs: a gate held for three quarters of each block, per-sample times.
    struct EnvelopeInputs
    {
        EnvelopeInputs()
        {
            // Samples 0 to 3071 carry a held gate and samples 3072 to 4095 a released one. A block
            // of 3072 samples or fewer therefore sees only the held part.
            for (int i = 0; i < maxN; ++i)
                gate[(size_t) i] = (i % 4096) < 3072 ? 1.0f : 0.0f;
        }

        std::vector<float> gate = std::vector<float> (maxN);
        std::vector<float> peak = std::vector<float> (maxN, 0.9f);
        std::vector<float> trigger = std::vector<float> (maxN, 0.0f);
        // Decay and release vary from sample to sample, so both implementations must derive their
        // rates inside the loop rather than once per block.
        std::vector<float> decay = benchmarkSignal (maxN, 50.0f, 60.0f, 2u);
        std::vector<float> sustain = std::vector<float> (maxN, 0.5f);
        std::vector<float> release = benchmarkSignal (maxN, 20.0f, 30.0f, 3u);
        std::vector<float> out = std::vector<float> (maxN);
    };

    // The same state machine, its rates computed inline per sample.
    struct ScalarEnvelope
    {
        // The envelope starts in release (state 2) at level 0, so it stays silent until the first
        // rising gate switches it to attack.
        int state = 2;
        float level = 0.0f;
        bool previousGate = false;
        float releaseStart = 1.0f;
    };

    // Advances one sample per loop pass. State 0 climbs linearly toward the peak, state 1 moves
    // toward sustain times peak, and state 2 falls linearly from the level held when the gate
    // dropped. Both attack and decay clamp their times to at least 0.01 ms, so a zero time cannot
    // divide by zero. With 5 ms at 48 kHz, attackRate is 1000 / (5 × 48000) = 1/240, so the attack
    // rises from 0 to a 0.9 peak in 240 samples.
    SCALAR_REFERENCE void scalarEnvelope (ScalarEnvelope& e, EnvelopeInputs& in, float attackMs, int n)
    {
        const float attackRate = (float) (1000.0 / (std::max (attackMs, 0.01f) * rate));

        for (int i = 0; i < n; ++i)
        {
            // For a 50 ms decay this gives 1000 / (50 × 48000) = 1/2400 per sample.
            const float decayRate = 1000.0f / (std::max (in.decay[(size_t) i], 0.01f) * (float) rate);
            const float releaseRate = 1000.0f / (std::max (in.release[(size_t) i], 0.01f) * (float) rate);
            const float g = in.gate[(size_t) i], peak = in.peak[(size_t) i];
            float step = 0.0f, upper = 1.0f, lower = 0.0f;

            // The falling edge stores the current level, which makes the release slope fixed. For
            // example, 0.45 with a 20 ms release steps by −0.45/960 and reaches 0 after 960
            // samples.
            if (g == 0.0f && e.previousGate)
            {
                e.releaseStart = e.level;
                e.state = 2;
            }
            else if (g == 1.0f && ! e.previousGate)
            {
                e.state = 0;
            }

            if (e.state == 0)
            {
                // The attack clamps the level to exactly the peak, so this equality test can
                // succeed. It switches to state 1 at once, so the decay branch below runs in the
                // same sample.
                if (e.level == peak)
                    e.state = 1;
                else if (peak > e.level)
                {
                    step = peak * attackRate;
                    upper = peak;
                }
            }

            if (e.state == 1)
            {
                const float target = in.sustain[(size_t) i] * peak;
                // The step is a fixed fraction of the remaining distance. The clamp bound is set
                // to the target on the side the level approaches from, so a step can never
                // overshoot it. With a 0.9 peak and 0.5 sustain, the target is 0.45 and the first
                // step from 0.9 is −0.45/2400.
                step = (target - e.level) * decayRate;
                (e.level > target ? lower : upper) = target;
            }
            else if (e.state == 2 && e.level != 0.0f)
            {
                step = -(e.releaseStart * releaseRate);
            }

            // The output is written before the level is updated, so out[i] is the square of the
            // level the sample entered with.
            in.out[(size_t) i] = e.level * e.level;
            e.level = std::max (std::min (e.level + step, upper), lower);
            // Any nonzero gate counts as held here, but only a gate of exactly 1.0 starts the
            // attack.
            e.previousGate = g != 0.0f;
        }
    }
}

void BM_envelope_vector (benchmark::State& state)
{
    EnvelopeInputs in;
    // The envelope's state persists across iterations, as the scalar one's does, so each timed
    // block continues from where the previous block ended.
    VornixDSP::ADSR adsr;
    adsr.prepare (1, rate);
    const ADSRParameters parameters { BlockParameter::constant (5.0f), BlockParameter::block (in.decay.data()),
                                      BlockParameter::block (in.sustain.data()), BlockParameter::block (in.release.data()) };
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        // Flushing denormals keeps the tiny levels near the end of a release or decay from slowing
        // either implementation.
        juce::ScopedNoDenormals noDenormals;
        adsr.render (in.out.data(), n, in.gate.data(), in.peak.data(), in.trigger.data(), parameters);
        benchmark::DoNotOptimize (in.out.data());
    }

    countSamples (state);
}

void BM_envelope_scalar (benchmark::State& state)
{
    EnvelopeInputs in;
    ScalarEnvelope e;
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        scalarEnvelope (e, in, 5.0f, n);
        benchmark::DoNotOptimize (in.out.data());
    }

    countSamples (state);
}

BENCHMARK (BM_envelope_vector)->TINDREL_BLOCK_SIZES;
BENCHMARK (BM_envelope_scalar)->TINDREL_BLOCK_SIZES;

namespace
{
    // A voice LFO: free sine with depth, smoothed by a 100 Hz low-pass, per sample.
    struct ScalarLfo
    {
        // The phase is measured in cycles and kept within [0, 1).
        float phase = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        BiquadCoefficients smoother;
    };

    SCALAR_REFERENCE void scalarFreeLfo (ScalarLfo& l, const float* rates, const float* depth, float* out, int n)
    {
        // Only the first rate value is read, clamped to 0.01–80 Hz. At 3 Hz the increment is
        // 3/48000 = 0.0000625 cycles per sample.
        const float increment = std::max (std::min (rates[0], 80.0f), 0.01f) / (float) rate;
        const auto& c = l.smoother;

        for (int i = 0; i < n; ++i)
        {
            // The phase is derived from the block's start plus i increments rather than
            // accumulated, so rounding cannot build up within a block.
            const float p = l.phase + (float) i * increment;
            // Subtracting a quarter turn turns the sine into −cos, so the output starts at −1 when
            // the phase is 0. A depth of 80 scales it to ±0.8.
            const float value = std::sin (6.2831855f * (p - std::trunc (p)) - 1.5707964f) * depth[i] * 0.01f;
            // This is a direct-form-I biquad: the two previous inputs and outputs are shifted
            // along after each sample.
            const float y = c.b0 * value + c.b1 * l.x1 + c.b2 * l.x2 - c.a1 * l.y1 - c.a2 * l.y2;
            l.x2 = l.x1;
            l.x1 = value;
            l.y2 = l.y1;
            l.y1 = y;
            out[i] = y;
        }

        const float next = l.phase + (float) n * increment;
        // Wrapping by trunc keeps the stored phase within [0, 1), which preserves float precision
        // across many blocks.
        l.phase = next - std::trunc (next);
    }

    SCALAR_REFERENCE void scalarTempoLfo (double beatPosition, float cycle, float beatsPerSample, float* out, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            // Each call starts from the same beat position, so every iteration renders the same
            // block.
            const float x = std::fmod ((float) beatPosition + (float) i * beatsPerSample, cycle);
            out[i] = std::sin (6.2831855f * x / cycle);
        }
    }
}

void BM_lfoFree_vector (benchmark::State& state)
{
    Lfo lfo;
    lfo.prepare (1, rate);
    lfo.smoothing = true;
    lfo.squareDepth = false;
    const std::vector<float> rates (maxN, 3.0f), depth (maxN, 80.0f);
    std::vector<float> out (maxN);
    LfoParameters parameters;
    parameters.rate = rates.data();
    parameters.depth = depth.data();
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        lfo.render (out.data(), n, 0, parameters, nullptr);
        benchmark::DoNotOptimize (out.data());
    }

    countSamples (state);
}

void BM_lfoFree_scalar (benchmark::State& state)
{
    ScalarLfo l;
    // The sample rate is set before the coefficients are computed for it.
    l.smoother.sampleRate = (float) rate;
    computeBiquadCoefficients (l.smoother, 100.0f, -3.0f, 0.0f, BiquadFilter::lowpass);
    const std::vector<float> rates (maxN, 3.0f), depth (maxN, 80.0f);
    std::vector<float> out (maxN);
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        scalarFreeLfo (l, rates.data(), depth.data(), out.data(), n);
        benchmark::DoNotOptimize (out.data());
    }

    countSamples (state);
}

BENCHMARK (BM_lfoFree_vector)->TINDREL_BLOCK_SIZES;
BENCHMARK (BM_lfoFree_scalar)->TINDREL_BLOCK_SIZES;

void BM_lfoTempo_vector (benchmark::State& state)
{
    Lfo lfo;
    lfo.prepare (1, rate);
    lfo.syncMode = Lfo::tempoSync;
    lfo.playing = true;
    lfo.beatPosition = 1234.5;
    lfo.syncRate = 0.25f;
    std::vector<float> out (maxN);
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        lfo.render (out.data(), n, 0, {}, nullptr);
        benchmark::DoNotOptimize (out.data());
    }

    countSamples (state);
}

void BM_lfoTempo_scalar (benchmark::State& state)
{
    std::vector<float> out (maxN);
    const int n = (int) state.range (0);

    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        // 2.0 / rate is the number of beats per sample at two beats a second (120 BPM), and the
        // cycle is one beat.
        scalarTempoLfo (1234.5, 1.0f, (float) (2.0 / rate), out.data(), n);
        benchmark::DoNotOptimize (out.data());
    }

    countSamples (state);
}

BENCHMARK (BM_lfoTempo_vector)->TINDREL_BLOCK_SIZES;
BENCHMARK (BM_lfoTempo_scalar)->TINDREL_BLOCK_SIZES;
