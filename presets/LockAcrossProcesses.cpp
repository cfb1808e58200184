/*
 * Takes an exclusive lock on a file that is checked as a regular file both before and after
 * opening, retrying a non-blocking lock call every 10 ms until the wait has passed. The
 * constructor records the outcome in held, timedOut, lockError and failure. The destructor closes
 * the descriptor, which lets the lock go.
 */
#include "presets/LockAcrossProcesses.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    juce::String describe (const juce::String& what, int error)
    {
        return what + ": " + juce::String (std::strerror (error));
    }
}

LockAcrossProcesses::LockAcrossProcesses (const juce::File& lockFile, std::chrono::milliseconds wait, const LockCall& lockCall)
{
    const auto lock = lockCall != nullptr ? lockCall : [] (int d) { return ::flock (d, LOCK_EX | LOCK_NB); };
    const auto path = lockFile.getFullPathName();
    struct stat info {};

    // Only a regular file, never opened in a way that can block or follow a link.
    if (::lstat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode))
    {
        failure = "something other than a file is at " + path;
        return;
    }

    // O_NONBLOCK keeps a FIFO or device from blocking the open, O_NOFOLLOW refuses a link, and
    // 0600 keeps a new file the user's own.
    descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

    if (descriptor < 0)
    {
        const auto error = errno;
        failure = describe ("cannot open " + path, error);
        return;
    }

    // Checked again on the descriptor, since the path may have changed after lstat; the destructor
    // closes it.
    if (::fstat (descriptor, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        failure = "something other than a file is at " + path;
        return;
    }

    // With a wait of 0, the first EWOULDBLOCK already finds the deadline passed, so the lock is
    // tried once.
    const auto deadline = std::chrono::steady_clock::now() + wait;

    for (;;)
    {
        if (lock (descriptor) == 0)
        {
            held = true;
            return;
        }

        const auto error = errno;

        // An interrupted call is retried at once, without sleeping.
        if (error == EINTR)
            continue;

        if (error != EWOULDBLOCK)
        {
            lockError = error;
            failure = describe ("cannot lock " + path, error);
            return;
        }

        if (std::chrono::steady_clock::now() >= deadline)
        {
            timedOut = true;
            failure = "another process held " + path + " for longer than " + juce::String ((juce::int64) wait.count()) + " ms";
            return;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

LockAcrossProcesses::~LockAcrossProcesses()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
