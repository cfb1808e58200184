#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

// The names the system shows for this process's threads (/proc/self/task/<id>/comm: what
// top -H, perf and debuggers show), by thread id.
inline std::map<long, std::string> threadNames()
{
    std::map<long, std::string> names;

    if (auto* tasks = opendir ("/proc/self/task"))
    {
        while (const auto* entry = readdir (tasks))
        {
            if (entry->d_name[0] == '.')
                continue;

            std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;

            if (std::getline (comm, name))
                names[std::stol (entry->d_name)] = name;
        }

        closedir (tasks);
    }

    return names;
}

// The threads in names that are not in before.
inline std::map<long, std::string> threadsNotIn (const std::map<long, std::string>& before,
                                                 std::map<long, std::string> names)
{
    for (const auto& thread : before)
        names.erase (thread.first);

    return names;
}

// What the process's first thread shows: a thread whose name the system refused shows the
// name of the thread that started it, often this one.
inline std::string processThreadName()
{
    return threadNames()[(long) getpid()];
}
