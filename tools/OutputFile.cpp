#include "tools/OutputFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    juce::String describeError (int error)
    {
        return juce::String (std::strerror (error));
    }

    // The temporary files not yet committed, for the signal handler. A path is written
    // before its flag is set, and the flag cleared before the slot is taken again (all on
    // the thread that writes outputs), so the handler only ever sees whole paths.
    struct PendingFile
    {
        std::atomic<bool> armed { false };
        char path[PATH_MAX] {};
    };

    static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler reads the flags");

    std::array<PendingFile, 4> pendingFiles;

    // Only what is safe in a signal handler: unlink(), then the signal again, which the
    // default action (restored on entry) takes once the handler returns and unblocks it:
    // the process ends as the signal would have ended it, dumping core where it dumps core.
    extern "C" void removePendingFilesAndEnd (int signal)
    {
        for (auto& file : pendingFiles)
            if (file.armed.load (std::memory_order_acquire))
                ::unlink (file.path);

        ::raise (signal);
    }

    // Every signal whose default action ends the process and that a handler can catch: the
    // requests to stop, a closed pipe, the timers and limits, the user's and the real-time
    // signals, and the faults.
    std::vector<int> signalsThatEndTheProcess()
    {
        std::vector<int> signals { SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV,
                                   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO, SIGSYS };
       #ifdef SIGSTKFLT
        signals.push_back (SIGSTKFLT);
       #endif
       #ifdef SIGPWR
        signals.push_back (SIGPWR);
       #endif

        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            signals.push_back (signal);

        return signals;
    }

    int armSignalSlot (const std::string& path)
    {
        if (path.size() >= PATH_MAX)
            return -1;

        for (size_t i = 0; i < pendingFiles.size(); ++i)
        {
            if (! pendingFiles[i].armed.load (std::memory_order_relaxed))
            {
                std::memcpy (pendingFiles[i].path, path.c_str(), path.size() + 1);
                pendingFiles[i].armed.store (true, std::memory_order_release);
                return (int) i;
            }
        }

        jassertfalse;   // more outputs open at once than ever expected
        return -1;
    }

    void disarmSignalSlot (int& slot)
    {
        if (slot >= 0)
            pendingFiles[(size_t) slot].armed.store (false, std::memory_order_release);

        slot = -1;
    }

    // The file a path names once its links are followed; empty when that fails.
    std::string resolve (const HostPath& path)
    {
        char resolved[PATH_MAX];
        return ::realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
    }

    // ".<name>.<hex>.tmp" beside the target; a long name is shortened to leave room for
    // the rest within the longest name a folder takes.
    std::string temporaryPathBeside (const HostPath& resolved)
    {
        constexpr size_t longestName = 200;
        const auto folder = resolved.getFolder();
        return folder + (folder.back() == '/' ? "" : "/") + "." + resolved.getName().substr (0, longestName) + "."
             + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).toStdString() + ".tmp";
    }
}

//==============================================================================
// Writes straight to the descriptor (callers write in large pieces); positions are for
// the WAV writer, which goes back to finish the header.
class OutputFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (OutputFile& o) : owner (o) {}

    bool write (const void* data, size_t numBytes) override
    {
        if (owner.writeError != 0)
            return false;

        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            const auto written = ::write (owner.descriptor, bytes, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                owner.writeError = errno;
                return false;
            }

            bytes += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    bool setPosition (juce::int64 position) override
    {
        if (owner.writeError == 0 && ::lseek (owner.descriptor, (off_t) position, SEEK_SET) < 0)
            owner.writeError = errno;

        return owner.writeError == 0;
    }

    juce::int64 getPosition() override
    {
        return (juce::int64) ::lseek (owner.descriptor, 0, SEEK_CUR);
    }

    void flush() override {}

private:
    OutputFile& owner;
};

//==============================================================================
OutputFile::OutputFile (const HostPath& t) : target (t)
{
}

OutputFile::~OutputFile()
{
    if (! committed)
        discard();
}

