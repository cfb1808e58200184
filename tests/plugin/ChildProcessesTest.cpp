// juce::ChildProcess as the plug-in's JUCE is built (cmake/patches): it starts programs
// without forking the host and keeps JUCE's behaviour: the streams asked for through one
// pipe, the exit code, kill, and nothing of the host's left open in the child.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
    // This process's open descriptors from 3 up, and what they refer to.
    std::map<int, juce::String> openDescriptors()
    {
        std::map<int, juce::String> result;

        if (auto* folder = opendir ("/proc/self/fd"))
        {
            while (const auto* entry = readdir (folder))
            {
                const auto fd = std::atoi (entry->d_name);
                char target[256] {};

                if (fd > 2 && fd != dirfd (folder)
                    && readlink ((std::string ("/proc/self/fd/") + entry->d_name).c_str(), target, sizeof (target) - 1) > 0)
                    result[fd] = target;
            }

            closedir (folder);
        }

        return result;
    }
}

TEST (ChildProcesses, HandOverTheStreamsAskedForAndTheExitCode)
{
    const juce::StringArray program { "/bin/sh", "-c", "echo out; echo err >&2; exit 3" };
    const struct { int streams; const char* output; } cases[] = {
        { juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr, "out\nerr\n" },
        { juce::ChildProcess::wantStdOut, "out\n" },
        { juce::ChildProcess::wantStdErr, "err\n" },
        { 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.streams);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (program, c.streams));
        EXPECT_EQ (child.readAllProcessOutput(), c.output);
        EXPECT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 3u);
    }
}

TEST (ChildProcesses, AProgramThatIsNotThereDoesNotStart)
{
    juce::ChildProcess child;
    EXPECT_FALSE (child.start (juce::StringArray { "tindrel-no-such-program" }));
    EXPECT_FALSE (child.isRunning());
}

TEST (ChildProcesses, KillEndsARunningOne)
{
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "sleep", "600" }));
    EXPECT_TRUE (child.isRunning());
    EXPECT_TRUE (child.kill());
    EXPECT_TRUE (child.waitForProcessToFinish (60000));
}

// The end of the pipe this process reads a running child's output from is its own: a child
// started next doesn't hold it (and so can't keep the first one's output open).
TEST (ChildProcesses, AChildGetsNoOtherChildsPipe)
{
    const auto before = openDescriptors();
    juce::ChildProcess first;
    ASSERT_TRUE (first.start (juce::StringArray { "sleep", "600" }));

    auto firstPipe = openDescriptors();

    for (const auto& descriptor : before)
        firstPipe.erase (descriptor.first);

    ASSERT_EQ (firstPipe.size(), 1u);
    const auto pipe = firstPipe.begin()->second;
    EXPECT_TRUE (pipe.startsWith ("pipe:")) << pipe;
    EXPECT_NE (fcntl (firstPipe.begin()->first, F_GETFD) & FD_CLOEXEC, 0);

    juce::ChildProcess second;
    ASSERT_TRUE (second.start (juce::StringArray { "/bin/sh", "-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done" }));
    const auto held = second.readAllProcessOutput();
    EXPECT_TRUE (second.waitForProcessToFinish (60000));
    EXPECT_FALSE (held.contains (pipe)) << held;

    first.kill();
}
