#pragma once

#include "tools/HostPath.h"

#include <juce_core/juce_core.h>

#include <memory>

// A file written whole or not at all. The bytes go into a temporary file beside the target,
// which takes the target's place only once every byte is written and on disk: a failed
// write (a full disk, a file-size limit) leaves what was there. A character device (such as
// /dev/null) is written in place and never replaced; a directory or any other kind of file
// is refused, and so is a file the caller may not write or that has no write permission
// for anyone (which root could otherwise replace). A symbolic link is followed: the file it
// names is replaced, the link stays.
class OutputFile
{
public:
    explicit OutputFile (const HostPath& target);

    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();

    // Whether the target may be written, without touching it.
    static juce::Result checkTarget (const HostPath& target);

    // Has every signal that would end the process (SIGINT, SIGTERM, SIGPIPE, SIGALRM,
    // SIGUSR1, SIGQUIT, a fault...) remove the temporary files of outputs not yet committed,
    // then end the process as it would have (with a core dump where it dumps one). Once,
    // early in main; a signal the process was started ignoring stays ignored.
    static void removeTemporaryFilesOnSignals();

    // Creates the temporary file (or opens the device).
    juce::Result open();

    // A stream into the open file. It may be handed to an owner that deletes it (as JUCE's
    // audio format writers do); the OutputFile must outlive it. Write failures are kept
    // for commit() to report.
    std::unique_ptr<juce::OutputStream> createStream();

    // Writes the whole block.
    juce::Result write (const juce::MemoryBlock& data);

    // Syncs the written bytes and moves them into place; fails, leaving the target as it
    // was, when any write failed.
    juce::Result commit();

private:
    class Stream;

    juce::Result failure (const juce::String& what, int error) const;
    void discard();

    HostPath target;
    std::string resolvedPath, temporaryPath;
    int descriptor = -1;
    int signalSlot = -1;    // where the signal handler finds the temporary file
    bool isDevice = false;
    bool replacing = false;
    bool committed = false;
    int writeError = 0;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
