// What idle instances cost where a host sees them: the built VST3 loaded as a DAW loads it
// (JUCE's VST3 hosting), so that JUCE's plug-in wrapper runs its message thread and its timer
// thread in the process beside the instances, as it does in a host.
//
// 32 instances of the built plug-in loaded and activated (48 kHz, blocks of 512, the default
// state), none playing or recording, while this thread, the host's message thread, handles what
// the host's own JUCE has for it four times a second and otherwise sleeps. Each iteration is a
// second of that. Per second, for the threads the plug-in started (every thread that appeared
// with the instances): their wake-ups (voluntary context switches), those of the plug-in's
// message thread, of its JUCE timer thread and of the watch thread the instances share, and
// their processor time in percent of one core. Then the same for the whole process, the host's
// threads included: JUCE's VST3 hosting runs a 60 Hz timer per instance of its own, which this
// thread handles in its four looks a second. The instances read a home folder of their own
// (empty), never the user's, and make their takes' files there.
//
// BM_hosted_instances_recording_stopped measures the same while each instance has "Record" on
// and holds a take of a few blocks, the host having stopped calling process (a stopped
// transport in a host that suspends processing): a recorder with nothing arriving, per second,
// also the wake-ups of the instances' recorder threads.

#include "ThreadActivity.h"

#include "tools/HeadlessHost.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    // An empty home for the instances' settings, preset folders and takes, removed at the end.
    struct TemporaryHome
    {
        TemporaryHome()
        {
            root.createDirectory();
            setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
            setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
            setenv ("TMPDIR", root.getFullPathName().toRawUTF8(), 1);
        }

        ~TemporaryHome()
        {
            root.deleteRecursively();

            // The next home is made in the system's temporary folder again.
            if (previousTemporaryFolder.has_value())
                setenv ("TMPDIR", previousTemporaryFolder->c_str(), 1);
            else
                unsetenv ("TMPDIR");
        }

        const std::optional<std::string> previousTemporaryFolder = std::getenv ("TMPDIR") != nullptr
                                                                       ? std::optional<std::string> (std::getenv ("TMPDIR"))
                                                                       : std::nullopt;
        const juce::File root = juce::File::createTempFile ("tindrel-hosted-idle");
    };

    juce::File builtBundle()
    {
        // TINDREL_PLUGIN_BINARY is <bundle>/Contents/x86_64-linux/<name>.so.
        return juce::File (TINDREL_PLUGIN_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
    }

    // The host's own JUCE timer thread starts before the plug-in is loaded, so that the threads
    // that appear with the instances are all the plug-in's.
    void startHostTimerThread()
    {
        struct Once : juce::Timer
        {
            void timerCallback() override { stopTimer(); }
        } once;

        once.startTimer (1);

        while (once.isTimerRunning())
            juce::dispatchNextMessageOnSystemQueue (false);
    }

    // A second of the host's message thread: what the host's own JUCE has for it is handled four
    // times a second, and otherwise it sleeps.
    void idleSecond()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (1);

        while (std::chrono::steady_clock::now() < end)
        {
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}
            std::this_thread::sleep_until (std::min (end, std::chrono::steady_clock::now() + std::chrono::milliseconds (250)));
        }
    }
}

// Loads 32 instances, lets each do what `setUp` asks of it, lets what that set going settle for a
// second, and measures seconds of the host's idle message thread (see above).
static void measureHostedInstances (benchmark::State& state, const std::function<void (HeadlessHost&)>& setUp)
{
    constexpr int count = 32;
    const TemporaryHome home;

    startHostTimerThread();
    const auto hostThreads = threadIds();

    HostSettings settings;
    settings.sampleRate = 48000.0;
    settings.blockSize = 512;

    std::vector<std::unique_ptr<HeadlessHost>> idle;

    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        idle.push_back (HeadlessHost::load (builtBundle(), settings, error));

        if (idle.back() == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }

        setUp (*idle.back());
    }

    // What loading set going (the preset folders' scans) settles first.
    idleSecond();

    // Linux shows at most 15 bytes of a thread's name.
    const auto activity = [&hostThreads]
    {
        return std::array<ThreadActivity, 6> { threadActivity ({}, hostThreads), threadActivity ("JUCE Plugin Mes", hostThreads),
                                               threadActivity ("JUCE Timer", hostThreads), threadActivity ("Tindrel watch", hostThreads),
                                               threadActivity ("Sample recorder", hostThreads), threadActivity() };
    };

    const auto before = activity();
    const auto processBefore = processSeconds();
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        idleSecond();

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    const auto after = activity();
    const auto wakeups = [&] (size_t i) { return (double) (after[i].wakeups - before[i].wakeups) / seconds; };

    state.counters["plugin_wakeups_per_second"] = wakeups (0);
    state.counters["message_thread_wakeups_per_second"] = wakeups (1);
    state.counters["timer_thread_wakeups_per_second"] = wakeups (2);
    state.counters["watch_wakeups_per_second"] = wakeups (3);
    state.counters["recorder_wakeups_per_second"] = wakeups (4);
    state.counters["plugin_core_percent"] = 100.0 * (after[0].runSeconds - before[0].runSeconds) / seconds;
    state.counters["process_wakeups_per_second"] = wakeups (5);
    state.counters["process_core_percent"] = 100.0 * (processSeconds() - processBefore) / seconds;

    idle.clear();
}

void BM_hosted_instances_idle (benchmark::State& state)
{
    measureHostedInstances (state, [] (HeadlessHost&) {});
}

// The same instances with "Record" on, each holding a take, while the host calls process no more:
// a host that stops processing while its transport is stopped. Each instance records a few
// blocks first, so that its take has begun.
void BM_hosted_instances_recording_stopped (benchmark::State& state)
{
    measureHostedInstances (state, [] (HeadlessHost& host)
    {
        host.setParameterNormalised ("Record", 1.0f);

        juce::AudioBuffer<float> buffer (host.getNumProcessChannels(), host.getSettings().blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            host.process (buffer, midi);
        }
    });
}

BENCHMARK (BM_hosted_instances_idle)->Iterations (10)->UseRealTime()->Unit (benchmark::kSecond);
BENCHMARK (BM_hosted_instances_recording_stopped)->Iterations (10)->UseRealTime()->Unit (benchmark::kSecond);
