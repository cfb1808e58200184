// juce::ChildProcess and Process::openDocument as the plug-in's JUCE is built (cmake/patches):
// they start programs without forking the host and keep JUCE's behaviour: the streams asked
// for through one pipe, the exit code, kill. A child gets nothing of the host's but the
// standard streams, and one that a signal ended has failed. A document goes to its opener with
// no shell, and the opener is reaped.

#include "support/ChildRoutine.h"
#include "support/Children.h"
#include "support/Descriptors.h"
#include "support/FakeOpener.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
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

    // A descriptor of this process that stays open across exec, as a host's pipe may.
    struct PipeLeftOpen
    {
        PipeLeftOpen() { EXPECT_EQ (::pipe (ends), 0); }
        ~PipeLeftOpen() { ::close (ends[0]); ::close (ends[1]); }
        int ends[2] {};
    };

    // In a process of its own, with no descriptor but the standard streams: starts JUCE's
    // message loop and says which descriptors it then holds that stay open across exec.
    int descriptorsJuceLeavesOpen (const std::vector<std::string>&)
    {
        ::close_range (STDERR_FILENO + 1, ~0u, 0);
        const juce::ScopedJuceInitialiser_GUI juce;

        for (const auto& [fd, target] : openDescriptors())
            if ((::fcntl (fd, F_GETFD) & FD_CLOEXEC) == 0)
                childRoutines::say (std::to_string (fd) + " " + target.toStdString());

        childRoutines::say ("done");
        return 0;
    }

    const bool descriptorsJuceLeavesOpenRegistered = childRoutines::add ("descriptors-juce-leaves-open", descriptorsJuceLeavesOpen);

   #if defined (__x86_64__)
    // The descriptor whose closes are counted, and the count (see closesOfItsPipe).
    int watchedDescriptor = -1;
    std::atomic<int> closesOfWatched { 0 };

    // The filter hands each close of the watched descriptor here: counted, then made as
    // close_range, which the filter lets through.
    void closeOfWatched (int, siginfo_t*, void* context)
    {
        ++closesOfWatched;
        auto& registers = static_cast<ucontext_t*> (context)->uc_mcontext.gregs;
        registers[REG_RAX] = ::syscall (SYS_close_range, (unsigned) watchedDescriptor, (unsigned) watchedDescriptor, 0);
    }

    // In a process of its own (the filter stays with it): reads a child's output through
    // juce::ChildProcess, then says how many times that pipe's descriptor is closed as the
    // ChildProcess goes, counted by a seccomp filter that traps every close of its number.
    int closesOfItsPipe (const std::vector<std::string>&)
    {
        auto child = std::make_unique<juce::ChildProcess>();
        const auto before = openDescriptors();

        if (! child->start ("/bin/echo read", juce::ChildProcess::wantStdOut))
            return 1;

        for (const auto& [fd, target] : openDescriptors())
            if (before.count (fd) == 0)
                watchedDescriptor = fd;

        if (watchedDescriptor < 0 || child->readAllProcessOutput() != "read\n")
            return 1;

        struct sigaction action {};
        action.sa_sigaction = closeOfWatched;
        action.sa_flags = SA_SIGINFO;

        sock_filter program[] {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 0, 3),
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, args[0])),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, (unsigned) watchedDescriptor, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog filter { (unsigned short) std::size (program), program };

        if (::sigaction (SIGSYS, &action, nullptr) != 0 || ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || ::syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0)
        {
            childRoutines::say ("no filter");
            return 0;
        }

        child.reset();
        childRoutines::say (std::to_string (closesOfWatched.load()));

        // The filter stays with the process: it ends here, before a sanitizer's work at exit
        // (a leak check's tracer, whose closes the filter would trap) meets it.
        std::_Exit (0);
    }

    const bool closesOfItsPipeRegistered = childRoutines::add ("closes-of-its-pipe", closesOfItsPipe);
   #endif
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

