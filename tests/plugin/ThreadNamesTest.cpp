// The threads the plug-in starts in the host's process, by the names the system shows. Linux
// keeps at most 15 bytes of a thread's name and refuses a longer one: such a thread goes on
// under the name of the thread that started it (the host's, in top -H, perf and debuggers).

#include "plugin/BuiltPlugin.h"
#include "presets/LocalHttpServer.h"
#include "presets/PresetDownloadQueue.h"
#include "presets/TemporaryTree.h"
#include "support/MessageLoop.h"
#include "support/ThreadNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/syscall.h>

namespace
{
    // Waits for the end once it has started.
    class NamedThread : public juce::Thread
    {
    public:
        using juce::Thread::Thread;

        ~NamedThread() override { stopThread (-1); }

        void run() override
        {
            id = (long) syscall (SYS_gettid);

            while (! threadShouldExit())
                wait (-1);
        }

        std::atomic<long> id { 0 };
    };

    class SilentDelegate : public DownloadItemDelegate
    {
        void downloadProgressChanged (float) override {}
        void downloadFinished (bool) override {}
    };

    void expectEachHasItsOwnName (const std::map<long, std::string>& threads)
    {
        const auto starter = processThreadName();
        EXPECT_FALSE (threads.empty());

        for (const auto& [id, name] : threads)
            EXPECT_NE (name, starter) << "thread " << id << " shows the name of the thread that started it";
    }
}

// A longer name shows its first 15 bytes, as whole UTF-8 characters, without trailing spaces.
TEST (ThreadNames, ALongNameShowsItsFirstWholeCharacters)
{
    const struct { const char* given; const char* shown; } cases[] = {
        { "JUCE Timer", "JUCE Timer" },
        { "Fifteen bytes!!", "Fifteen bytes!!" },
        { "Audio Recorder Thread", "Audio Recorder" },                  // cut after a space
        { "JUCE Plugin Message Thread", "JUCE Plugin Mes" },
        { "Granular cloud\xe2\x86\x92" "2", "Granular cloud" },        // a 3-byte arrow from byte 15 on
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.given);
        NamedThread thread (juce::String::fromUTF8 (c.given));
        ASSERT_TRUE (thread.startThread());
        ASSERT_TRUE (eventually ([&] { return thread.id != 0; }));
        EXPECT_EQ (threadNames()[thread.id], c.shown);
    }
}

// The built plug-in loaded by a host and playing (the recorder's thread starts with the instance).
TEST (ThreadNames, EveryThreadTheBuiltPluginStartsShowsItsOwn)
{
    const auto before = threadNames();
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    host->render ({}, 4096);

    expectEachHasItsOwnName (threadsNotIn (before, threadNames()));
}

// A pack download: the queue's thread and the download's own.
TEST (ThreadNames, DownloadThreadsShowTheirOwn)
{
    LocalHttpServer server;
    TemporaryTree tree;
    server.serve ("held.zip", { 200, juce::MemoryBlock (1000), LocalHttpServer::Response::Ending::hold, 100 });

    const auto before = threadNames();
    SilentDelegate delegate;
    PresetDownloadQueue queue;
    queue.addDownload (&delegate, server.address() + "held.zip", tree.root.getChildFile ("held.zip"));
    ASSERT_TRUE (eventually ([&] { return ! server.requests().empty(); }));

    auto started = threadsNotIn (before, threadNames());

    for (auto thread = started.begin(); thread != started.end();)
        thread = thread->second == LocalHttpServer::threadName ? started.erase (thread) : std::next (thread);

    expectEachHasItsOwnName (started);
    queue.stop();
}
