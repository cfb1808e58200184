// The whole engine rendering offline, as the processor drives the kernel: a fixed note sequence
// at 48 kHz in host blocks of 64, 512 and 1,024 samples, 30 seconds of it per run.
//
// Two passes, because timing each block costs more than a small block itself:
//
// BM_engine_<patch>: throughput. Nothing but the blocks runs inside the loop. Counters:
// per_sample (processor time per stereo frame), x_realtime (seconds of audio rendered per
// second of processor time), core_percent (of one core at 48 kHz), and context_switches over
// the whole run (counted once before and once after it: a run that lost its core often is a
// noisy one).
//
// BM_engine_block_times_<patch>: the block-time distribution. Each block is timed with the
// steady clock (no system call); the time column is the blocks' own. Counters: the first
// block's time first_us, and the other blocks' times p50_us, p99_us, max_us with
// max_over_median. These leave out the blocks in which the thread lost its core to another
// process (counted as descheduled_blocks): a plug-in's audio thread is not preempted so, and
// on a shared core each such block carries a whole time slice. Only after a block slower than
// a millisecond is the thread's count of context switches read (a read costs more than a
// small block and leaves the caches colder than the engine left them); a block is counted as
// descheduled when the count grew since the last read. So that a switch long before a slow
// block isn't blamed on it, the count is read again, outside the timed blocks, once at least
// 5 ms of blocks have passed since the last read.

#include "BenchmarkHelpers.h"

#include "EnginePatches.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <ctime>

namespace
{
    constexpr double rate = 48000.0;
    constexpr double seconds = 30.0;

    int64_t blocksFor (int blockSize) { return (int64_t) (seconds * rate / blockSize); }

    long contextSwitches()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_nivcsw + usage.ru_nvcsw;
    }

    // The thread's processor time in seconds: what the library measures around the loop.
    double threadSeconds()
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
    }

    void renderEngine (benchmark::State& state, const engine_patches::Patch& patch)
    {
        const int blockSize = (int) state.range (0);
        engine_patches::Player player (patch, rate);
        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) blockSize));

        const auto switchesBefore = contextSwitches();
        const auto start = threadSeconds();

        for (auto _ : state)
        {
            player.cue (blockSize);
            player.render (out, blockSize);
            benchmark::DoNotOptimize (out[0].data());
        }

        const auto processorSeconds = threadSeconds() - start;
        const auto switches = contextSwitches() - switchesBefore;
        const auto audioSeconds = (double) state.iterations() * blockSize / rate;

        reportTimePerSample (state, (double) blockSize);
        state.counters["x_realtime"] = audioSeconds / processorSeconds;
        state.counters["core_percent"] = 100.0 * processorSeconds / audioSeconds;
        state.counters["context_switches"] = (double) switches;
    }

    void timeEngineBlocks (benchmark::State& state, const engine_patches::Patch& patch)
    {
        const int blockSize = (int) state.range (0);
        engine_patches::Player player (patch, rate);
        std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) blockSize));
        std::vector<double> blockTimes;
        blockTimes.reserve ((size_t) blocksFor (blockSize));

        constexpr double slowBlockMicroseconds = 1000.0, rereadMicroseconds = 5000.0;
        int64_t descheduled = 0;
        auto switches = contextSwitches();
        double sinceRead = 0.0;

        for (auto _ : state)
        {
            player.cue (blockSize);
            const auto start = std::chrono::steady_clock::now();
            player.render (out, blockSize);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (out[0].data());

            const auto microseconds = std::chrono::duration<double, std::micro> (end - start).count();
            state.SetIterationTime (microseconds * 1.0e-6);
            bool lostCore = false;
            sinceRead += microseconds;

            if (microseconds > slowBlockMicroseconds)
            {
                const auto now = contextSwitches();
                lostCore = now != switches;
                switches = now;
                sinceRead = 0.0;
            }
            else if (sinceRead > rereadMicroseconds)
            {
                switches = contextSwitches();
                sinceRead = 0.0;
            }

            // The first block is always kept: it is reported on its own below.
            if (lostCore && ! blockTimes.empty())
                ++descheduled;
            else
                blockTimes.push_back (microseconds);
        }

        // The distribution leaves out the first block, which runs cold (first calls into the
        // maths libraries, empty caches); its time is reported on its own.
        const auto first = blockTimes.front();
        blockTimes.erase (blockTimes.begin());
        std::sort (blockTimes.begin(), blockTimes.end());
        const auto at = [&blockTimes] (double fraction) { return blockTimes[(size_t) (fraction * (double) (blockTimes.size() - 1))]; };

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

void BM_engine_block_times_normal_1voice (benchmark::State& state) { timeEngineBlocks (state, engine_patches::normalOne()); }
void BM_engine_block_times_normal_14voices (benchmark::State& state) { timeEngineBlocks (state, engine_patches::normalFourteen()); }
void BM_engine_block_times_cloud_14voices_full (benchmark::State& state) { timeEngineBlocks (state, engine_patches::cloudFourteen()); }

#define ENGINE_BENCHMARK(name)                                                  \
    BENCHMARK (name)->Arg (64)->Iterations (blocksFor (64))->Unit (benchmark::kMicrosecond);     \
    BENCHMARK (name)->Arg (512)->Iterations (blocksFor (512))->Unit (benchmark::kMicrosecond);   \
    BENCHMARK (name)->Arg (1024)->Iterations (blocksFor (1024))->Unit (benchmark::kMicrosecond)

#define ENGINE_BLOCK_TIMES_BENCHMARK(name)                                                                        \
    BENCHMARK (name)->Arg (64)->Iterations (blocksFor (64))->UseManualTime()->Unit (benchmark::kMicrosecond);     \
    BENCHMARK (name)->Arg (512)->Iterations (blocksFor (512))->UseManualTime()->Unit (benchmark::kMicrosecond);   \
    BENCHMARK (name)->Arg (1024)->Iterations (blocksFor (1024))->UseManualTime()->Unit (benchmark::kMicrosecond)

ENGINE_BENCHMARK (BM_engine_normal_1voice);
ENGINE_BENCHMARK (BM_engine_normal_14voices);
ENGINE_BENCHMARK (BM_engine_cloud_14voices_full);

ENGINE_BLOCK_TIMES_BENCHMARK (BM_engine_block_times_normal_1voice);
ENGINE_BLOCK_TIMES_BENCHMARK (BM_engine_block_times_normal_14voices);
ENGINE_BLOCK_TIMES_BENCHMARK (BM_engine_block_times_cloud_14voices_full);
