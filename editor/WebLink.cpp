#include "editor/WebLink.h"

#include "core/LocaleFreeText.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    constexpr int maximumLinkLength = 2048;

    bool isSafeLinkCharacter (juce::juce_wchar c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;

        return juce::String ("-._~:/?#=%+@,").containsChar (c);
    }

    // The opener on the PATH, or an empty string.
    juce::String findOpener()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile ("xdg-open");

            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate.getFullPathName();
        }

        return {};
    }

    // The opener's start, handed to the go-between. It shares this process's memory: it
    // reads these fields and writes its report into the last one before it ends.
    struct OpenerStart
    {
        const char* program;
        char* const* arguments;
        const posix_spawn_file_actions_t* actions;
        const posix_spawnattr_t* attributes;
        int waitMilliseconds;
        bool opened = false;    // started, and had not failed by the end of the wait
    };

    // Runs run (argument) in a child that the kernel's clone makes with these flags, on the
    // stack whose top is given; the child's process id, or -1. The child ends, with what run
    // returns, as soon as run returns.
    //
    // glibc's clone is not called: a sanitizer loaded in the host (GCC's ThreadSanitizer)
    // intercepts that symbol and, in the child, resets its books as for a forked process.
    // Here they are the host's own, in the memory the child shares: the thread that clicked
    // would go unchecked from then on, its locks unseen (so that races are reported where
    // there are none), and the host's next new thread would end the process. So the system
    // call is made here, and the child leaves it on its own stack for run without returning
    // through any frame of the caller's. Elsewhere than on x86-64 and AArch64 glibc's clone
    // stands in.
    pid_t cloneOnStack (int (*run) (void*), void* argument, char* stackTop, unsigned long flags)
    {
        // The child finds run and its argument on top of its stack.
        auto** const top = reinterpret_cast<void**> (stackTop) - 2;
        top[0] = reinterpret_cast<void*> (run);
        top[1] = argument;

       #if defined (__x86_64__)
        register unsigned long flagsArgument asm ("rdi") = flags;
        register void** stackArgument asm ("rsi") = top;
        register long parentId asm ("rdx") = 0;
        register long childId asm ("r10") = 0;
        register long threadStorage asm ("r8") = 0;
        long result = SYS_clone;

        asm volatile ("syscall\n\t"
                      "test %%rax, %%rax\n\t"
                      "jnz 1f\n\t"
                      // The child: no frame above run's.
                      "pop %%rax\n\t"
                      "pop %%rdi\n\t"
                      "xor %%ebp, %%ebp\n\t"
                      "call *%%rax\n\t"
                      "mov %%eax, %%edi\n\t"
                      "mov %[exit], %%eax\n\t"
                      "syscall\n\t"
                      "ud2\n"
                      "1:"
                      : "+a" (result)
                      : "r" (flagsArgument), "r" (stackArgument), "r" (parentId), "r" (childId), "r" (threadStorage),
                        [exit] "i" (SYS_exit)
                      : "rcx", "r11", "memory", "cc");

        return result > 0 ? (pid_t) result : -1;
       #elif defined (__aarch64__)
        register unsigned long result asm ("x0") = flags;
        register void** stackArgument asm ("x1") = top;
        register long parentId asm ("x2") = 0;
        register long threadStorage asm ("x3") = 0;
        register long childId asm ("x4") = 0;
        register long call asm ("x8") = SYS_clone;

        asm volatile ("svc #0\n\t"
                      "cbnz x0, 1f\n\t"
                      // The child: no frame above run's.
                      "ldp x16, x0, [sp], #16\n\t"
                      "mov x29, xzr\n\t"
                      "mov x30, xzr\n\t"
                      "blr x16\n\t"
                      "mov x8, %[exit]\n\t"
                      "svc #0\n\t"
                      "brk #0\n"
                      "1:"
                      : "+r" (result)
                      : "r" (stackArgument), "r" (parentId), "r" (threadStorage), "r" (childId), "r" (call),
                        [exit] "i" (SYS_exit)
                      : "memory", "cc");

        return (long) result > 0 ? (pid_t) result : -1;
       #else
        // A sanitizer's clone, where one is loaded, leaves it its books reset (see above).
        return ::clone (run, stackTop, (int) flags, argument);
       #endif
    }

    // The go-between: a child that shares this process's memory (CLONE_VM) while the thread
    // that made it waits for its end (CLONE_VFORK). It runs on a stack of its own, with that
    // thread's thread-local storage (errno) and every signal blocked, and calls nothing that
    // allocates, locks or keeps books in the shared memory (a library wrapping close or
    // sigaction, a sanitizer's clone): posix_spawn, whose own child is made this way (a
    // sanitizer's wrapper of it keeps its books as for the thread that clicked, which is
    // held meanwhile), and bare system calls. It starts the opener as its child, waits at
    // most the click's wait for its end, reaps it if it ended, and ends. An opener still
    // running then is re-parented to init (or the host's subreaper), which reaps it whenever
    // it ends: nothing of the plug-in waits for it, so no zombie is left however long it
    // runs, after the editor closes or once the module is unloaded.
    __attribute__ ((no_sanitize ("address", "thread", "undefined")))
    int runGoBetween (void* argument)
    {
        auto& start = *static_cast<OpenerStart*> (argument);

        // Its own copy of the host's signal actions: in a host that ignores SIGCHLD the
        // opener would be reaped unseen. (The kernel's sigaction: handler, flags, restorer,
        // mask.)
        struct { void* handler; unsigned long flags; void* restorer; unsigned long mask; } defaultAction { (void*) SIG_DFL, 0, nullptr, 0 };
        ::syscall (SYS_rt_sigaction, SIGCHLD, &defaultAction, nullptr, sizeof (defaultAction.mask));

        pid_t opener = 0;

        if (::posix_spawn (&opener, start.program, start.actions, start.attributes, start.arguments, environ) != 0)
            return 0;

        timespec wait { start.waitMilliseconds / 1000, (start.waitMilliseconds % 1000) * 1000000L };

        // Without a pidfd (a kernel before 5.3) the whole wait is slept through.
        if (const auto ended = (int) ::syscall (SYS_pidfd_open, opener, 0); ended >= 0)
        {
            pollfd event { ended, POLLIN, 0 };
            ::syscall (SYS_ppoll, &event, 1, &wait, nullptr, 0);
            ::syscall (SYS_close, ended);
        }
        else
        {
            ::syscall (SYS_nanosleep, &wait, nullptr);
        }

        siginfo_t end {};
        const auto reaped = ::syscall (SYS_waitid, P_PID, opener, &end, WEXITED | WNOHANG, nullptr) == 0 && end.si_pid == opener;
        start.opened = ! reaped || (end.si_code == CLD_EXITED && end.si_status == 0);
        return 0;
    }

    // Starts the opener through the go-between; whether it opened the page (see openWebLink).
    // The calling thread is held until the go-between ends, as long as the wait at most.
    bool startOpener (const juce::String& program, const juce::String& url, int waitMilliseconds)
    {
        auto programBytes = program.toStdString();
        auto urlBytes = url.toStdString();
        char* const arguments[] { programBytes.data(), urlBytes.data(), nullptr };

        // The opener gets standard input and nothing else of the host: its output goes
        // nowhere, every other descriptor is closed, and no signal is blocked.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t noSignals;
        sigemptyset (&noSignals);
        posix_spawnattr_setsigmask (&attributes, &noSignals);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK);

        OpenerStart start { programBytes.c_str(), arguments, &actions, &attributes, waitMilliseconds };

        // Below the stack, a page that stops an overflow.
        const auto page = (size_t) ::sysconf (_SC_PAGESIZE);
        const size_t stackSize = 256 * 1024;
        auto* const memory = static_cast<char*> (::mmap (nullptr, page + stackSize, PROT_READ | PROT_WRITE,
                                                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));

        if (memory != MAP_FAILED)
        {
            ::mprotect (memory, page, PROT_NONE);

            // No signal reaches the go-between, so no handler of the host's runs in it. It
            // ends with no signal to the host, and no waitpid of the host's for any child
            // (only __WALL's) takes it.
            sigset_t allSignals, previous;
            sigfillset (&allSignals);
            ::pthread_sigmask (SIG_SETMASK, &allSignals, &previous);
            const auto goBetween = cloneOnStack (runGoBetween, &start, memory + page + stackSize, CLONE_VM | CLONE_VFORK);
            ::pthread_sigmask (SIG_SETMASK, &previous, nullptr);

            if (goBetween > 0)
                while (::waitpid (goBetween, nullptr, __WALL) < 0 && errno == EINTR) {}

            ::munmap (memory, page + stackSize);
        }

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        return start.opened;
    }
}

