// The whole engine rendering offline, as the processor drives the kernel: a fixed note sequence
// at 48 kHz in host blocks of 64, 512 and 1,024 samples, 30 seconds of it per run.
//
// Counters: per_sample (time per stereo frame), x_realtime (seconds of audio rendered per
// second), core_percent (of one core at 48 kHz), the first block's time first_us, and the other
// blocks' times p50_us, p99_us, max_us with max_over_median.

#include "BenchmarkHelpers.h"

#include "tests/support/KernelRig.h"

#include <algorithm>
#include <chrono>

namespace
{
    using namespace ParameterIndex;

    constexpr double rate = 48000.0;
    constexpr double seconds = 30.0;
    struct Patch
    {
        int voices;
        std::vector<std::pair<int, float>> settings;
    };

    // Held notes that loop; every two seconds the chord is released and played again, so its
    // release tails, attacks and voice changes are part of the load.
    const std::vector<std::pair<int, float>> held { { LoopMode, 1.0f }, { SampleStart, 10.0f }, { LoopStart, 20.0f },
                                                    { SampleEnd, 60.0f }, { LoopCrossfade, 20.0f }, { AmpSustain, 1.0f },
                                                    { AmpRelease, 80.0f } };

    std::vector<std::pair<int, float>> with (std::vector<std::pair<int, float>> settings)
    {
        auto all = held;
        all.insert (all.end(), settings.begin(), settings.end());
        return all;
    }

    const Patch normalOne { 1, with ({}) };
    const Patch normalFourteen { 14, with ({}) };

    // The worst realistic patch: clouds through drive and a moving filter, both LFOs at work,
    // vibrato, the delay, and the reverb with its shimmer.
    const Patch cloudFourteen { 14, with ({
        { SamplerMode, 2.0f }, { InnerTurbulence, 40.0f }, { VolumeSpread, 30.0f }, { CloudWindow, 40.0f },
        { CloudRate, 2.0f }, { GrainSize, 150.0f },
        { PreFilterState, 1.0f }, { PreFilterShape, 2.0f }, { PreFilterDrive, 12.0f }, { PreFilterBlend, 70.0f },
        { FilterState, 1.0f }, { FilterType, 0.0f }, { FilterCutoff, 2500.0f }, { FilterResonance, 6.0f },
        { FilterEnvelope, 40.0f },
        { Lfo1Destination1, 21.0f /* "FilterCutoff" */ }, { Lfo1Amount1, 40.0f }, { Lfo1FreeRate, 3.0f },
        { Lfo2SyncMode, 2.0f }, { Lfo2Destination1, 2.0f /* "Pan" */ }, { Lfo2Amount1, 60.0f }, { Lfo2FreeRate, 0.7f },
        { VibratoAmount, 20.0f },
        { DelayState, 1.0f }, { DelayFeedback, 40.0f },
        { ReverbState, 1.0f }, { ReverbShimmerAmount, 50.0f }, { ReverbShimmerPitch, 12.0f } }) };

    int64_t blocksFor (int blockSize) { return (int64_t) (seconds * rate / blockSize); }

    void renderEngine (benchmark::State& state, const Patch& patch)
    {
        const int blockSize = (int) state.range (0);
        KernelRig rig (rate);
        writeBenchmarkSample (rig.kernel.sampleBuffer);
        rig.kernel.transport.isPlaying = true;

        for (const auto& [index, value] : patch.settings)
            rig.set (index, value);

        const auto chord = [&rig, &patch] (bool on)
        {
            for (int v = 0; v < patch.voices; ++v)
            {
                const int note = 41 + v * 3;

                if (on)
                    rig.noteOn (note, 90 + v);
                else
                    rig.noteOff (note);
            }
        };

        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) blockSize));
        const auto period = (int64_t) (2.0 * rate);
        std::vector<double> blockTimes;
        blockTimes.reserve ((size_t) blocksFor (blockSize));
        int64_t position = 0;

        chord (true);

        for (auto _ : state)
        {
            const auto phase = position % period;

            if (phase + blockSize > period - (int64_t) (0.1 * rate) && phase <= period - (int64_t) (0.1 * rate))
                chord (false);
            else if (phase < blockSize && position > 0)
                chord (true);

            const auto start = std::chrono::steady_clock::now();
            rig.renderSegment (out, 0, 0, blockSize);
            const auto end = std::chrono::steady_clock::now();

            blockTimes.push_back (std::chrono::duration<double, std::micro> (end - start).count());
            benchmark::DoNotOptimize (out[0].data());
            position += blockSize;
        }

        double total = 0.0;

        for (auto t : blockTimes)
            total += t;

        const auto audioMicroseconds = (double) blockTimes.size() * blockSize / rate * 1.0e6;

        // The distribution leaves out the first block, which runs cold (first calls into the
        // maths libraries, empty caches); its time is reported on its own.
        const auto first = blockTimes.front();
        blockTimes.erase (blockTimes.begin());
        std::sort (blockTimes.begin(), blockTimes.end());
        const auto at = [&blockTimes] (double fraction) { return blockTimes[(size_t) (fraction * (double) (blockTimes.size() - 1))]; };

        reportTimePerSample (state, (double) blockSize);
        state.counters["x_realtime"] = audioMicroseconds / total;
        state.counters["core_percent"] = 100.0 * total / audioMicroseconds;
        state.counters["first_us"] = first;
        state.counters["p50_us"] = at (0.5);
        state.counters["p99_us"] = at (0.99);
        state.counters["max_us"] = blockTimes.back();
        state.counters["max_over_median"] = blockTimes.back() / at (0.5);
    }
}

void BM_engine_normal_1voice (benchmark::State& state) { renderEngine (state, normalOne); }
void BM_engine_normal_14voices (benchmark::State& state) { renderEngine (state, normalFourteen); }
void BM_engine_cloud_14voices_full (benchmark::State& state) { renderEngine (state, cloudFourteen); }

#define ENGINE_BENCHMARK(name)                                                  \
    BENCHMARK (name)->Arg (64)->Iterations (blocksFor (64))->Unit (benchmark::kMicrosecond);     \
    BENCHMARK (name)->Arg (512)->Iterations (blocksFor (512))->Unit (benchmark::kMicrosecond);   \
    BENCHMARK (name)->Arg (1024)->Iterations (blocksFor (1024))->Unit (benchmark::kMicrosecond)

ENGINE_BENCHMARK (BM_engine_normal_1voice);
ENGINE_BENCHMARK (BM_engine_normal_14voices);
ENGINE_BENCHMARK (BM_engine_cloud_14voices_full);
