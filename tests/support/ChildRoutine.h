#pragma once

// Work a test has another process do: the test program started again (posix_spawn, which
// copies nothing of this process) to run one routine registered by name instead of the
// tests. Its standard input and output are pipes to the test, a line at a time.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace childRoutines
{
    using Routine = int (*) (const std::vector<std::string>& arguments);

    inline std::map<std::string, Routine>& registered()
    {
        static std::map<std::string, Routine> routines;
        return routines;
    }

    // Registers a routine, as the initialiser of an inline variable beside it.
    inline bool add (const char* name, Routine routine)
    {
        registered()[name] = routine;
        return true;
    }

    constexpr const char* option = "--child-routine";

    // First thing in main: whether the program was started to run a routine, and then the
    // status it ends with.
    inline bool runIfAsked (int argc, char** argv, int& status)
    {
        if (argc < 3 || std::string (argv[1]) != option)
            return false;

        const auto found = registered().find (argv[2]);
        status = found != registered().end() ? found->second ({ argv + 3, argv + argc }) : 127;
        return true;
    }

    // A line to the test.
    inline void say (const std::string& line)
    {
        const auto text = line + "\n";

        for (size_t done = 0; done < text.size();)
        {
            const auto written = ::write (STDOUT_FILENO, text.data() + done, text.size() - done);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return;

            done += (size_t) written;
        }
    }

    // A line from a descriptor, without its end; what came before the end of the input
    // when that comes first.
    inline std::string readLine (int descriptor)
    {
        std::string line;
        char c = 0;

        for (;;)
        {
            const auto n = ::read (descriptor, &c, 1);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0 || c == '\n')
                return line;

            line += c;
        }
    }

    // The next line from the test.
    inline std::string hear()
    {
        return readLine (STDIN_FILENO);
    }
}

// A routine running in a process of its own, ended by the end of its input. A launcher (a
// program and its arguments, such as xvfb-run) may run the test program.
class ChildRoutine
{
public:
    ChildRoutine (const std::string& name, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& launcher = {})
    {
        // A line to one that has ended fails instead of ending the tests.
        ::signal (SIGPIPE, SIG_IGN);

        int input[2] {}, output[2] {};

        if (::pipe2 (input, O_CLOEXEC) != 0)
            return;

        if (::pipe2 (output, O_CLOEXEC) != 0)
        {
            ::close (input[0]);
            ::close (input[1]);
            return;
        }

        std::vector<std::string> words (launcher);
        words.push_back (launcher.empty() ? "/proc/self/exe" : testProgram());
        words.push_back (childRoutines::option);
        words.push_back (name);
        words.insert (words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;

        for (auto& word : words)
            argv.push_back (word.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, input[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);

        if (::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (input[0]);
        ::close (output[1]);
        toChild = input[1];
        fromChild = output[0];
    }

    // Ends its input and waits for it to end.
    ~ChildRoutine()
    {
        closeInput();
        wait();

        if (fromChild >= 0)
            ::close (fromChild);
    }

    bool isRunning() const noexcept { return pid > 0; }

    // Its next line; empty once it has ended.
    std::string readLine() const
    {
        return childRoutines::readLine (fromChild);
    }

    void writeLine (const std::string& line)
    {
        const auto text = line + "\n";
        const auto descriptor = toChild.load();

        if (descriptor >= 0)
        {
            [[maybe_unused]] const auto written = ::write (descriptor, text.data(), text.size());
        }
    }

    // Ends its input, which it reads as its cue to end; any thread.
    void closeInput()
    {
        if (const auto descriptor = toChild.exchange (-1); descriptor >= 0)
            ::close (descriptor);
    }

    void kill (int signal)
    {
        if (pid > 0)
            ::kill (pid, signal);
    }

    // Waits for it to end; its exit status, or 128 + the signal that ended it.
    int wait()
    {
        if (pid > 0)
        {
            int status = 0;

            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}

            exitStatus = WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
            pid = -1;
        }

        return exitStatus;
    }

private:
    // This program's path, for a launcher to start.
    static std::string testProgram()
    {
        char path[PATH_MAX] {};
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return length > 0 ? std::string (path, (size_t) length) : std::string();
    }

    pid_t pid = -1;
    std::atomic<int> toChild { -1 };
    int fromChild = -1;
    int exitStatus = -1;

    ChildRoutine (const ChildRoutine&) = delete;
    ChildRoutine& operator= (const ChildRoutine&) = delete;
};
