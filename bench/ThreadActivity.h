#pragma once

// What the process's threads have done so far, read from /proc: for the benchmarks of what
// idle instances cost.

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

struct ThreadActivity
{
    double runSeconds = 0.0;
    long wakeups = 0;   // voluntary context switches: each is a sleep that ended in a wake
};

// The process's threads by id.
inline std::set<std::string> threadIds()
{
    std::set<std::string> ids;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
        ids.insert (task.path().filename().string());

    return ids;
}

// The threads other than the caller and those in `leaveOut`: all of them, or only those named
// `name`.
inline ThreadActivity threadActivity (const std::string& name = {}, const std::set<std::string>& leaveOut = {})
{
    ThreadActivity total;
    const auto self = std::to_string ((long) syscall (SYS_gettid));

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        if (task.path().filename() == self || leaveOut.count (task.path().filename().string()) > 0)
            continue;

        std::string comm;
        std::getline (std::ifstream (task.path() / "comm"), comm);

        if (! name.empty() && comm != name)
            continue;

        unsigned long long runNanoseconds = 0;
        std::ifstream (task.path() / "schedstat") >> runNanoseconds;
        total.runSeconds += (double) runNanoseconds * 1.0e-9;

        std::ifstream status (task.path() / "status");

        for (std::string line; std::getline (status, line);)
            if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                total.wakeups += std::stol (line.substr (line.find (':') + 1));
    }

    return total;
}

// The processor time of the whole process so far.
inline double processSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec
         + ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1.0e-6;
}
