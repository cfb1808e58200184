#pragma once

#include "presets/WholeFileWriter.h"
#include "tools/HostPath.h"

#include <juce_core/juce_core.h>

#include <memory>

// A file written whole or not at all (WholeFileWriter), named by the bytes a user gave: the
// bytes go into a temporary file beside the target, which takes the target's place only once
// every byte is written and on disk. A character device (such as /dev/null) is written in
// place and never replaced. A signal that ends the process removes the temporary files not
// yet committed.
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
    // Where the signal handler finds the temporary file.
    class SignalSlot : public WholeFileWriter::TemporaryFileWatcher
    {
    public:
        ~SignalSlot() override;
        void temporaryFileComing (const std::string& path) override;
        void temporaryFileSettled() override;

    private:
        int slot = -1;
    };

    SignalSlot signalSlot;
    WholeFileWriter writer;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};
