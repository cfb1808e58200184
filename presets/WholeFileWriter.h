#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

// A file written whole or not at all. The bytes go into a temporary file beside the target,
// which takes the target's place only once every byte is written (a write that takes only
// part of what it is given is carried on, and a failure kept) and on disk: a failed write (a
// full disk, a quota, a file-size limit) leaves what was there. The replacement keeps the
// replaced file's permissions. A directory or anything but a regular file is refused, and so
// is a file the caller may not write or that has no write permission for anyone (which root
// could otherwise replace). A symbolic link is followed: the file it names is replaced, the
// link stays; a link to nothing is refused, since writing would create a file wherever it
// points. With Devices::writtenInPlace a character device (/dev/null) is written as it is,
// never replaced.
//
// A save counts only once it lasts through a power cut: the file is synced, moved into place,
// and then the folder synced, which makes the move itself last.
//
// A writer holds a lock on its temporary file ("." + the target's name + "." + 16 hexadecimal
// digits + ".Tindrel2.tmp", marked as the writer's by an extended attribute) until the file is
// in place or gone. One killed half-way (a crash, SIGKILL, a host killed while saving) holds
// none, and the next successful save of that target removes what it left. Everything else
// stays: the temporary files of running writers, in this process or any other; a file that
// any other open file holds a lock of any kind on; and a user's files, however they are named
// (so also what earlier versions, which ended their names in ".<hex>.tmp", left).
class WholeFileWriter
{
public:
    enum class Devices
    {
        refused,
        writtenInPlace
    };

    // Told of the temporary file before it exists and once it is gone or in place, so that
    // whoever may have to remove it in a hurry (a signal) always knows it.
    class TemporaryFileWatcher
    {
    public:
        virtual ~TemporaryFileWatcher() = default;
        virtual void temporaryFileComing (const std::string& path) = 0;
        virtual void temporaryFileSettled() = 0;
    };

    // The calls that put a replacement on disk, each as the system call of that name; a test
    // may watch them, or make one fail.
    struct DiskCalls
    {
        std::function<int (int descriptor)> fsync;
        std::function<int (const char* from, const char* to)> rename;
    };

    // path: the bytes the file system takes; name: the file as messages name it.
    WholeFileWriter (std::string path, juce::String name, Devices devices = Devices::refused);
    explicit WholeFileWriter (const juce::File& file);

    // Removes the temporary file unless commit() succeeded.
    ~WholeFileWriter();

    // Whether the target may be written, without touching it.
    static juce::Result checkTarget (const std::string& path, const juce::String& name, Devices devices = Devices::refused);

    // Creates the temporary file (or opens the device).
    juce::Result open (TemporaryFileWatcher* watcher = nullptr);

    // A stream into the open file. It may be handed to an owner that deletes it (as JUCE's
    // audio format writers do); the writer must outlive it. Write failures are kept for
    // commit() to report.
    std::unique_ptr<juce::OutputStream> createStream();

    // Writes the whole block.
    juce::Result write (const void* data, size_t size);

    // Syncs the written bytes, moves them into place and syncs the folder; fails, leaving the
    // target as it was, when any write failed. Should the folder fail to sync, the file is in
    // place but may not outlast a power cut: that fails too, saying so.
    juce::Result commit();

    // Whether commit() moved the file into place (even if it then failed to make that last).
    bool isInPlace() const noexcept { return committed; }

    // Replaces the calls this writer makes to put the file on disk.
    void setDiskCalls (DiskCalls calls);

    // Opens, writes and commits: the file holds those bytes, or what it held.
    static juce::Result replace (const juce::File& file, const void* data, size_t size);

    // Syncs a folder through the given fsync, which makes the moves into it last; fails
    // saying why, but not on a file system that syncs no folders.
    static juce::Result syncFolder (const std::string& folder, const std::function<int (int descriptor)>& fsync);

private:
    class Stream;

    juce::Result failure (const juce::String& what, int error) const;
    juce::Result syncFolder();
    void discard();
    void settle();

    const std::string target;
    const juce::String name;
    const Devices devices;
    std::string resolvedPath, temporaryPath;
    TemporaryFileWatcher* watcher = nullptr;
    DiskCalls disk;
    int descriptor = -1;
    bool isDevice = false;
    bool replacing = false;
    bool committed = false;
    int writeError = 0;

    JUCE_DECLARE_NON_COPYABLE (WholeFileWriter)
};
