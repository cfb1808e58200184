// What an instance costs before it plays a note: the plug-in's processor constructed and
// prepared (48 kHz, blocks of 512, the default state), and the engine alone (constructed and
// prepared the way the processor prepares it).
//
// Each iteration builds one more instance and keeps it. The time columns are one instance's
// construction and preparation: wall time, and the processor time of every thread of the
// process (an instance starts threads of its own). resident_kb_per_instance is the growth of
// the process's resident memory over the iterations, divided by their number. One instance is
// built before the loop, so that what the process sets up once (JUCE, the tables every
// instance shares) is left out.
//
// The processor is measured with preset folders that are empty (temporary ones), with the
// user's own (the standard folders under HOME), whose preset catalogue it reads, and with
// empty folders and a take armed. Run each case in a process of its own
// (--benchmark_filter=BM_instance_engine/ and so on): memory that one case frees is given
// back before the next measures, but the heap keeps some of it.

#include "BenchmarkHelpers.h"

#include "core/TindrelProcessor.h"

#include <juce_events/juce_events.h>

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int instances = 8;

    double residentKilobytes()
    {
        std::ifstream statm ("/proc/self/statm");
        long pages = 0, resident = 0;
        statm >> pages >> resident;
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1024.0;
    }

    // Empty temporary preset folders, removed at the end of the program.
    struct EmptyFolders
    {
        EmptyFolders()
        {
            root.createDirectory();
            folders.factoryRoot = root.getChildFile ("factory");
            folders.userRoot = root.getChildFile ("user");
            folders.settingsRoot = root.getChildFile ("settings");
        }

        ~EmptyFolders() { root.deleteRecursively(); }

        const juce::File root = juce::File::createTempFile ("tindrel-footprint");
        PresetFolders folders;
    };

    const PresetFolders& emptyFolders()
    {
        static const EmptyFolders empty;
        return empty.folders;
    }

    std::unique_ptr<TindrelProcessor> makeProcessor (const PresetFolders& folders)
    {
        auto processor = std::make_unique<TindrelProcessor> (folders);
        processor->prepareToPlay (rate, blockSize);
        return processor;
    }

    std::unique_ptr<TindrelDSPKernel> makeEngine()
    {
        auto kernel = std::make_unique<TindrelDSPKernel>();
        kernel->sampleRate = rate;
        kernel->numChannels = 2;
        kernel->maximumBlockSize = blockSize;
        kernel->smoothingSamples = (uint64_t) std::floor (rate * (double) 0.02f);
        kernel->getParameterList().smoothingSamples = kernel->smoothingSamples;
        kernel->prepare();
        return kernel;
    }

    template <typename Make>
    void buildInstances (benchmark::State& state, Make&& make)
    {
        using Instance = decltype (make());
        std::vector<Instance> kept;
        kept.reserve ((size_t) state.max_iterations + 1);
        kept.push_back (make());

        // Memory freed by earlier benchmarks goes back to the system first, so that it is not
        // reused unseen.
        malloc_trim (0);
        const auto before = residentKilobytes();

        for (auto _ : state)
            kept.push_back (make());

        state.counters["resident_kb_per_instance"] = (residentKilobytes() - before) / (double) state.iterations();
    }
}

void BM_instance_processor_empty_folders (benchmark::State& state)
{
    buildInstances (state, [] { return makeProcessor (emptyFolders()); });
}

void BM_instance_processor_user_folders (benchmark::State& state)
{
    buildInstances (state, [] { return makeProcessor (PresetFolders::standard()); });
}

// As the empty folders' case, with "Record" switched on: the recorder's thread then faults the
// record buffers in, which the case waits for (its time included).
void BM_instance_processor_recording_armed (benchmark::State& state)
{
    buildInstances (state, []
    {
        auto processor = makeProcessor (emptyFolders());
        processor->getParameterState().getParameter ("Record")->setValueNotifyingHost (1.0f);

        while (! processor->getRecorder().areBuffersPrepared())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return processor;
    });
}

void BM_instance_engine (benchmark::State& state)
{
    buildInstances (state, [] { return makeEngine(); });
}

// One instance's whole life on this thread (constructed, prepared, destroyed), alone or while
// eight or sixteen other instances' recorder threads fault their record buffers in ("Record" switched on
// just before, outside the time): an instance never waits for another's memory.
void BM_instance_lifetime (benchmark::State& state)
{
    const auto others = (int) state.range (0);
    makeProcessor (emptyFolders()).reset();

    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<std::unique_ptr<TindrelProcessor>> arming;

        for (int i = 0; i < others; ++i)
            arming.push_back (makeProcessor (emptyFolders()));

        for (auto& other : arming)
            other->getParameterState().getParameter ("Record")->setValueNotifyingHost (1.0f);

        state.ResumeTiming();
        makeProcessor (emptyFolders()).reset();
        state.PauseTiming();

        // Whether the others were still preparing when the instance was gone.
        for (auto& other : arming)
            if (! other->getRecorder().areBuffersPrepared())
                state.counters["others_still_preparing"] += 1.0;

        arming.clear();
        state.ResumeTiming();
    }

    state.counters["others_still_preparing"] /= (double) state.iterations();
}

BENCHMARK (BM_instance_processor_empty_folders)->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_processor_user_folders)->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_processor_recording_armed)->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_engine)->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_lifetime)->Arg (0)->Arg (8)->Arg (16)->Iterations (16)->UseRealTime()->Unit (benchmark::kMillisecond);
