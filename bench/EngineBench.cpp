// The whole engine rendering offline, as the processor drives the kernel: a fixed note sequence
// at 48 kHz in host blocks of 64, 512 and 1,024 samples, 30 seconds of it per run.
//
// Counters: per_sample (time per stereo frame), x_realtime (seconds of audio rendered per
// second), core_percent (of one core at 48 kHz), the first block's time first_us, and the other
// blocks' times p50_us, p99_us, max_us with max_over_median. These leave out the blocks in which
// the thread lost its core to another process (counted as descheduled_blocks): a plug-in's audio
// thread is not preempted so, and on a shared core each such block carries a whole time slice.

#include "BenchmarkHelpers.h"

#include "EnginePatches.h"

#include <algorithm>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 30.0;

    int64_t blocksFor (int blockSize) { return (int64_t) (seconds * rate / blockSize); }

    void renderEngine (benchmark::State& state, const engine_patches::Patch& patch)
    {
        const int blockSize = (int) state.range (0);
        engine_patches::Player player (patch, rate);
        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) blockSize));
        std::vector<double> blockTimes;
        blockTimes.reserve ((size_t) blocksFor (blockSize));

        int64_t descheduled = 0;

        for (auto _ : state)
        {
            player.cue (blockSize);
            const auto block = engine_patches::timeBlock ([&] { player.render (out, blockSize); });
            benchmark::DoNotOptimize (out[0].data());

            // The first block is always kept: it is reported on its own below.
            if (block.descheduled && ! blockTimes.empty())
                ++descheduled;
            else
                blockTimes.push_back (block.microseconds);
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
        state.counters["descheduled_blocks"] = (double) descheduled;
    }
}

void BM_engine_normal_1voice (benchmark::State& state) { renderEngine (state, engine_patches::normalOne()); }
void BM_engine_normal_14voices (benchmark::State& state) { renderEngine (state, engine_patches::normalFourteen()); }
void BM_engine_cloud_14voices_full (benchmark::State& state) { renderEngine (state, engine_patches::cloudFourteen()); }

#define ENGINE_BENCHMARK(name)                                                  \
    BENCHMARK (name)->Arg (64)->Iterations (blocksFor (64))->Unit (benchmark::kMicrosecond);     \
    BENCHMARK (name)->Arg (512)->Iterations (blocksFor (512))->Unit (benchmark::kMicrosecond);   \
    BENCHMARK (name)->Arg (1024)->Iterations (blocksFor (1024))->Unit (benchmark::kMicrosecond)

ENGINE_BENCHMARK (BM_engine_normal_1voice);
ENGINE_BENCHMARK (BM_engine_normal_14voices);
ENGINE_BENCHMARK (BM_engine_cloud_14voices_full);
