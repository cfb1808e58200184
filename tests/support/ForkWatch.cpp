// tindrel_fork_watch <program> [arguments...]
//
// Runs the program and counts the forks its process makes: clones without CLONE_VM, which
// copy the process's memory (every private writable page becomes copy-on-write, so every
// thread of it faults on its next write to each page). Clones that share the memory
// (threads, posix_spawn's CLONE_VM | CLONE_VFORK) are not counted. Each fork is let through,
// as without the watch. When the program ends this prints "forks: <n>" on standard output
// and exits with the program's exit code (128 + the signal that ended it).
//
// A seccomp filter, inherited by the program, hands every such clone to this process
// before it happens. The filter can't read clone3's arguments, so clone3 answers ENOSYS
// and glibc falls back to clone. Exits 125 with a message when the filter can't be
// installed, 127 when the program can't be started.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <unistd.h>

extern char** environ;

namespace
{
    int installFilter()
    {
        constexpr auto clone3Number = 435;      // not in every kernel header yet

        sock_filter program[] = {
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, clone3Number, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_fork, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 4),
            // The flags' low word (x86-64 is little-endian).
            BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, args[0])),
            BPF_JUMP (BPF_JMP | BPF_JSET | BPF_K, CLONE_VM, 0, 1),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };

        sock_fprog filter { (unsigned short) (sizeof (program) / sizeof (program[0])), program };

        if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return -1;

        // The listener is close-on-exec: the program doesn't get it.
        return (int) syscall (SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
    }

    // The process a thread belongs to, or -1 once it is gone.
    pid_t processOf (pid_t thread)
    {
        std::ifstream status ("/proc/" + std::to_string (thread) + "/status");
        std::string line;

        while (std::getline (status, line))
            if (line.rfind ("Tgid:", 0) == 0)
                return (pid_t) std::stol (line.substr (5));

        return -1;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: tindrel_fork_watch <program> [arguments...]\n");
        return 2;
    }

    const auto listener = installFilter();

    if (listener < 0)
    {
        std::fprintf (stderr, "tindrel_fork_watch: cannot install the seccomp filter: %s\n", std::strerror (errno));
        return 125;
    }

    pid_t child = 0;

    if (const auto error = posix_spawnp (&child, argv[1], nullptr, nullptr, argv + 1, environ); error != 0)
    {
        std::fprintf (stderr, "tindrel_fork_watch: cannot start %s: %s\n", argv[1], std::strerror (error));
        return 127;
    }

    const auto childEnded = (int) syscall (SYS_pidfd_open, child, 0);

    if (childEnded < 0)
    {
        std::fprintf (stderr, "tindrel_fork_watch: cannot watch %s: %s\n", argv[1], std::strerror (errno));
        return 125;
    }

    long forks = 0;
    pollfd events[] { { listener, POLLIN, 0 }, { childEnded, POLLIN, 0 } };

    for (;;)
    {
        if (poll (events, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            break;
        }

        if ((events[0].revents & POLLIN) != 0)
        {
            seccomp_notif request {};

            if (ioctl (listener, SECCOMP_IOCTL_NOTIF_RECV, &request) == 0)
            {
                // Forks of the program's children (a shell it runs) are theirs, not its own.
                if (processOf ((pid_t) request.pid) == child)
                    ++forks;

                seccomp_notif_resp response {};
                response.id = request.id;
                response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                ioctl (listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
            }
        }

        if ((events[1].revents & POLLIN) != 0)
            break;
    }

    int status = 0;

    if (waitpid (child, &status, 0) != child)
        return 125;

    std::printf ("forks: %ld\n", forks);
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
