#pragma once

#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>

// A lock that the instances of every process take on a file in the user's own folder (JUCE's
// InterProcessLock keeps its file in the temporary folder that every user shares, where
// another user's file can hold every save for ever). It is flock()'s, as earlier versions
// take it, so that they and this one keep each other out. On a local disk it belongs to the
// open file: closing another descriptor of the file keeps it. On NFS, and on SMB since Linux
// 5.5, the kernel takes it as a byte-range lock of the process instead, which needs the file
// open for writing (on a read-only one it fails with EBADF) and doesn't keep out this
// process's other instances: they take turns under a lock of their own first. It is waited
// for a bounded time only: a process that holds it for ever (stopped in a debugger, hung)
// must not stop this one.
//
// Only a regular file is locked, made when missing and never opened in a way that can block
// or follow a link. The file stays; closing it lets the lock go.
class LockAcrossProcesses
{
public:
    // Takes the lock on the open lock file without waiting, as
    // flock (descriptor, LOCK_EX | LOCK_NB) does: 0, or -1 with errno set (EWOULDBLOCK while
    // another process holds it).
    using LockCall = std::function<int (int descriptor)>;

    // Tries until wait has passed (once with no wait); with no lock call, flock()'s.
    LockAcrossProcesses (const juce::File& lockFile, std::chrono::milliseconds wait, const LockCall& lock = {});

    // Lets the lock go.
    ~LockAcrossProcesses();

    bool isHeld() const noexcept { return held; }

    // The lock file, open for reading and writing while the lock is held: what the holder keeps
    // in the file goes through it, since closing any other descriptor of the file would let go
    // of a lock that the kernel keeps per process (NFS, SMB).
    int getDescriptor() const noexcept { return held ? descriptor : -1; }

    // Why it isn't held: another holder kept it for the whole wait; or the lock call's error
    // (0 when it never got that far); and what failed, in full.
    bool hasTimedOut() const noexcept { return timedOut; }
    int getLockError() const noexcept { return lockError; }
    const juce::String& getFailure() const noexcept { return failure; }

private:
    int descriptor = -1;
    bool held = false, timedOut = false;
    int lockError = 0;
    juce::String failure;

    JUCE_DECLARE_NON_COPYABLE (LockAcrossProcesses)
};
