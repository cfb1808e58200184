// The processor built and taken apart on a thread other than the message thread, where its
// 16 ms timer runs: what JUCE's VST3 wrapper does on Linux, where it runs a message thread of
// its own while the host builds the instance on its thread (and releases it holding the
// message manager's lock, as JUCE's own timers may only stop beside an idle message thread).
// Meant for the ThreadSanitizer build, where anything that reaches a half-built or
// half-destroyed processor shows; elsewhere it checks that every instance comes and goes whole.

#include "core/MessageThreadTimer.h"
#include "core/ParameterIndex.h"
#include "core/TindrelProcessor.h"
#include "plugin/BuiltPlugin.h"
#include "support/AssertionRecorder.h"
#include "support/EditorRig.h"
#include "support/HostParameter.h"
#include "support/MessageLoop.h"
#include "support/StubProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

namespace
{
    // A parameter that holds the constructor of the parameter state it is given to, which
    // connects it and asks its default value then, until the message thread has run a timer
    // 30 times: by then every timer the state started before has had its turns, against a
    // state half built.
    class HoldingParameter : public juce::AudioParameterFloat
    {
    public:
        HoldingParameter() : juce::AudioParameterFloat (juce::ParameterID { "held", 1 }, "held", 0.0f, 1.0f, 0.5f) {}

        float getDefaultValue() const override
        {
            if (! held.exchange (true))
            {
                std::atomic<int> ticks { 0 };
                juce::WaitableEvent ticked;
                MessageThreadTimer probe ([&] { if (++ticks == 30) ticked.signal(); });
                probe.start (10);
                ticked.wait();
                probe.stop();
            }

            return convertTo0to1 (0.5f);
        }

    private:
        mutable std::atomic<bool> held { false };
    };

    // Its state's last parameter holds the construction: the others are connected by then.
    struct HeldStateProcessor : StubProcessor<>
    {
        static juce::AudioProcessorValueTreeState::ParameterLayout layout()
        {
            juce::AudioProcessorValueTreeState::ParameterLayout parameters;

            for (int i = 0; i < 8; ++i)
                parameters.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "p" + juce::String (i), 1 }, "p", 0.0f, 1.0f, 0.0f));

            parameters.add (std::make_unique<HoldingParameter>());
            return parameters;
        }

        juce::AudioProcessorValueTreeState state { *this, nullptr, "state", layout() };
    };
}

TEST (ProcessorThreads, BuiltAndTakenApartOffTheMessageThread)
{
    std::atomic<bool> done { false };
    std::atomic<int> rounds { 0 };

    std::thread host ([&]
    {
        for (int round = 0; round < 12; ++round)
        {
            auto processor = std::make_unique<TindrelProcessor>();
            processor->prepareToPlay (44100.0, 512);

            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;

            // Pack refreshes, which reach the processor's favourites, start on the timer.
            for (int block = 0; block < 8 + round % 4; ++block)
            {
                processor->getPresetManager().reloadRequested = true;
                midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block, (juce::uint8) 100), 0);
                processor->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (3));
            }

            {
                const juce::MessageManagerLock lock;
                processor.reset();
            }

            ++rounds;
        }

        done = true;
    });

    dispatchMessagesUntil ([&] { return done.load(); });
    host.join();

    EXPECT_EQ (rounds.load(), 12);
}

// The built plug-in, loaded through JUCE's VST3 hosting: its own message thread runs its
// timer while this thread builds, plays, restores and destroys instances.
TEST (ProcessorThreads, TheBuiltPluginComesAndGoesBesideItsMessageThread)
{
    juce::MemoryBlock state;

    for (int round = 0; round < 4; ++round)
    {
        auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);

        juce::MidiBuffer notes;
        notes.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 10);
        const auto played = host->render (notes, 4096);
        EXPECT_GT (measureLevel (played.audio).peak, 0.0f);

        if (state.isEmpty())
            state = host->saveState();
        else
            ASSERT_TRUE (host->restoreState (state).wasOk());
    }
}

// JUCE's parameter state built on a thread of the host's while the message thread runs: nothing
// of the state's runs there against it half built (JUCE's timer of the state wrote into
// parameter trees not made yet, reading the parameter table as it was filled).
TEST (ProcessorThreads, TheParameterStateRunsNothingOnTheMessageThreadWhileItIsBuilt)
{
    const AssertionRecorder assertions;
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        HeldStateProcessor processor;
        EXPECT_EQ (processor.state.copyState().getNumChildren(), 9);
        done = true;
    });

    dispatchMessagesUntil ([&] { return done.load(); });
    host.join();

    EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();
}

