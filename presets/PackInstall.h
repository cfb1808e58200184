#pragma once

#include "presets/LockAcrossProcesses.h"
#include "presets/PresetParser.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// What a pack's archive may unpack to, its entries' sizes as their headers declare them
// (and unpacking holds each entry to what it declares). An entry holds at most the largest
// file the plug-in reads from a pack (a preset or packInfo.plist: maxPresetFileSize, 32 MiB
// + 64 KiB; packImage.png is read up to 16 MiB). The whole holds at most 4 GiB: 127 presets
// of that size, or some 200 each carrying the longest sample the plug-in records (60 s of
// stereo, about 21 MB). The disk must offer the whole and packSpaceToSpare more.
constexpr juce::int64 maxPackEntrySize = maxPresetFileSize;
constexpr juce::int64 maxPackSize = (juce::int64) 4 * 1024 * 1024 * 1024;
constexpr juce::int64 packSpaceToSpare = 64 * 1024 * 1024;

// The lock that one install of a pack at a time holds, across the instances of every process:
// LockAcrossProcesses on a file beside the pack's folder, ".<name>.lock", which stays; in this
// process each pack is also claimed, for the file systems where that lock is the process's. It
// is taken without waiting: an install that finds it held says so instead.
class PackInstallLock
{
public:
    enum class State
    {
        held,
        busy,       // another install of the pack runs
        failed      // the folder or the lock file can't be reached
    };

    // The pack's folder; a link there is followed, and the folder it names is the pack's.
    explicit PackInstallLock (const juce::File& packFolder);
    ~PackInstallLock();

    State getState() const noexcept { return state; }

    // The pack's folder, links followed; the folder that holds it; what the names of its
    // install folders and lock file there begin with.
    const std::string& getFolder() const noexcept { return folder; }
    const std::string& getParent() const noexcept { return parent; }
    const std::string& getPrefix() const noexcept { return prefix; }

    // The install folders (their names) of the installs that share this lock; any thread.
    void addLive (const std::string& name);
    void removeLive (const std::string& name);
    bool isLive (const std::string& name) const;

private:
    std::string folder, parent, prefix, lockPath;
    State state = State::failed;
    std::unique_ptr<LockAcrossProcesses> acrossProcesses;

    mutable std::mutex liveLock;
    std::set<std::string> live;

    JUCE_DECLARE_NON_COPYABLE (PackInstallLock)
};

// One install of a pack's archive. Its archive is downloaded into a folder of its own beside
// the pack's folder (".<name>.<hex>.install"), where install() puts a new pack folder
// together: the archive's files and, linked, every other file the pack's folder holds (an
// archive brings the pack's files; whatever else is there, the user's own or an earlier
// version's, stays). That folder then takes the place of the pack's folder in one rename that
// exchanges the two, so that the pack's folder is at every moment the old one or the new one,
// whole. A file system that exchanges nothing (NFS, SMB) has the old folder moved aside and
// the new one in: should the install stop in between, the next one puts the old one back.
//
// Nothing is synced per file: the file system once before the move, and the folder that holds
// the pack's folder once after it. The install's folder goes with the install, and with it the
// archive and the old pack folder. One left by an install that died (a crash, a kill) is
// removed by the next install of the pack, which holds the pack's lock and so knows that no
// other install runs.
class PackInstall
{
public:
    // The calls that put the new folder on disk and in place, each as the system call of that
    // name; a test may watch them, or make one fail.
    struct DiskCalls
    {
        std::function<int (int descriptor)> syncfs, fsync;
        std::function<int (const char* from, const char* to, unsigned int flags)> renameat2;    // paths from the working folder
    };

    // Starts an install of the pack in packFolder, sharing the pack's lock that `shared` names
    // while that is held, else taking it (and `shared` then names it). None while another
    // install of the pack holds its lock, or when this one's folder can't be made: failure
    // says why, as the pack's status shows it.
    static std::unique_ptr<PackInstall> start (const juce::File& packFolder, std::weak_ptr<PackInstallLock>& shared,
                                               juce::String& failure);

    // Removes its folder (unless that holds the only copy of the old pack folder) and lets
    // go of its share of the lock.
    ~PackInstall();

    // Where the archive is to be downloaded.
    juce::File getArchive() const;

    // Unpacks the archive into a new pack folder and puts it in place, or leaves the pack's
    // folder as it was, saying why (see unpacking's bounds above). The archive is deleted
    // either way.
    juce::Result install();

    void setDiskCalls (DiskCalls calls);

private:
    PackInstall (std::shared_ptr<PackInstallLock> lock, std::string name);

    juce::Result putTogether (const std::string& newFolder);
    juce::Result putInPlace();
    void removeDeadInstalls() const;

    const std::shared_ptr<PackInstallLock> lock;
    const std::string name;     // of the install's folder
    DiskCalls disk;
    bool keepFolder = false;    // it holds the old pack folder, which failed to go back

    JUCE_DECLARE_NON_COPYABLE (PackInstall)
};
