#pragma once

#include "presets/LockAcrossProcesses.h"
#include "presets/PresetParser.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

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
// LockAcrossProcesses on a file beside the pack's folder, ".<tag>.lock", which stays; in this
// process each pack is also claimed, for the file systems where that lock is the process's. It
// is taken without waiting: an install that finds it held says so instead.
//
// A pack's tag names it without doubt within a name the file system takes (NAME_MAX, 255
// bytes, with room for the rest of an install folder's name): the pack folder's name itself
// up to 160 bytes, else its first 157 to 160 bytes (whole characters), "#" and the SHA-256 of
// the whole name (222 to 225 bytes, so no name of 160 or fewer is such a tag).
//
// The lock file also holds the pack's install key, 32 random hexadecimal digits written once,
// which every install folder's mark carries: only an install that held the lock can have put
// it there.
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
    // install folders and lock file there begin with ("." + tag + "."); the install key.
    const std::string& getFolder() const noexcept { return folder; }
    const std::string& getParent() const noexcept { return parent; }
    const std::string& getPrefix() const noexcept { return prefix; }
    const std::string& getKey() const noexcept { return key; }

    // The tag of a pack folder's name (see above).
    static std::string tagOf (const std::string& folderName);

    // The install folders (their names) of the installs that share this lock; any thread.
    void addLive (const std::string& name);
    void removeLive (const std::string& name);
    bool isLive (const std::string& name) const;

private:
    bool readOrWriteKey();

    std::string folder, parent, prefix, lockPath, key;
    State state = State::failed;
    std::unique_ptr<LockAcrossProcesses> acrossProcesses;

    mutable std::mutex liveLock;
    std::set<std::string> live;

    JUCE_DECLARE_NON_COPYABLE (PackInstallLock)
};

// One install of a pack's archive. Its archive is downloaded into a folder of its own beside
// the pack's folder (".<tag>.<16 hex>.install", marked as an install's by a file "mark" in it,
// written first, that holds the pack's install key and the folder's name), where install()
// puts a new pack folder together: the archive's files and every other entry the pack's folder
// holds (an archive brings the pack's files; whatever else is there, the user's own or an
// earlier version's, stays). A file is linked; where the file system links nothing (exFAT,
// FAT) or links no file of another owner (protected_hardlinks) it is moved instead, so that
// it stays the same file (its content, its inode, its times and mode, the descriptors open on
// it), never copied. That folder then takes the place of the pack's folder in one rename that
// exchanges the two, so that the pack's folder is at every moment the old one or the new one,
// whole. A file system that exchanges nothing (NFS, SMB, exFAT, FAT) has the old folder moved
// aside and the new one in.
//
// Whatever reached the old folder meanwhile (a file another program saved there while the
// install ran) is then moved into the new one, and so is a file saved there again over one
// the install took along; only an entry the archive brings gives way. An install that fails
// moves back every entry it moved out of the pack's folder, and puts the old folder back.
//
// Nothing is synced per file: the file system once before the move, and the folder that holds
// the pack's folder once after it (and the pack's folder, when something reached it from the
// old one). The install's folder goes with the install, and with it the archive and what is
// left of the old pack folder, which then holds only what the new one has too. One left by an
// install that died (a crash, a kill) is dealt with by the next install of the pack, which
// holds the pack's lock and so knows that no other install runs: the pack's folder set aside
// goes back (or, where a folder took its place meanwhile, its entries go into that one), and
// every entry of the dead install's folders that the pack's folder lacks is moved into it
// (files of the archive it had unpacked among them), before the folder is removed. Only
// folders that an install of this pack made are touched: their exact name, this user's, and
// the mark; the mark goes last. What can't be put in the pack's folder stays where it is.
class PackInstall
{
public:
    // The calls that put the new folder on disk and in place, each as the system call of that
    // name (paths from the working folder); a test may watch them, or make one fail. One left
    // empty is the system's.
    struct DiskCalls
    {
        std::function<int (int descriptor)> syncfs, fsync;
        std::function<int (const char* from, const char* to, unsigned int flags)> renameat2;
        std::function<int (const char* from, const char* to)> link;
        std::function<int (int descriptor, mode_t mode)> fchmod;
    };

    // Starts an install of the pack in packFolder, sharing the pack's lock that `shared` names
    // while that is held, else taking it (and `shared` then names it). None while another
    // install of the pack holds its lock, or when this one's folder can't be made: failure
    // says why, as the pack's status shows it.
    static std::unique_ptr<PackInstall> start (const juce::File& packFolder, std::weak_ptr<PackInstallLock>& shared,
                                               juce::String& failure);

    // Removes its folder (unless that holds what could not be put back in the pack's folder)
    // and lets go of its share of the lock.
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
    bool gather (int from, const std::string& fromPath, int to, const std::string& toPath, const std::string& relative, dev_t device);
    bool keepMode (int descriptor, mode_t mode) const;
    juce::Result putInPlace();
    void restore();
    void recoverDeadInstalls() const;

    const std::shared_ptr<PackInstallLock> lock;
    const std::string name;     // of the install's folder
    DiskCalls disk;
    bool keepFolder = false;    // it holds what could not be put back in the pack's folder

    std::vector<std::string> moved;         // entries moved out of the pack's folder, by their paths there
    std::set<std::pair<dev_t, ino_t>> placed;  // the files gathered from the pack's folder
    bool movesOnly = false;                 // a link was refused
    bool markLasts = false;                 // the mark is on disk
    std::string oldFolder;                  // where the old pack folder is once the new one is in place

    JUCE_DECLARE_NON_COPYABLE (PackInstall)
};