juce::Result OutputFile::checkTarget (const HostPath& target)
{
    const auto path = target.describe();
    struct stat info {};

    if (::stat (target.c_str(), &info) != 0)
    {
        const auto error = errno;
        struct stat link {};

        if (error == ENOENT && ::lstat (target.c_str(), &link) == 0)
            return juce::Result::fail (path + " is a link to a file that does not exist");

        if (error == ENOENT)
            return juce::Result::ok();

        return juce::Result::fail ("cannot write " + path + ": " + describeError (error));
    }

    if (S_ISDIR (info.st_mode))
        return juce::Result::fail ("cannot write " + path + ": it is a directory");

    if (! (S_ISREG (info.st_mode) || S_ISCHR (info.st_mode)))
        return juce::Result::fail ("cannot write " + path + ": it is not a regular file");

    // access() lets root write anything, so a file nobody may write counts as read-only too.
    const auto error = (info.st_mode & 0222) == 0 ? EACCES : ::access (target.c_str(), W_OK) != 0 ? errno : 0;

    if (error != 0)
        return juce::Result::fail ("cannot write " + path + ": " + (error == EACCES ? juce::String ("it is read-only") : describeError (error)));

    return juce::Result::ok();
}

void OutputFile::removeTemporaryFilesOnSignals()
{
    const auto signals = signalsThatEndTheProcess();

    struct sigaction action {};
    action.sa_handler = removePendingFilesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigfillset (&action.sa_mask);

    // Only where the default action holds: a signal ignored stays ignored, and a handler
    // installed before main (a sanitizer's) stays in place.
    for (const auto signal : signals)
    {
        struct sigaction previous {};

        if (::sigaction (signal, nullptr, &previous) == 0 && (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_DFL)
            ::sigaction (signal, &action, nullptr);
    }
}

juce::Result OutputFile::open()
{
    if (const auto check = checkTarget (target); check.failed())
        return check;

    const auto path = target.describe();
    struct stat existing {};
    const bool exists = ::stat (target.c_str(), &existing) == 0;
    resolvedPath = exists ? resolve (target) : target.getBytes();

    if (resolvedPath.empty())
        return failure ("cannot write " + path, errno);

    if (exists && S_ISCHR (existing.st_mode))
    {
        isDevice = true;
        descriptor = ::open (resolvedPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return descriptor >= 0 ? juce::Result::ok() : failure ("cannot write " + path, errno);
    }

    // Beside the target, so that the final move stays within one file system. Known to
    // the signal handler before it exists, so that no moment leaves it behind.
    int error = 0;

    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporaryPath = temporaryPathBeside (HostPath (resolvedPath));
        signalSlot = armSignalSlot (temporaryPath);
        descriptor = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;

        if (descriptor < 0)
            disarmSignalSlot (signalSlot);

        if (descriptor < 0 && error != EEXIST)
            break;
    }

    if (descriptor < 0)
    {
        temporaryPath.clear();
        return failure ("cannot write " + path + " (no temporary file beside it)", error);
    }

    // The replacement keeps the permissions of the file it replaces.
    if (exists)
        ::fchmod (descriptor, existing.st_mode & 07777);

    replacing = exists;

    return juce::Result::ok();
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    jassert (descriptor >= 0);
    return std::make_unique<Stream> (*this);
}

juce::Result OutputFile::write (const juce::MemoryBlock& data)
{
    Stream stream (*this);
    stream.write (data.getData(), data.getSize());
    return writeError == 0 ? juce::Result::ok() : failure ("cannot write " + target.describe(), writeError);
}

juce::Result OutputFile::commit()
{
    const auto path = target.describe();

    if (descriptor < 0)
        return juce::Result::fail ("cannot write " + path);

    if (writeError != 0)
        return failure ("cannot write " + path, writeError);

    if (! isDevice && ::fsync (descriptor) != 0)
        return failure ("cannot write " + path, errno);

    const auto closed = ::close (descriptor);
    const auto closeError = errno;
    descriptor = -1;

    if (closed != 0)
        return failure ("cannot write " + path, closeError);

    if (! isDevice && ::rename (temporaryPath.c_str(), resolvedPath.c_str()) != 0)
        return failure ("cannot replace " + path, errno);

    // Only now: a signal before the move still removes the temporary file.
    disarmSignalSlot (signalSlot);
    committed = true;
    return juce::Result::ok();
}

juce::Result OutputFile::failure (const juce::String& what, int error) const
{
    return juce::Result::fail (what + ": " + describeError (error)
                               + (replacing ? " (the file there is left as it was)" : ""));
}

void OutputFile::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;

    if (! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());

    disarmSignalSlot (signalSlot);
}
