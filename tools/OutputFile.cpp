#include "tools/OutputFile.h"

#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace
{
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
}

//==============================================================================
OutputFile::SignalSlot::~SignalSlot()
{
    disarmSignalSlot (slot);
}

void OutputFile::SignalSlot::temporaryFileComing (const std::string& path)
{
    disarmSignalSlot (slot);
    slot = armSignalSlot (path);
}

void OutputFile::SignalSlot::temporaryFileSettled()
{
    disarmSignalSlot (slot);
}

//==============================================================================
OutputFile::OutputFile (const HostPath& target)
    : writer (target.getBytes(), target.describe(), WholeFileWriter::Devices::writtenInPlace)
{
}

OutputFile::~OutputFile() = default;

juce::Result OutputFile::checkTarget (const HostPath& target)
{
    return WholeFileWriter::checkTarget (target.getBytes(), target.describe(), WholeFileWriter::Devices::writtenInPlace);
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
    return writer.open (&signalSlot);
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    return writer.createStream();
}

juce::Result OutputFile::write (const juce::MemoryBlock& data)
{
    return writer.write (data.getData(), data.getSize());
}

juce::Result OutputFile::commit()
{
    return writer.commit();
}
