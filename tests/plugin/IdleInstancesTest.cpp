// Idle instances of the built plug-in, loaded as a DAW loads them, wake nothing in the host's
// process: JUCE's plug-in message thread sleeps until a message comes, and no instance's timer
// sends one while the instance has nothing to do. The clock is the watch thread the instances
// share, which looks at them a few times a second.

#include "plugin/BuiltPlugin.h"
#include "support/MessageLoop.h"
#include "support/ThreadNames.h"

#include <gtest/gtest.h>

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

    // Waits until the message thread has slept through `looks` of the watch's looks in a row.
    const auto quietFor = [&] (int looks)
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
    };

    // What loading set going (each instance's first look at its packs) settles first.
    ASSERT_TRUE (quietFor (2));

    const auto messageThreadBefore = wakeUps (messageThread);
    const auto watchBefore = wakeUps (watch);
    ASSERT_TRUE (eventually ([&] { return wakeUps (watch) >= watchBefore + 8; }));

    // JUCE's loop slept a millisecond at a time, and each instance's timers ticked on their own
    // several times a look.
    EXPECT_LE (wakeUps (messageThread) - messageThreadBefore, 8);
}
