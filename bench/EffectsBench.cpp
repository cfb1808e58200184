// The master effects as the voice sum runs them: ping-pong delay, reverb and shimmer all on.

#include "BenchmarkHelpers.h"

#include "core/ParameterIndex.h"
#include "engine/Effects.h"
#include "engine/NoteConversions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>

namespace
{
    // The largest block the range below asks for, so every input and parameter block covers any n
    // the benchmark runs.
    constexpr int maxN = 4096;
    constexpr double rate = 48000.0;

    // The effects with every parameter's block held at a typical setting.
    struct EffectsChain
    {
        EffectsChain()
        {
            using namespace ParameterIndex;
            // The effects are prepared for two channels at 48 kHz before any parameter record is
            // pointed at data.
            effects.prepare (2, rate);
            parameters.ensureBuffer (ReverbShimmerAmount);

            // Values are in each parameter's own units as listed; only the reverb's low cut is
            // given as a note, converted from 200 Hz.
            const std::pair<int, float> settings[] = {
                { DelayFeedback, 0.5f }, { DelayFreeTime, 250.0f }, { DelayLowPass, 10000.0f }, { DelayHighPass, 200.0f },
                { DelayStereo, 1.0f }, { DelayMix, 50.0f }, { ReverbPreDelay, 20.0f }, { ReverbLowCut, frequencyToNote (200.0f) },
                { ReverbLength, 2.3f }, { ReverbColor, 3000.0f }, { ReverbMix, 50.0f }, { ReverbRoomSize, 50.0f },
                { ReverbModulationRate, 2.5f }, { ReverbModulationAmount, 30.0f }, { ReverbShimmerPitch, 12.0f },
                { ReverbShimmerDelayTime, 200.0f }, { ReverbShimmerAmount, 50.0f },
            };

            // Each setting gets a block of maxN copies of its value, and the record points at that
            // block's storage; the vector is never resized afterwards, so the pointer stays valid
            // for the chain's life.
            for (const auto& [index, value] : settings)
            {
                auto& block = blocks[index];
                block.assign (maxN, value);
                parameters.getRecord ((uint64_t) index)->data = block.data();
            }

            // The on/off and sync switches are set through setParameter rather than through
            // per-sample blocks.
            effects.setParameter (DelayState, 1.0f);
            effects.setParameter (DelaySyncMode, 0.0f);
            effects.setParameter (ReverbState, 1.0f);
        }

        Effects effects;
        ParameterBufferList parameters;
        std::map<int, std::vector<float>> blocks;
    };
}

// Time per sample frame (both channels), per block size.
void BM_effects_chain (benchmark::State& state)
{
    EffectsChain chain;
    const auto inputLeft = benchmarkSignal (maxN, -0.5f, 0.5f, 1u);
    const auto inputRight = benchmarkSignal (maxN, -0.5f, 0.5f, 2u);
    std::vector<float> left (maxN), right (maxN);
    const int n = (int) state.range (0);

    // Each iteration restores the same n input samples, so the effects never reprocess their own
    // output; the copies are inside the timed loop and are counted in the time.
    for (auto _ : state)
    {
        juce::ScopedNoDenormals noDenormals;
        std::copy (inputLeft.begin(), inputLeft.begin() + n, left.begin());
        std::copy (inputRight.begin(), inputRight.begin() + n, right.begin());
        // Tells the parameter list how many samples of each block this render uses; it is set
        // before either render reads the blocks.
        chain.parameters.blockLength = (uint64_t) n;
        // Delay on each channel in place (channel index 0 then 1), then the reverb over both: the
        // chain's order.
        chain.effects.renderDelay (left.data(), n, 0, chain.parameters);
        chain.effects.renderDelay (right.data(), n, 1, chain.parameters);
        chain.effects.renderReverb (left.data(), right.data(), n, chain.parameters);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    countSamples (state);
    // For example, 10 µs per iteration at n = 512 gives per_sample of about 19.5 ns.
    reportTimePerSample (state, (double) n);
}

// Seven block sizes: 64, 128, …, 4,096.
BENCHMARK (BM_effects_chain)->RangeMultiplier (2)->Range (64, 4096);

// One delay read of 512 samples in the owners' chunks, per way the delay moves: held (the
// delay line), swaying slowly (the reverb's modulated lines) and sweeping at a sample per
// sample (the shimmer's pitch shifter an octave up).
void BM_delayRead (benchmark::State& state)
{
    enum Motion { held, swaying, sweeping };
    // The two arguments give six cases: motion 0 to 2, each with linear or cubic interpolation.
    const auto motion = (Motion) state.range (0);
    const bool cubic = state.range (1) != 0;
    constexpr int n = 512;

    DelayBuffer buffer;
    buffer.allocate (rate, 1000.0f);
    const auto signal = benchmarkSignal ((size_t) buffer.length, -0.5f, 0.5f, 3u);
    // The whole buffer is written once, before timing, so every read lands on signal.
    DelayLine::write (buffer, signal.data(), buffer.length);

    std::vector<float> delays (n), output (n);

    for (int i = 0; i < n; ++i)
    {
        // Delay in seconds per output sample. Held stays at 0.25. Swaying is 0.05 ± 0.00125 at 2.5
        // Hz. Sweeping falls by one sample each sample, from 0.4 to about 0.3894 at i = 511.
        const float seconds = motion == held      ? 0.25f
                            : motion == swaying   ? 0.05f + 0.00125f * std::sin (2.0f * 3.14159265f * 2.5f * (float) i / (float) rate)
                                                  : 0.4f - (float) i / (float) rate;
        delays[(size_t) i] = seconds;
    }

    DelayReader reader;
    reader.sampleRate = (float) rate;
    reader.interpolation = cubic ? DelayReader::cubic : DelayReader::linear;

    for (auto _ : state)
    {
        // Each call reads chunkLength samples starting at offset, the chunk size the delay's
        // owners use.
        for (int offset = 0; offset < n; offset += DelayLine::chunkLength)
            DelayLine::readInterpolated (reader, delays.data() + offset, output.data() + offset, buffer, DelayLine::chunkLength);

        benchmark::DoNotOptimize (output.data());
    }

    reportTimePerSample (state, (double) n);
}

BENCHMARK (BM_delayRead)->ArgsProduct ({ { 0, 1, 2 }, { 0, 1 } })->ArgNames ({ "motion", "cubic" });