// A pipe that a child's output was read through is closed once as the ChildProcess goes.
// Closed again by its number, the descriptor could be another thread's by then (a pipe it
// is about to write into, which would end the process with SIGPIPE).
TEST (ChildProcesses, ThePipeAChildsOutputWasReadThroughIsClosedOnce)
{
   #if defined (__x86_64__)
    ChildRoutine routine ("closes-of-its-pipe", {});
    ASSERT_TRUE (routine.isRunning());
    const auto closes = routine.readLine();

    if (closes == "no filter")
        GTEST_SKIP() << "no seccomp filter can be installed here";

    EXPECT_EQ (closes, "1");
    EXPECT_EQ (routine.wait(), 0);
   #else
    GTEST_SKIP() << "the close count's filter is written for x86-64";
   #endif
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

// A child gets standard input, output and error and nothing else: not a descriptor this
// process leaves open across exec (a host's pipe), nor JUCE's message queue.
TEST (ChildProcesses, AChildGetsOnlyTheStandardStreams)
{
    const PipeLeftOpen hostPipe;
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", descriptorListing }, juce::ChildProcess::wantStdOut));
    const auto listing = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (pastTheStandardStreams (listing).joinIntoString (" "), "");
}

// JUCE's own descriptors (its message queue's socket pair) close on exec, whatever starts
// the program.
TEST (ChildProcesses, JucesMessageQueueClosesOnExec)
{
    ChildRoutine routine ("descriptors-juce-leaves-open", {});
    ASSERT_TRUE (routine.isRunning());
    juce::StringArray leftOpen;

    for (auto line = routine.readLine(); ! line.empty() && line != "done"; line = routine.readLine())
        leftOpen.add (line);

    EXPECT_EQ (leftOpen.joinIntoString (", "), "");
    EXPECT_EQ (routine.wait(), 0);
}

// A child that a signal ended has failed, whoever sent it: its exit code is the shell's
// 128 + the signal. The code stays what it was however often the child is asked about once
// it has ended.
TEST (ChildProcesses, OneThatASignalEndedHasFailed)
{
    const struct { const char* script; bool killedHere; juce::uint32 exitCode; } cases[] = {
        { "exit 3", false, 3 },
        { "kill -TERM $$", false, 128 + SIGTERM },
        { "exec /bin/sleep 600", true, 128 + SIGKILL },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", c.script }, 0));

        if (c.killedHere)
        {
            EXPECT_TRUE (child.kill());
        }

        EXPECT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_FALSE (child.isRunning());
        EXPECT_EQ (child.getExitCode(), c.exitCode);
    }
}

// Process::openDocument (behind URL::launchInDefaultBrowser, File::startAsProcess and
// File::revealToUser) runs no shell: a document goes to the opener as one argument, and an
// executable file gets its parameters as words, so no $(...) runs and quotes are the
// document's own. The child gets the standard streams only, and once it has ended it is
// reaped: the host is left no zombie.
TEST (ChildProcesses, OpeningADocumentRunsNoShellAndLeavesNoZombie)
{
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto ran = folder.getFile().getChildFile ("ran");
    const auto command = "$(/bin/touch " + ran.getFullPathName() + ")";
    const auto address = "https://example.com/?q=\"a b\"&r='c'&s=" + command;

    const struct
    {
        const char* what;
        std::function<bool (const FakeOpener&)> open;
        juce::StringArray arguments;
    } cases[] = {
        { "an address", [&] (const FakeOpener&) { return juce::Process::openDocument (address, {}); }, { address } },
        { "an executable file",
          [&] (const FakeOpener& opener) { return opener.program().startAsProcess ("one \"two three\" " + command); },
          { "one", "two three", "$(/bin/touch", ran.getFullPathName() + ")" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const FakeOpener opener (true, 0, true);
        const auto before = childrenOf();
        ASSERT_TRUE (c.open (opener));

        const auto listed = [] (const juce::StringArray& arguments) { return "[" + arguments.joinIntoString ("] [") + "]"; };
        EXPECT_EQ (listed (opener.arguments()), listed (c.arguments));
        EXPECT_FALSE (ran.exists());
        EXPECT_EQ (pastTheStandardStreams (opener.descriptors()).joinIntoString (" "), "");

        // The child this process started (the opener, or a shell running it), held until
        // released; then it ends, and is reaped.
        std::vector<std::pair<pid_t, int>> started;

        for (const auto child : childrenOf())
            if (before.count (child) == 0)
                started.emplace_back (child, (int) ::syscall (SYS_pidfd_open, child, 0));

        ASSERT_FALSE (started.empty());
        opener.release();

        for (const auto& [pid, ended] : started)
        {
            ASSERT_GE (ended, 0);
            pollfd event { ended, POLLIN, 0 };
            EXPECT_EQ (::poll (&event, 1, 60000), 1);
            ::close (ended);
        }

        EXPECT_TRUE (eventually ([&]
        {
            return std::none_of (started.begin(), started.end(),
                                 [] (const auto& child) { return isZombieChildOf (child.first); });
        })) << "a child of this process is left a zombie";
    }
}