bool isSafeWebLink (const juce::String& url)
{
    if (url.length() > maximumLinkLength)
        return false;

    juce::String rest;

    const auto scheme = localeFree::toLowerCase (url.substring (0, 8));

    if (scheme.startsWith ("https://"))
        rest = url.substring (8);
    else if (scheme.startsWith ("http://"))
        rest = url.substring (7);
    else
        return false;

    // A host must follow the scheme.
    if (rest.isEmpty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')
        return false;

    for (auto c : rest)
        if (! isSafeLinkCharacter (c))
            return false;

    return true;
}

bool openWebLink (const juce::String& url, int failureWaitMilliseconds)
{
    if (! isSafeWebLink (url))
        return false;

    const auto opener = findOpener();

    if (opener.isEmpty())
        return false;

    // Argument list, no shell.
    return startOpener (opener, url, juce::jmax (0, failureWaitMilliseconds));
}

//==============================================================================
WebLinkButton::WebLinkButton (const juce::String& text, const juce::String& url)
    : juce::HyperlinkButton (text, juce::URL (url)), address (url)
{
}

void WebLinkButton::clicked()
{
    lastOpenSucceeded = openWebLink (address);

    if (! lastOpenSucceeded)
        juce::Logger::writeToLog ("Could not open " + address + " in a web browser");
}