// Instances made, played with "Record" on and destroyed on several threads at once, as a host
// may, while the message thread runs: no timer or callback, the plug-in's or JUCE's, reaches an
// instance half built or coming apart. Meant for the ThreadSanitizer build, and JUCE's
// assertions tell of a callback that reached a state half built or gone.
TEST (ProcessorThreads, InstancesComeAndGoOnSeveralThreadsAtOnce)
{
    const AssertionRecorder assertions;
    constexpr int threads = 4, rounds = 3;
    std::atomic<int> finished { 0 };
    std::vector<std::thread> hosts;

    for (int t = 0; t < threads; ++t)
    {
        hosts.emplace_back ([&, t]
        {
            for (int round = 0; round < rounds; ++round)
            {
                auto processor = std::make_unique<TindrelProcessor>();
                processor->prepareToPlay (48000.0, 512);
                processor->getParameterState().getParameter ("Record")->setValueNotifyingHost (1.0f);

                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;

                for (int block = 0; block < 8 + (t + round) % 4; ++block)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block, (juce::uint8) 100), 0);
                    processor->processBlock (buffer, midi);
                    std::this_thread::sleep_for (std::chrono::milliseconds (3));
                }

                processor.reset();
            }

            ++finished;
        });
    }

    dispatchMessagesUntil ([&] { return finished.load() == threads; });

    for (auto& host : hosts)
        host.join();

    EXPECT_TRUE (assertions.getAssertions().empty()) << assertions.describe();
}

// The processor's message-thread timer sleeps while it has nothing to do, and each kind of work
// that comes for it wakes it: a take that ended by itself (here prepared again at another rate)
// asks the host for "Record" off; host automation on the audio thread leaves the values for the
// parameter state's tree; an editor opened later is served from its opening on, for as long as
// it is open (here a cursor it keeps in order behind another, which the host moved).
TEST (ProcessorThreads, ASleepingTimerIsWokenByEachKindOfWork)
{
    const auto onAudioThread = [] (TindrelProcessor& processor, const std::function<void()>& automation)
    {
        std::thread audio ([&]
        {
            automation();
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;

            for (int block = 0; block < 2; ++block)
                processor.processBlock (buffer, midi);
        });

        audio.join();
    };

    const auto near = [] (float value, float expected) { return std::abs (value - expected) < 0.1f; };
    OpenEditor editor;

    const struct
    {
        const char* work;
        std::function<void (TindrelProcessor&)> before, wake;
        std::function<bool (TindrelProcessor&)> done;
    } cases[] {
        { "a take that ended by itself",
          [&] (TindrelProcessor& p) { onAudioThread (p, [&] { setPlain (p, "Record", 1.0f); }); },
          [] (TindrelProcessor& p) { p.prepareToPlay (96000.0, 512); },
          [] (TindrelProcessor& p) { return p.getParameterValue (ParameterIndex::Record) == 0.0f; } },
        { "host automation",
          [] (TindrelProcessor&) {},
          [&] (TindrelProcessor& p) { onAudioThread (p, [&] { setPlain (p, "Volume", -12.0f); }); },
          [&] (TindrelProcessor& p)
          {
              return near ((float) p.getParameterState().state.getChildWithProperty ("id", "Volume").getProperty ("value"), -12.0f);
          } },
        { "an editor opened",
          [] (TindrelProcessor& p) { setPlain (p, "SampleEnd", 30.0f); },
          [&] (TindrelProcessor& p)
          {
              editor = openEditor (p);
              EXPECT_FALSE (p.isTimerAsleep()) << "woken as the editor opens";
              setPlain (p, "SampleStart", 50.0f);
          },
          [&] (TindrelProcessor& p) { return near (p.getParameterValue (ParameterIndex::SampleEnd), 50.0f) && ! p.isTimerAsleep(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.work);
        TindrelProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        c.before (processor);

        // Asleep with nothing left for it.
        ASSERT_TRUE (dispatchMessagesUntil ([&]
        {
            return processor.isTimerAsleep() && ! processor.getParameterState().hasUnflushedParameterValues();
        }));

        c.wake (processor);
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return c.done (processor); }));
        editor.reset();
    }
}
