#pragma once

#include "presets/LockAcrossProcesses.h"
#include "presets/PresetParser.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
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

// The calls that read and look at what installs of a pack leave and that put the pack's files
// on disk and in place, each as the system call of that name (write as posixFiles::writeAll,
// which unpacking writes each file's bytes through; pread reads the pack's install key and the
// marks; fstatat looks at every entry whose kind decides what is finished, moved or removed);
// a test may watch them, or make one fail. One left empty is the system's.
struct PackDiskCalls
{
    std::function<int (int descriptor)> syncfs {}, fsync {};
    std::function<int (int fromFolder, const char* from, int toFolder, const char* to)> renameat {};
    std::function<int (int folder, const char* name, mode_t mode)> mkdirat {};
    std::function<int (int descriptor, const void* data, size_t size)> write {};
    std::function<ssize_t (int descriptor, void* data, size_t size, off_t offset)> pread {};
    std::function<int (int folder, const char* name, struct stat* info, int flags)> fstatat {};
};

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
// it there. A key that can't be read fails the lock: a new one would disown every install
// folder that carries the old.
class PackInstallLock
{
public:
    enum class State
    {
        held,
        busy,       // another install of the pack runs
        failed      // the folder or the lock file can't be reached
    };

    // The pack's folder; a link there is followed, and the folder it names is the pack's. The
    // key is read through disk's pread.
    explicit PackInstallLock (const juce::File& packFolder, const PackDiskCalls& disk = {});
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
    bool readOrWriteKey (const PackDiskCalls& disk);

    std::string folder, parent, prefix, lockPath, key;
    State state = State::failed;
    std::unique_ptr<LockAcrossProcesses> acrossProcesses;

    mutable std::mutex liveLock;
    std::set<std::string> live;

    JUCE_DECLARE_NON_COPYABLE (PackInstallLock)
};

// One install of a pack's archive. Its archive is downloaded into a folder of its own beside
// the pack's folder (".<tag>.<16 hex>.install", marked as an install's by a file "mark" in it,
// written first, that holds the pack's install key and the folder's name). install() unpacks
// every file of the archive whole into "files" there, syncs the file system once, writes a
// record "ready" (synced), then renames each file over its name in the pack's folder, making
// the folders the archive brings that are missing, and syncs each folder of the pack that
// changed once. An archive brings the pack's files; every other entry of the pack's folder is
// the user's, and the install never moves, links, copies, re-dates or removes one, nor lists
// the pack's folder: what it costs does not grow with them. A user's file at the name of an
// archive's file is replaced; a folder there, or a file (or link) where the archive has a
// folder, fails the install before anything is put in place. Each of the pack's files is the
// old one or the new one at every moment; while the files go in place, some are old and some
// new.
//
// The install's folder goes with the install, unless it fails once its files are ready (some
// may be in place): it then stays, marked and ready, as a dead one's. One left by an install
// that died (a crash, a kill) is dealt with by the next holder of the pack's lock, which so
// knows that no other install runs: the next install of the pack, or the catalogue's scan
// (finishDeadInstalls). One without "ready" is dropped. Where it holds "ready" the rest of its
// files go in place, each folder of the pack they reach is synced, and its folder is then
// removed; it is dropped only where an entry of the user's is in the way (as above). Where its
// "files" is gone, nothing is left to place: the pack's file system is synced (which of its
// folders the files reached is no longer known) and its folder removed. Where they can't go
// in place now (a disk call fails, descriptors run out), or an entry that tells what it is
// can't be looked at or read, it stays as it is for the next holder, and an install then
// fails before it unpacks.
//
// The folders of an earlier version of the install (a new pack folder put together in
// "pack", the old one set aside in "old", with the user's entries) have every entry that the
// pack's folder lacks moved back into it first, and every file written since that install
// began (its mark) whose copy there is older: a file saved again while it ran. Where the
// file system's clock can't tell which was written last and they differ, both stay, the one
// given back as "NAME (recovered).EXT".
//
// Only folders that an install of this pack made are removed: their exact name, this user's,
// and the mark; nothing below them that is mounted there (another file system, or a folder
// of the same one bound there, told by the mount's id); a folder only once it was listed whole
// and all it held is gone; the mark last. A folder of that exact name with no mark (an
// install ended between making it and marking it, or between removing the mark and the
// folder) is removed where it is empty, or holds nothing but an empty "mark".
class PackInstall
{
public:
    using DiskCalls = PackDiskCalls;

    // Starts an install of the pack in packFolder, sharing the pack's lock that `shared` names
    // while that is held, else taking it (and `shared` then names it), through those calls.
    // None while another install of the pack holds its lock, or when this one's folder can't
    // be made: failure says why, as the pack's status shows it.
    static std::unique_ptr<PackInstall> start (const juce::File& packFolder, std::weak_ptr<PackInstallLock>& shared,
                                               juce::String& failure, const DiskCalls& calls = {});

    // Finishes or removes what installs of the pack in packFolder that died left beside it,
    // where they left anything and the pack's lock is free at once, through those calls. It
    // lists the folder that holds the pack's, and takes the lock only where an install's
    // folder is there.
    static void finishDeadInstalls (const juce::File& packFolder, const DiskCalls& calls = {});

    // Removes its folder (unless install() left it for the next holder of the lock) and lets
    // go of its share of the lock.
    ~PackInstall();

    // Where the archive is to be downloaded.
    juce::File getArchive() const;

    // Unpacks the archive and puts its files in place, or says why not (see unpacking's bounds
    // above; a dead install of the pack that can't be finished now fails it as a disk's
    // failure; one that fails once its files are ready leaves them for the next holder of the
    // lock to finish). The archive is deleted either way.
    juce::Result install();

    void setDiskCalls (DiskCalls calls);

private:
    PackInstall (std::shared_ptr<PackInstallLock> lock, std::string name);

    const std::shared_ptr<PackInstallLock> lock;
    const std::string name;     // of the install's folder
    DiskCalls disk;
    bool leftForTheNext = false;    // its folder stays: install() failed once its files were ready

    JUCE_DECLARE_NON_COPYABLE (PackInstall)
};
