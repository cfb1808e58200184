// The processor built and taken apart on a thread other than the message thread, where its
// 16 ms timer runs: what JUCE's VST3 wrapper does on Linux, where it runs a message thread of
// its own while the host builds the instance on its thread (and releases it holding the
// message manager's lock, as JUCE's own timers may only stop beside an idle message thread).
// Meant for the ThreadSanitizer build, where anything that reaches a half-built or
// half-destroyed processor shows; elsewhere it checks that every instance comes and goes whole.

#include "core/TindrelProcessor.h"
#include "plugin/BuiltPlugin.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
