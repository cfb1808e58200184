#pragma once

// A process's children as /proc shows them: what a test looks at to see whether a process
// leaves zombies (children that have ended and that nobody reaped).

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

struct ProcessState
{
    char state = 0;     // 'Z' once it has ended, until it is reaped; 0 for no such process
    long parent = 0;
};

inline ProcessState stateOfProcess (const std::string& pid)
{
    std::ifstream file ("/proc/" + pid + "/stat");
    std::string stat;
    ProcessState result;

    if (! std::getline (file, stat))
        return result;

    // "pid (name) state parent ...": the name may hold spaces and parentheses.
    const auto nameEnd = stat.rfind (')');

    if (nameEnd == std::string::npos || std::sscanf (stat.c_str() + nameEnd + 1, " %c %ld", &result.state, &result.parent) != 2)
        return {};

    return result;
}

inline ProcessState stateOfProcess (pid_t pid)
{
    return stateOfProcess (std::to_string (pid));
}

// The children of a process (this one by default).
inline std::set<pid_t> childrenOf (pid_t parent = ::getpid())
{
    std::set<pid_t> result;

    if (auto* folder = ::opendir ("/proc"))
    {
        while (const auto* entry = ::readdir (folder))
        {
            const auto state = stateOfProcess (entry->d_name);

            if (state.state != 0 && state.parent == (long) parent)
                result.insert ((pid_t) std::atol (entry->d_name));
        }

        ::closedir (folder);
    }

    return result;
}

// The children of a process that have ended and are not reaped.
inline std::set<pid_t> zombieChildrenOf (pid_t parent = ::getpid())
{
    std::set<pid_t> result;

    for (const auto child : childrenOf (parent))
        if (stateOfProcess (child).state == 'Z')
            result.insert (child);

    return result;
}

// Whether the process is a child of the given one that has ended and is not reaped.
inline bool isZombieChildOf (pid_t child, pid_t parent = ::getpid())
{
    const auto state = stateOfProcess (child);
    return state.state == 'Z' && state.parent == (long) parent;
}

// A process watched from while it runs, whoever's child it is.
class ProcessWatch
{
public:
    explicit ProcessWatch (pid_t pid) : descriptor ((int) ::syscall (SYS_pidfd_open, pid, 0)) {}
    ~ProcessWatch() { if (descriptor >= 0) ::close (descriptor); }

    bool isWatching() const noexcept { return descriptor >= 0; }

    // Waits for it to end (reaped or not); false if that takes over a minute.
    bool waitForEnd() const
    {
        pollfd event { descriptor, POLLIN, 0 };
        return descriptor >= 0 && ::poll (&event, 1, 60000) == 1;
    }

private:
    const int descriptor;

    ProcessWatch (const ProcessWatch&) = delete;
    ProcessWatch& operator= (const ProcessWatch&) = delete;
};
