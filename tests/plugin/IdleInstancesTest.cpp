// Idle instances of the built plug-in, loaded as a DAW loads them, wake nothing in the host's
// process: JUCE's plug-in message thread sleeps until a message comes, and no instance's timer
// sends one while the instance has nothing to do. The clock is the watch thread the instances
// share, which looks at them a few times a second. Windows of other clients that come and go
// or move on the display wake it neither; work for a sleeping instance wakes it.

#include "core/SampleBuffer.h"
#include "plugin/BuiltPlugin.h"
#include "presets/TemporaryTree.h"
#include "support/MessageLoop.h"
#include "support/TemporaryFolderVariable.h"
#include "support/ThreadNames.h"
#include "support/WavFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

namespace
{
    // A thread's voluntary context switches so far: each is a sleep that ended in a wake.
    long wakeUps (long thread)
    {
        std::ifstream status ("/proc/self/task/" + std::to_string (thread) + "/status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                return std::stol (line.substr (line.find (':') + 1));

        return -1;
    }

    long findThread (const std::map<long, std::string>& threads, const std::string& name)
    {
        for (const auto& [id, threadName] : threads)
            if (threadName == name)
                return id;

        return 0;
    }

    // Waits until the message thread has slept through `looks` of the watch's looks in a row.
    bool quietFor (long messageThread, long watch, int looks)
    {
        int quiet = 0;
        auto lastLook = wakeUps (watch), lastMessage = wakeUps (messageThread);

        return eventually ([&]
        {
            if (const auto look = wakeUps (watch); look != lastLook)
            {
                const auto message = wakeUps (messageThread);
                quiet = message == lastMessage ? quiet + (int) (look - lastLook) : 0;
                lastLook = look;
                lastMessage = message;
            }

            return quiet >= looks;
        });
    }
}

TEST (IdleInstances, TheBuiltPluginsMessageThreadSleepsWhileNothingHappens)
{
    const auto before = threadNames();
    std::vector<std::unique_ptr<HeadlessHost>> hosts;

    for (int i = 0; i < 8; ++i)
    {
        hosts.push_back (loadBuiltPlugin());
        ASSERT_NE (hosts.back(), nullptr);
    }

    // Linux shows 15 bytes of a thread's name.
    const auto started = threadsNotIn (before, threadNames());
    const auto messageThread = findThread (started, "JUCE Plugin Mes");
    const auto watch = findThread (started, "Tindrel watch");
    ASSERT_NE (messageThread, 0);
    ASSERT_NE (watch, 0);

    // What loading set going (each instance's first look at its packs) settles first.
    ASSERT_TRUE (quietFor (messageThread, watch, 2));

    // Meanwhile another client's window moves about the display, as a host's or any other
    // application's windows do: a plug-in without an editor has nothing to do with them.
    juce::Component elsewhere;
    elsewhere.setBounds (0, 0, 40, 30);
    elsewhere.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    elsewhere.setVisible (true);
    int moves = 0;

    // The message thread's wake-ups over eight looks. A loaded machine may still hold back
    // some one-off work of the loading (and the page-ins of a busy disk count as wake-ups too),
    // so a few spans are looked at: a poll or a timer of an instance shows in every one.
    const auto wakeUpsOverEightLooks = [&]
    {
        const auto messageThreadBefore = wakeUps (messageThread);
        const auto watchBefore = wakeUps (watch);

        EXPECT_TRUE (dispatchMessagesUntil ([&]
        {
            elsewhere.setTopLeftPosition (++moves % 200, 0);
            return wakeUps (watch) >= watchBefore + 8;
        }));

        return wakeUps (messageThread) - messageThreadBefore;
    };

    // JUCE's loop slept a millisecond at a time, each instance's timers ticked on their own
    // several times a look, and every window moved on the display woke the loop.
    std::vector<long> spans;

    while (spans.size() < 3 && (spans.empty() || spans.back() > 8))
        spans.push_back (wakeUpsOverEightLooks());

    EXPECT_LE (*std::min_element (spans.begin(), spans.end()), 8) << ::testing::PrintToString (spans);
}

// An instance whose timer sleeps is woken by a take that ends by itself, and the host hears
// "Record" go off: the take full (rendered offline, where no deadline drops it) or ended as the
// host prepares again at another rate. Through JUCE's wrapper, its message thread and its timer
// thread, as in a DAW. The user then switches "Record" on again before the next block (a host
// that stopped calling the plug-in meanwhile hands it the latest value alone), and the blocks
// that follow record the next take, its file and then the sample.
TEST (IdleInstances, ASleepingInstanceTellsTheHostThatATakeEndedByItself)
{
    const struct { const char* end; std::function<void (HeadlessHost&)> endTake; } cases[] {
        { "full", [] (HeadlessHost& host) { host.render ({}, (int) SampleBuffer::capacity); } },
        { "prepared again at another rate", [] (HeadlessHost& host)
          {
              auto settings = host.getSettings();
              settings.sampleRate = 96000.0;
              host.prepare (settings);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.end);
        const TemporaryTree tree;
        const TemporaryFolderVariable tmpdir (tree.root.getFullPathName().toRawUTF8());
        const auto host = loadBuiltPlugin();
        ASSERT_NE (host, nullptr);

        // A take of a few blocks.
        ASSERT_TRUE (host->setParameterNormalised ("Record", 1.0f).wasOk());
        juce::AudioBuffer<float> buffer (host->getNumProcessChannels(), host->getSettings().blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 4; ++block)
        {
            buffer.clear();
            host->process (buffer, midi);
        }

        // Linux shows 15 bytes of a thread's name.
        const auto threads = threadNames();
        const auto messageThread = findThread (threads, "JUCE Plugin Mes");
        const auto watch = findThread (threads, "Tindrel watch");
        ASSERT_NE (messageThread, 0);
        ASSERT_NE (watch, 0);

        // The instance's timer has done what "Record" and the loading left for it, and sleeps.
        ASSERT_TRUE (quietFor (messageThread, watch, 2));

        c.endTake (*host);
        auto* record = host->findParameter ("Record");
        ASSERT_TRUE (dispatchMessagesUntil ([&] { return record->getValue() == 0.0f; }));

        ASSERT_TRUE (host->setParameterNormalised ("Record", 1.0f).wasOk());

        for (int block = 0; block < 8; ++block)
        {
            buffer.clear();
            host->process (buffer, midi);
        }

        ASSERT_TRUE (host->setParameterNormalised ("Record", 0.0f).wasOk());
        host->process (buffer, midi);

        // The take's file is complete first; the sample, read from the saved state (slow to save
        // while it holds the full take), follows.
        const auto takeFrames = 8 * buffer.getNumSamples();
        const auto filesFrames = [&tree]
        {
            const auto files = tree.root.findChildFiles (juce::File::findFiles, false, "*.wav");
            const auto reader = files.size() == 1 ? openWav (files[0]) : nullptr;
            return reader != nullptr ? reader->lengthInSamples : -1;
        };

        ASSERT_TRUE (dispatchMessagesUntil ([&] { return filesFrames() == takeFrames; }));
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return sampleOf (host->saveState()).left.size() == (size_t) takeFrames; }));
    }
}
