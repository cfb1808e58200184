// What an instance costs before it plays a note: the plug-in's processor constructed and
// prepared (at the rate given as the argument, blocks of 512, the default state), and the
// engine alone (constructed and prepared the way the processor prepares it).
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
// (--benchmark_filter=BM_instance_engine/48000/ and so on): memory that one case frees is
// given back before the next measures, but the heap keeps some of it.
//
// BM_instances_idle is what prepared instances cost while they do nothing (see there).

#include "BenchmarkHelpers.h"
#include "ThreadActivity.h"

#include "core/TindrelProcessor.h"

#include <juce_events/juce_events.h>

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
    // JUCE's own message dispatch (its runDispatchLoopUntil needs modal loops, which are off).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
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

    std::unique_ptr<TindrelProcessor> makeProcessor (const PresetFolders& folders, double rate = 48000.0)
    {
        auto processor = std::make_unique<TindrelProcessor> (folders);
        processor->prepareToPlay (rate, blockSize);
        return processor;
    }

    std::unique_ptr<TindrelDSPKernel> makeEngine (double rate)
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
    const auto rate = (double) state.range (0);
    buildInstances (state, [rate] { return makeProcessor (emptyFolders(), rate); });
}

void BM_instance_processor_user_folders (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    buildInstances (state, [rate] { return makeProcessor (PresetFolders::standard(), rate); });
}

// As the empty folders' case, with "Record" switched on: the recorder's thread then faults the
// record buffers in, which the case waits for (its time included).
void BM_instance_processor_recording_armed (benchmark::State& state)
{
    const auto rate = (double) state.range (0);

    buildInstances (state, [rate]
    {
        auto processor = makeProcessor (emptyFolders(), rate);
        processor->getParameterState().getParameter ("Record")->setValueNotifyingHost (1.0f);

        while (! processor->getRecorder().areBuffersPrepared())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return processor;
    });
}

void BM_instance_engine (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    buildInstances (state, [rate] { return makeEngine (rate); });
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

// 32 instances constructed and prepared (48 kHz, blocks of 512), none playing or recording, while
// this thread runs the message loop as a host's message thread does. Each iteration is a second
// of that. Per second: the wake-ups of the instances' recorder threads ("Sample recorder"), of the
// watch they share ("Tindrel watch"), and of every other thread but this one (JUCE's timer thread
// among them); the processor time of the recorder threads and the watch, and of the whole process
// (this thread's handling of the instances' timers included), in percent of one core.
// BM_hosted_instances_idle measures the same through the built VST3, as a host sees it.
void BM_instances_idle (benchmark::State& state)
{
    constexpr int count = 32;
    std::vector<std::unique_ptr<TindrelProcessor>> idle;

    for (int i = 0; i < count; ++i)
        idle.push_back (makeProcessor (emptyFolders()));

    // For a second: the loop sleeps until a message arrives, as a host's does.
    const auto runMessageLoop = []
    {
        struct Second : juce::Timer
        {
            Second() { startTimer (1000); }
            void timerCallback() override { stopTimer(); }
        } second;

        while (second.isTimerRunning())
            juce::dispatchNextMessageOnSystemQueue (false);
    };

    // What construction set going (the preset folders' scans) settles first.
    runMessageLoop();

    const auto activity = []
    {
        return std::array<ThreadActivity, 3> { threadActivity ("Sample recorder"), threadActivity ("Tindrel watch"), threadActivity() };
    };

    const auto before = activity();
    const auto processBefore = processSeconds();
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        runMessageLoop();

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto after = activity();
    const auto wakeups = [&] (size_t i) { return (double) (after[i].wakeups - before[i].wakeups) / seconds; };
    const auto runTime = [&] (size_t i) { return (after[i].runSeconds - before[i].runSeconds) / seconds; };

    state.counters["recorder_wakeups_per_second"] = wakeups (0);
    state.counters["watch_wakeups_per_second"] = wakeups (1);
    state.counters["other_wakeups_per_second"] = wakeups (2) - wakeups (0) - wakeups (1);
    state.counters["recorder_core_percent"] = 100.0 * (runTime (0) + runTime (1));
    state.counters["core_percent"] = 100.0 * (processSeconds() - processBefore) / seconds;
}

#define TINDREL_INSTANCE_RATES Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)

BENCHMARK (BM_instance_processor_empty_folders)->TINDREL_INSTANCE_RATES->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_processor_user_folders)->TINDREL_INSTANCE_RATES->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_processor_recording_armed)->TINDREL_INSTANCE_RATES->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_engine)->TINDREL_INSTANCE_RATES->Iterations (instances)->MeasureProcessCPUTime()->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instance_lifetime)->Arg (0)->Arg (8)->Arg (16)->Iterations (16)->UseRealTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_instances_idle)->Iterations (5)->UseRealTime()->Unit (benchmark::kSecond);
