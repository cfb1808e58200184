// Installing a pack's archive over a pack folder that holds the user's own entries: the
// install touches only the files the archive brings, whatever other programs write there
// meanwhile; one killed at any disk call, or failing once its files are ready, is finished or
// dropped by the next holder of the pack's lock (the next install, or the catalogue's scan);
// and the same on a real exFAT volume (which links nothing and exchanges no folders) where one
// can be mounted.

#include "core/PosixFiles.h"
#include "presets/PackInstall.h"
#include "presets/TemporaryTree.h"
#include "support/ChildRoutine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace
{
    std::string join (const std::string& folder, const std::string& name)
    {
        return folder + "/" + name;
    }

    bool writeBytes (const std::string& path, const std::string& bytes)
    {
        std::ofstream out (path, std::ios::binary | std::ios::trunc);
        out << bytes;
        return out.good();
    }

    std::string bytesAt (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        return { std::istreambuf_iterator<char> (in), {} };
    }

    bool isPresent (const std::string& path)
    {
        struct stat info {};
        return ::lstat (path.c_str(), &info) == 0;
    }

    // Makes the folders of a path below a folder.
    void makeFolders (const std::string& root, const std::string& relative)
    {
        for (size_t slash = relative.find ('/'); slash != std::string::npos; slash = relative.find ('/', slash + 1))
            ::mkdir (join (root, relative.substr (0, slash)).c_str(), 0755);
    }

    // Every entry under a folder by its path there; a folder ends in "/".
    std::vector<std::string> listing (const std::string& folder, const std::string& relative = {})
    {
        std::vector<std::string> paths;

        if (auto* dir = ::opendir (folder.c_str()))
        {
            while (const auto* entry = ::readdir (dir))
            {
                const std::string name (entry->d_name);

                if (name == "." || name == "..")
                    continue;

                const auto path = relative.empty() ? name : relative + "/" + name;
                struct stat info {};

                if (::lstat (join (folder, name).c_str(), &info) == 0 && S_ISDIR (info.st_mode))
                {
                    paths.push_back (path + "/");
                    const auto inner = listing (join (folder, name), path);
                    paths.insert (paths.end(), inner.begin(), inner.end());
                }
                else
                {
                    paths.push_back (path);
                }
            }

            ::closedir (dir);
        }

        std::sort (paths.begin(), paths.end());
        return paths;
    }

    // What makes an entry the same: its bytes (a link's target), inode, mode, and modification
    // and change times (a folder's change with what goes in or out).
    using Identity = std::tuple<std::string, ino_t, mode_t, long long, long long>;

    Identity identityOf (const std::string& path)
    {
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0)
            return { "(missing)", 0, 0, 0, 0 };

        std::string bytes;

        if (S_ISDIR (info.st_mode))
        {
            bytes = "(folder)";
        }
        else if (S_ISLNK (info.st_mode))
        {
            char target[PATH_MAX] {};
            bytes = "-> " + std::string (target, (size_t) std::max ((ssize_t) 0, ::readlink (path.c_str(), target, sizeof target)));
        }
        else
        {
            bytes = bytesAt (path);
        }

        const auto nanoseconds = [] (const struct timespec& time) { return (long long) time.tv_sec * 1000000000 + time.tv_nsec; };
        const bool folder = S_ISDIR (info.st_mode);
        return { bytes, info.st_ino, info.st_mode, folder ? 0 : nanoseconds (info.st_mtim), folder ? 0 : nanoseconds (info.st_ctim) };
    }

    using Identities = std::map<std::string, Identity>;

    Identities identitiesOf (const std::string& folder, const std::vector<std::string>& paths)
    {
        Identities identities;

        for (const auto& path : paths)
            identities[path] = identityOf (join (folder, path));

        return identities;
    }

    std::vector<std::string> keysOf (const Identities& identities)
    {
        std::vector<std::string> keys;

        for (const auto& [key, value] : identities)
            keys.push_back (key);

        return keys;
    }

    //==========================================================================
    // The archive a pack "KEYS" downloads: presets at its top, in a folder the earlier version
    // has and in folders it lacks, one written in more than one piece, dated as a zip's dates
    // must be (after 1980).
    const std::map<std::string, std::string> archiveEntries {
        { "WARM PAD.tdrpx", "warm pad, new" }, { "GLASS BELL.tdrpx", "glass bell" }, { "sub/PAD.tdrpx", "pad, new" },
        { "extras/deep/BASS.tdrpx", "bass" }, { "extras/LONG.tdrpx", std::string (100000, 'L') }
    };

    // The earlier version of the pack.
    const std::map<std::string, std::string> oldPack { { "WARM PAD.tdrpx", "warm pad, old" }, { "sub/PAD.tdrpx", "pad, old" } };

    juce::MemoryBlock archiveBytes()
    {
        juce::ZipFile::Builder builder;

        for (const auto& [name, bytes] : archiveEntries)
            builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, juce::String (name),
                              juce::Time (2024, 0, 15, 12, 0));

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
    }

    // How the pack's files in a folder stand: "new" where each holds the archive's bytes, "old"
    // where each is the earlier version's (or missing where that lacks it), else "mixed".
    std::string packFilesIn (const std::string& folder)
    {
        bool isNew = true, isOld = true;

        for (const auto& [path, bytes] : archiveEntries)
        {
            const auto there = isPresent (join (folder, path)) ? std::optional (bytesAt (join (folder, path))) : std::nullopt;
            const auto old = oldPack.find (path);
            isNew = isNew && there == bytes;
            isOld = isOld && (old != oldPack.end() ? there == old->second : ! there.has_value());
        }

        return isNew ? "new" : isOld ? "old" : "mixed";
    }

    // A packs folder, its pack "KEYS" and that pack's archive.
    struct Packs
    {
        explicit Packs (std::string folder) : packs (std::move (folder)), pack (join (packs, "KEYS")), archive (join (packs + "-archive", "keys.zip"))
        {
            ::mkdir (packs.c_str(), 0755);
            ::mkdir ((packs + "-archive").c_str(), 0755);
            const auto bytes = archiveBytes();
            writeBytes (archive, std::string ((const char*) bytes.getData(), bytes.getSize()));
        }

        // The earlier version of the pack and the user's own entries in its folder: a file of
        // its own mode and time, files in a folder the archive has too, one in folders of the
        // user's and (where the file system has them) a link. The user's entries, by path.
        std::vector<std::string> fill() const
        {
            ::mkdir (pack.c_str(), 0755);
            std::vector<std::string> users { "MINE.tdrpx", "sub/NOTE.txt", "sub/journal.log", "my folder/deep/take.wav" };

            for (const auto& [path, bytes] : oldPack)
            {
                makeFolders (pack, path);
                writeBytes (join (pack, path), bytes);
            }

            for (const auto& path : users)
            {
                makeFolders (pack, path);
                writeBytes (join (pack, path), "the user's " + path + "\n");
            }

            ::chmod (join (pack, "MINE.tdrpx").c_str(), 0640);
            const struct timespec times[2] { { 1000000000, 0 }, { 1000000000, 0 } };
            ::utimensat (AT_FDCWD, join (pack, "MINE.tdrpx").c_str(), times, 0);

            if (::symlink ("MINE.tdrpx", join (pack, "MINE link").c_str()) == 0)
                users.push_back ("MINE link");

            return users;
        }

        // Installs the archive through those calls.
        juce::Result install (const PackInstall::DiskCalls& calls = {}) const
        {
            std::weak_ptr<PackInstallLock> lock;
            juce::String failure;
            auto running = PackInstall::start (juce::File (pack), lock, failure, calls);

            if (running == nullptr)
                return juce::Result::fail ("no install: " + failure);

            if (! juce::File (archive).copyFileTo (running->getArchive()))
                return juce::Result::fail ("no archive");

            return running->install();
        }

        // What the packs folder holds, and the pack's folder.
        std::vector<std::string> names() const
        {
            std::vector<std::string> names;

            for (const auto& path : listing (packs))
                if (std::count (path.begin(), path.end(), '/') == 0 || (path.back() == '/' && std::count (path.begin(), path.end(), '/') == 1))
                    names.push_back (path);

            return names;
        }

        const std::vector<std::string> installed { ".KEYS.lock", "KEYS/" };
        const std::string packs, pack, archive;
    };

    std::string temporaryPacks (const TemporaryTree& tree)
    {
        return tree.root.getChildFile ("Packs").getFullPathName().toStdString();
    }

    // The system's disk calls, each once `before` has run.
    PackInstall::DiskCalls callsAfter (const std::function<void()>& before)
    {
        return { [before] (int descriptor) { before(); return ::syncfs (descriptor); },
                 [before] (int descriptor) { before(); return ::fsync (descriptor); },
                 [before] (int fromFolder, const char* from, int toFolder, const char* to) { before(); return ::renameat (fromFolder, from, toFolder, to); },
                 [before] (int folder, const char* name, mode_t mode) { before(); return ::mkdirat (folder, name, mode); },
                 [before] (int descriptor, const void* data, size_t size) { before(); return posixFiles::writeAll (descriptor, data, size); } };
    }

    //==========================================================================
    // An install over the user's entries, into whose folder another program writes at one of
    // the install's disk calls, each call in turn: it appends a line by path at every call (a
    // log kept there), and at that one saves a file again through a temporary, makes a new
    // file, deletes one and renames one. After the install every write is there as acknowledged,
    // every other entry of the user's is the same file, and the archive's files hold its bytes.
    void expectWhatIsWrittenWhileItInstallsIsKept (const std::string& root)
    {
        ::mkdir (root.c_str(), 0755);

        for (int at = 1;; ++at)
        {
            SCOPED_TRACE ("written at disk call " + std::to_string (at));
            ASSERT_LT (at, 100) << "the install never ends";

            const Packs packs (join (root, "Packs " + std::to_string (at)));
            auto users = identitiesOf (packs.pack, packs.fill());
            const auto take = users.at ("my folder/deep/take.wav");
            const auto journalPath = join (packs.pack, "sub/journal.log");
            auto journal = bytesAt (journalPath);
            int calls = 0;

            const auto result = packs.install (callsAfter ([&]
            {
                const auto line = "line " + std::to_string (++calls) + "\n";
                const auto appending = ::open (journalPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

                if (appending >= 0 && ::write (appending, line.data(), line.size()) == (ssize_t) line.size() && ::close (appending) == 0)
                    journal += line;

                if (calls != at)
                    return;

                writeBytes (join (packs.pack, "MINE.tdrpx.saving"), "saved again");
                ::rename (join (packs.pack, "MINE.tdrpx.saving").c_str(), join (packs.pack, "MINE.tdrpx").c_str());
                writeBytes (join (packs.pack, "my folder/NEW.txt"), "new");
                ::unlink (join (packs.pack, "sub/NOTE.txt").c_str());
                ::rename (join (packs.pack, "my folder/deep/take.wav").c_str(), join (packs.pack, "my folder/deep/take 2.wav").c_str());
            }));

            ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (bytesAt (journalPath), journal);
            users.erase ("sub/journal.log");
            const bool written = calls >= at;

            if (written)
            {
                EXPECT_EQ (bytesAt (join (packs.pack, "MINE.tdrpx")), "saved again");
                EXPECT_EQ (bytesAt (join (packs.pack, "my folder/NEW.txt")), "new");
                EXPECT_FALSE (isPresent (join (packs.pack, "sub/NOTE.txt")));
                EXPECT_FALSE (isPresent (join (packs.pack, "my folder/deep/take.wav")));

                // Renamed: its change time is the rename's.
                auto renamed = identityOf (join (packs.pack, "my folder/deep/take 2.wav"));
                std::get<4> (renamed) = std::get<4> (take);
                EXPECT_EQ (renamed, take);

                for (const auto* path : { "MINE.tdrpx", "sub/NOTE.txt", "my folder/deep/take.wav" })
                    users.erase (path);
            }

            EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
            EXPECT_EQ (packFilesIn (packs.pack), "new");
            EXPECT_EQ (packs.names(), packs.installed);

            if (! written)
                break;
        }
    }

    //==========================================================================
    // An install in another process that ends (_exit) at a given point: args are the pack's
    // folder, the archive and the point: "N", the Nth of its steps (the archive downloaded,
    // then each disk call before it is made: the writes of the files it unpacks among them),
    // "move N", the Nth file's rename into place, or "sync", the file system's sync. Says
    // whether it ended before or after that sync, or, when it gets through, "installed" or why
    // not.
    constexpr int endedStatus = 86;
    const std::string endedUnsynced = "ended before its files were synced", endedSynced = "ended once its files were synced";

    int installAndEnd (const std::vector<std::string>& arguments)
    {
        const auto& when = arguments.at (2);
        int steps = 0, moves = 0;
        bool synced = false;

        const auto step = [&] (const std::string& kind)
        {
            if (when == std::to_string (++steps) || (kind == "move" && when == "move " + std::to_string (++moves)) || when == kind)
            {
                childRoutines::say (synced ? endedSynced : endedUnsynced);
                ::_exit (endedStatus);
            }
        };

        std::weak_ptr<PackInstallLock> lock;
        juce::String failure;
        auto install = PackInstall::start (juce::File (juce::CharPointer_UTF8 (arguments.at (0).c_str())), lock, failure);

        if (install == nullptr)
        {
            childRoutines::say ("no install: " + failure.toStdString());
            return 1;
        }

        juce::File (juce::CharPointer_UTF8 (arguments.at (1).c_str())).copyFileTo (install->getArchive());
        step ("download");

        install->setDiskCalls ({ [&] (int descriptor)
                                 {
                                     step ("sync");
                                     synced = ::syncfs (descriptor) == 0;
                                     return synced ? 0 : -1;
                                 },
                                 [&] (int descriptor) { step ("fsync"); return ::fsync (descriptor); },
                                 [&] (int fromFolder, const char* from, int toFolder, const char* to)
                                 {
                                     step ("move");
                                     return ::renameat (fromFolder, from, toFolder, to);
                                 },
                                 [&] (int folder, const char* name, mode_t mode) { step ("mkdir"); return ::mkdirat (folder, name, mode); },
                                 [&] (int descriptor, const void* data, size_t size)
                                 {
                                     step ("write");
                                     return posixFiles::writeAll (descriptor, data, size);
                                 } });

        const auto result = install->install();
        install.reset();
        childRoutines::say (result.wasOk() ? "installed" : result.getErrorMessage().toStdString());
        return 0;
    }

    const bool installAndEndRegistered = childRoutines::add ("pack-install-and-end", installAndEnd);

    // Runs such an install of the archive into a pack folder; whether it ended there.
    bool installInAnotherProcessUntil (const std::string& pack, const std::string& archive, const std::string& when, std::string& said)
    {
        ChildRoutine child ("pack-install-and-end", { pack, archive, when });
        said = child.readLine();
        child.closeInput();
        return child.wait() == endedStatus;
    }

    // An install over the user's entries ended at each of its disk calls in turn (within the
    // unpacking too, a file cut short), then the next install of the pack or the catalogue's
    // scan: every entry of the user's is the same file; the pack's files are the archive's
    // after an install; after a scan they are the archive's where the install ended once its
    // files were synced (it is finished), else the earlier version's (it is dropped), all of
    // them; and nothing is left beside the pack's folder.
    void expectEveryEndIsFinishedOrDropped (const std::string& root)
    {
        ::mkdir (root.c_str(), 0755);

        for (const bool byScan : { false, true })
        {
            for (int step = 1;; ++step)
            {
                SCOPED_TRACE (std::string ("ended at step ") + std::to_string (step) + (byScan ? ", then a scan" : ", then an install"));
                ASSERT_LT (step, 100) << "the install never ends";

                const Packs packs (join (root, (byScan ? "Scanned " : "Installed ") + std::to_string (step)));
                const auto users = identitiesOf (packs.pack, packs.fill());
                std::string said;
                const bool ended = installInAnotherProcessUntil (packs.pack, packs.archive, std::to_string (step), said);

                if (! ended)
                {
                    EXPECT_EQ (said, "installed");
                }

                if (byScan)
                {
                    PackInstall::finishDeadInstalls (juce::File (packs.pack));
                    EXPECT_EQ (packFilesIn (packs.pack), ended && said == endedUnsynced ? "old" : "new") << said;
                }
                else
                {
                    const auto next = packs.install();
                    EXPECT_TRUE (next.wasOk()) << next.getErrorMessage();
                    EXPECT_EQ (packFilesIn (packs.pack), "new");
                }

                EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
                EXPECT_EQ (packs.names(), packs.installed);

                if (! ended)
                    break;
            }
        }
    }
}

//==============================================================================
TEST (PackInstall, WhatIsWrittenIntoThePackWhileItInstallsIsKept)
{
    TemporaryTree tree;
    expectWhatIsWrittenWhileItInstallsIsKept (tree.root.getFullPathName().toStdString());
}

TEST (PackInstall, AnInstallEndedAtAnyDiskCallIsFinishedOrDroppedByTheNextInstallOrScan)
{
    TemporaryTree tree;
    expectEveryEndIsFinishedOrDropped (tree.root.getFullPathName().toStdString());
}

namespace
{
    // The system's disk calls, the Nth of one of them failing with an error; `count` counts the
    // calls of that one.
    PackInstall::DiskCalls failingOnce (const std::string& call, int nth, int error, std::shared_ptr<int> count = std::make_shared<int> (0))
    {
        const auto fails = [=] (const char* made)
        {
            if (made != call || ++*count != nth)
                return false;

            errno = error;
            return true;
        };

        return { [fails] (int descriptor) { return fails ("syncfs") ? -1 : ::syncfs (descriptor); },
                 [fails] (int descriptor) { return fails ("fsync") ? -1 : ::fsync (descriptor); },
                 [fails] (int fromFolder, const char* from, int toFolder, const char* to)
                 { return fails ("renameat") ? -1 : ::renameat (fromFolder, from, toFolder, to); },
                 [fails] (int folder, const char* name, mode_t mode) { return fails ("mkdirat") ? -1 : ::mkdirat (folder, name, mode); },
                 {},
                 [fails] (int descriptor, void* data, size_t size, off_t offset)
                 { return fails ("pread") ? (ssize_t) -1 : ::pread (descriptor, data, size, offset); },
                 [fails] (int folder, const char* name, struct stat* info, int flags)
                 { return fails ("fstatat") ? -1 : ::fstatat (folder, name, info, flags); } };
    }

    // The path of the file an open descriptor names.
    std::string pathOf (int descriptor)
    {
        char path[PATH_MAX] {};
        const auto length = ::readlink (("/proc/self/fd/" + std::to_string (descriptor)).c_str(), path, sizeof path);
        return length > 0 ? std::string (path, (size_t) length) : std::string();
    }
}

// An install that fails before its files are ready (unpacked, synced, and the record that
// they are on disk) leaves the pack's folder exactly as it was and nothing beside it. One that
// fails once they are ready may have put some of them in place: it fails all the same, and
// leaves its folder marked and ready for the next holder of the pack's lock (a scan, the next
// install, or one that shared its lock and runs next), which puts the rest in place and syncs
// the folder whose sync failed before it unpacks anything of its own. Every entry of the
// user's stays the same file.
TEST (PackInstall, AnInstallThatFailsLeavesTheUsersEntriesAsTheyWere)
{
    const struct { const char* name; const char* call; int nth; bool ready; } cases[] = {
        { "the file system fails to sync", "syncfs", 1, false },
        { "the record that the files are ready fails to reach the disk", "fsync", 1, false },
        { "the first file fails to go in place", "renameat", 1, true },
        { "a middle file fails to go in place", "renameat", 3, true },
        { "the last file fails to go in place", "renameat", (int) archiveEntries.size(), true },
        { "a folder of the pack's that changed fails to sync", "fsync", 2, true },
    };

    enum class Next { scan, install, installSharingTheLock };

    for (const auto& c : cases)
    {
        for (const auto next : { Next::scan, Next::install, Next::installSharingTheLock })
        {
            SCOPED_TRACE (std::string (c.name)
                          + (next == Next::scan ? ", then a scan" : next == Next::install ? ", then an install" : ", then an install that shared its lock"));
            TemporaryTree tree;
            const Packs packs (temporaryPacks (tree));
            const auto users = identitiesOf (packs.pack, packs.fill());
            const auto before = identitiesOf (packs.pack, listing (packs.pack));

            std::weak_ptr<PackInstallLock> lock;
            juce::String failure;
            auto failing = PackInstall::start (juce::File (packs.pack), lock, failure);
            auto sharing = next == Next::installSharingTheLock ? PackInstall::start (juce::File (packs.pack), lock, failure) : nullptr;
            ASSERT_NE (failing, nullptr) << failure;
            ASSERT_EQ (sharing == nullptr, next != Next::installSharingTheLock) << failure;
            ASSERT_TRUE (juce::File (packs.archive).copyFileTo (failing->getArchive()));

            const auto folder = failing->getArchive().getParentDirectory().getFullPathName().toStdString();
            std::string unsynced;
            auto calls = failingOnce (c.call, c.nth, EIO);

            calls.fsync = [fsync = calls.fsync, &unsynced] (int descriptor)
            {
                const auto synced = fsync (descriptor);

                if (synced != 0)
                    unsynced = pathOf (descriptor);

                return synced;
            };

            failing->setDiskCalls (calls);
            EXPECT_EQ (failing->install().getErrorMessage(), "NOT INSTALLED: WRITING TO THE DISK FAILED");
            failing.reset();

            EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
            EXPECT_EQ (isPresent (folder), c.ready);

            if (c.ready)
            {
                EXPECT_TRUE (isPresent (join (folder, "mark")));
                EXPECT_TRUE (isPresent (join (folder, "ready")));
            }
            else
            {
                EXPECT_EQ (identitiesOf (packs.pack, listing (packs.pack)), before);
            }

            // The folders the next install syncs before it unpacks.
            std::set<std::string> syncedFirst;
            bool unpacking = false;
            PackInstall::DiskCalls watched;

            watched.fsync = [&] (int descriptor)
            {
                if (! unpacking)
                    syncedFirst.insert (pathOf (descriptor));

                return ::fsync (descriptor);
            };

            watched.write = [&] (int descriptor, const void* data, size_t size)
            {
                unpacking = true;
                return posixFiles::writeAll (descriptor, data, size);
            };

            if (next == Next::scan)
            {
                PackInstall::finishDeadInstalls (juce::File (packs.pack));
            }
            else if (next == Next::install)
            {
                const auto installed = packs.install (watched);
                EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
            }
            else
            {
                ASSERT_TRUE (juce::File (packs.archive).copyFileTo (sharing->getArchive()));
                sharing->setDiskCalls (watched);
                const auto installed = sharing->install();
                EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
                sharing.reset();
            }

            if (c.ready && ! unsynced.empty() && next != Next::scan)
            {
                EXPECT_TRUE (syncedFirst.find (unsynced) != syncedFirst.end()) << unsynced << " is not synced again";
            }

            EXPECT_EQ (packFilesIn (packs.pack), c.ready || next != Next::scan ? "new" : "old");
            EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
            EXPECT_EQ (packs.names(), packs.installed);
        }
    }
}

namespace
{
    // The catalogue's scan of the pack in the first argument, in a process that may open only
    // as many more descriptors as the second says while it scans. The limit goes back before
    // the process ends: what runs at exit (a sanitizer's leak check reads /proc) needs its own.
    int scanWithDescriptors (const std::vector<std::string>& arguments)
    {
        const auto lowest = ::dup (STDIN_FILENO);
        ::close (lowest);
        struct rlimit limit {};

        if (lowest < 0 || ::getrlimit (RLIMIT_NOFILE, &limit) != 0)
            return 1;

        const auto usual = limit;
        limit.rlim_cur = (rlim_t) (lowest + std::stoi (arguments.at (1)));

        if (::setrlimit (RLIMIT_NOFILE, &limit) != 0)
            return 1;

        PackInstall::finishDeadInstalls (juce::File (juce::CharPointer_UTF8 (arguments.at (0).c_str())));
        return ::setrlimit (RLIMIT_NOFILE, &usual) == 0 ? 0 : 1;
    }

    const bool scanWithDescriptorsRegistered = childRoutines::add ("pack-scan-with-descriptors", scanWithDescriptors);
}

// An install that died once its files were ready, two of them in place: the next install of
// the pack, which finishes it first, meets a disk call that fails once (a flaky stick, a host
// out of descriptors). It leaves the dead install as it is, its files and its ready record,
// and installs nothing itself; the next scan or install finishes it whole.
TEST (PackInstall, ADeadInstallThatMeetsAFailureIsLeftForTheNextToFinish)
{
    const struct { const char* name; const char* call; int nth, error; } cases[] = {
        { "its first file fails to go in place", "renameat", 1, EIO },
        { "its second file finds no descriptor", "renameat", 2, EMFILE },
        { "a folder fails to sync", "fsync", 1, EIO },
    };

    for (const auto& c : cases)
    {
        for (const bool byScan : { true, false })
        {
            SCOPED_TRACE (std::string (c.name) + (byScan ? ", then a scan" : ", then an install"));
            TemporaryTree tree;
            const Packs packs (temporaryPacks (tree));
            const auto users = identitiesOf (packs.pack, packs.fill());
            std::string said;
            ASSERT_TRUE (installInAnotherProcessUntil (packs.pack, packs.archive, "move 3", said));
            const auto dead = packs.names();
            ASSERT_EQ (dead.size(), 3u);

            EXPECT_EQ (packs.install (failingOnce (c.call, c.nth, c.error)).getErrorMessage(), "NOT INSTALLED: WRITING TO THE DISK FAILED");
            EXPECT_EQ (packs.names(), dead);
            EXPECT_TRUE (isPresent (join (join (packs.packs, dead.front()), "ready")));

            if (byScan)
                PackInstall::finishDeadInstalls (juce::File (packs.pack));
            else
                EXPECT_TRUE (packs.install().wasOk());

            EXPECT_EQ (packFilesIn (packs.pack), "new");
            EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
            EXPECT_EQ (packs.names(), packs.installed);
        }
    }
}

// A scan that runs out of descriptors (a host near its limit of open files) at any point,
// while it finishes a dead install whose files were ready, or drops one whose files were not,
// and removes its folder: whatever it leaves is still marked (an install's files unfinished,
// a folder half removed, never its mark gone first), and the next scan finishes it whole.
TEST (PackInstall, AScanShortOfDescriptorsLeavesWhatItCantFinishMarkedForTheNext)
{
    const struct { const char* name; const char* end; const char* packFiles; } cases[] = {
        { "ended with its files ready, two of them in place", "move 3", "new" },
        { "ended once it unpacked, before its files were synced", "sync", "old" },
    };

    bool removalStopped = false;

    for (const auto& c : cases)
    {
        for (int descriptors = 0;; ++descriptors)
        {
            SCOPED_TRACE (std::string (c.name) + ", then a scan with " + std::to_string (descriptors) + " descriptors to spare");
            ASSERT_LT (descriptors, 100) << "the scan never gets through";

            TemporaryTree tree;
            const Packs packs (temporaryPacks (tree));
            const auto users = identitiesOf (packs.pack, packs.fill());
            std::string said;
            ASSERT_TRUE (installInAnotherProcessUntil (packs.pack, packs.archive, c.end, said));
            const auto dead = join (packs.packs, packs.names().front());
            const auto before = listing (dead);

            {
                ChildRoutine scan ("pack-scan-with-descriptors", { packs.pack, std::to_string (descriptors) });
                ASSERT_EQ (scan.wait(), 0);
            }

            const bool left = isPresent (dead);

            if (left)
            {
                EXPECT_TRUE (isPresent (join (dead, "mark")));
                removalStopped = removalStopped || (! isPresent (join (dead, "ready")) && listing (dead) != before);
            }

            PackInstall::finishDeadInstalls (juce::File (packs.pack));
            EXPECT_EQ (packFilesIn (packs.pack), c.packFiles);
            EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
            EXPECT_EQ (packs.names(), packs.installed);

            if (! left)
                break;
        }
    }

    EXPECT_TRUE (removalStopped) << "no scan ran out while it removed an install's folder";
}

// The install folders an earlier version left when it died: a new pack folder put together in
// "pack" (the archive's files, and the user's entries linked, or moved where nothing links),
// and the old one set aside in "old" or, exchanged, in "pack". The catalogue's scan gives the
// pack's folder every entry there that it lacks, and every file written since that install
// began (its mark) of which the pack's folder holds an older copy (a file saved again while
// it ran); where the clock can't tell which was written last and the two differ, both stay.
// "pack" is given nothing of while its archive is there (it was unpacking). Each file is the
// same file as before, none copied. The install's folder goes, unless an entry can't go back
// (a folder where the pack's folder has a file), which then stays in it.
TEST (PackInstall, AnEarlierVersionsDeadInstallGivesTheUsersEntriesBack)
{
    // Each file's bytes and when it was written, by the install's start: long before, while
    // it ran, or after. Paths in the packs folder, "+" for the dead install's folder.
    constexpr time_t began = 1700000000;
    enum When { longBefore = -86400, whileItRan = 10, afterIt = 20 };
    using Files = std::map<std::string, std::pair<std::string, When>>;

    const struct
    {
        const char* name;
        Files files;
        std::map<std::string, std::string> pack;    // the pack's folder after: each file by what it was
        std::vector<std::string> left;              // what stays in the install's folder
    } cases[] = {
        { "ended between its two renames: no pack folder",
          { { "+/old/WARM PAD.tdrpx", { "warm pad, old", longBefore } }, { "+/old/sub/PAD.tdrpx", { "pad, old", longBefore } },
            { "+/old/sub/NOTE.txt", { "the user's note", longBefore } }, { "+/old/LATE.txt", { "the user's, saved late", whileItRan } },
            { "+/pack/WARM PAD.tdrpx", { "warm pad, new", whileItRan } }, { "+/pack/GLASS BELL.tdrpx", { "glass bell", whileItRan } },
            { "+/pack/MINE.tdrpx", { "the user's, moved", longBefore } }, { "+/pack/my folder/deep/take.wav", { "the user's take, moved", longBefore } } },
          { { "WARM PAD.tdrpx", "+/pack/WARM PAD.tdrpx" }, { "GLASS BELL.tdrpx", "+/pack/GLASS BELL.tdrpx" }, { "sub/PAD.tdrpx", "+/old/sub/PAD.tdrpx" },
            { "sub/NOTE.txt", "+/old/sub/NOTE.txt" }, { "LATE.txt", "+/old/LATE.txt" }, { "MINE.tdrpx", "+/pack/MINE.tdrpx" },
            { "my folder/deep/take.wav", "+/pack/my folder/deep/take.wav" } },
          {} },
        { "ended once the folders were exchanged, files saved again while it ran",
          { { "+/pack/WARM PAD.tdrpx", { "warm pad, old", longBefore } }, { "+/pack/MINE.tdrpx", { "mine, saved again", whileItRan } },
            { "+/pack/sub/NOTE.txt", { "note, saved again", whileItRan } }, { "+/pack/sub/NEW.txt", { "new while it ran", whileItRan } },
            { "KEYS/WARM PAD.tdrpx", { "warm pad, new", whileItRan } }, { "KEYS/MINE.tdrpx", { "mine", longBefore } },
            { "KEYS/sub/NOTE.txt", { "note", longBefore } } },
          { { "WARM PAD.tdrpx", "KEYS/WARM PAD.tdrpx" }, { "MINE.tdrpx", "+/pack/MINE.tdrpx" }, { "sub/NOTE.txt", "+/pack/sub/NOTE.txt" },
            { "sub/NEW.txt", "+/pack/sub/NEW.txt" } },
          {} },
        { "ended once the old folder was set aside and the new one in, a file saved again while it ran",
          { { "+/old/WARM PAD.tdrpx", { "warm pad, old", longBefore } }, { "+/old/MINE.tdrpx", { "mine, saved again", whileItRan } },
            { "KEYS/WARM PAD.tdrpx", { "warm pad, new", whileItRan } }, { "KEYS/MINE.tdrpx", { "mine", longBefore } } },
          { { "WARM PAD.tdrpx", "KEYS/WARM PAD.tdrpx" }, { "MINE.tdrpx", "+/old/MINE.tdrpx" } },
          {} },
        { "a file saved again in the pack's folder after the exchange",
          { { "+/pack/MINE.tdrpx", { "mine, saved while it ran", whileItRan } }, { "KEYS/MINE.tdrpx", { "mine, saved after", afterIt } } },
          { { "MINE.tdrpx", "KEYS/MINE.tdrpx" } },
          {} },
        { "files written at one moment as the clock tells",
          { { "+/old/MINE.tdrpx", { "mine, one", whileItRan } }, { "+/old/NOTE.txt", { "note", whileItRan } },
            { "KEYS/MINE.tdrpx", { "mine, other", whileItRan } }, { "KEYS/NOTE.txt", { "note", whileItRan } } },
          { { "MINE.tdrpx", "KEYS/MINE.tdrpx" }, { "MINE (recovered).tdrpx", "+/old/MINE.tdrpx" }, { "NOTE.txt", "KEYS/NOTE.txt" } },
          {} },
        { "files written at one moment, and a file of the user's under the name the copy would take",
          { { "+/old/MINE.tdrpx", { "mine, one", whileItRan } }, { "KEYS/MINE.tdrpx", { "mine, other", whileItRan } },
            { "KEYS/MINE (recovered).tdrpx", { "the user's own", longBefore } } },
          { { "MINE.tdrpx", "KEYS/MINE.tdrpx" }, { "MINE (recovered).tdrpx", "KEYS/MINE (recovered).tdrpx" },
            { "MINE (recovered 2).tdrpx", "+/old/MINE.tdrpx" } },
          {} },
        { "ended while it unpacked: its archive is there",
          { { "+/archive.zip", { "the archive", whileItRan } }, { "+/pack/WARM PAD.tdrpx", { "warm pad, new", whileItRan } },
            { "+/pack/GLASS BELL.tdrpx", { "glass bell", whileItRan } }, { "KEYS/WARM PAD.tdrpx", { "warm pad, old", longBefore } } },
          { { "WARM PAD.tdrpx", "KEYS/WARM PAD.tdrpx" } },
          {} },
        { "a folder of the user's where the pack's folder now has a file",
          { { "+/old/my folder/take.wav", { "the user's take", longBefore } }, { "+/old/MINE.tdrpx", { "mine", longBefore } },
            { "KEYS/my folder", { "a file now", afterIt } } },
          { { "my folder", "KEYS/my folder" }, { "MINE.tdrpx", "+/old/MINE.tdrpx" } },
          { "old/", "old/my folder/", "old/my folder/take.wav" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryTree tree;
        const Packs packs (temporaryPacks (tree));

        // The pack's lock file and its key, as an install makes them.
        {
            std::weak_ptr<PackInstallLock> lock;
            juce::String failure;
            ASSERT_NE (PackInstall::start (juce::File (packs.pack), lock, failure), nullptr) << failure;
        }

        const std::string deadName = ".KEYS.0123456789abcdef.install";
        const auto dead = join (packs.packs, deadName);
        const auto key = bytesAt (join (packs.packs, ".KEYS.lock")).substr (0, 32);
        ASSERT_EQ (::mkdir (dead.c_str(), 0700), 0);
        ASSERT_TRUE (writeBytes (join (dead, "mark"), "Tindrel 2 pack install\n" + key + "\n" + deadName + "\n"));

        const auto at = [&] (const std::string& path) { return path[0] == '+' ? dead + path.substr (1) : join (packs.packs, path); };
        const auto setTime = [] (const std::string& path, time_t time)
        {
            const struct timespec times[2] { { time, 0 }, { time, 0 } };
            return ::utimensat (AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
        };

        std::map<std::string, Identity> before;

        for (const auto& [path, file] : c.files)
        {
            makeFolders (packs.packs, at (path).substr (packs.packs.size() + 1));
            ASSERT_TRUE (writeBytes (at (path), file.first));
            ASSERT_TRUE (setTime (at (path), began + file.second));
            before[path] = identityOf (at (path));
        }

        ASSERT_TRUE (setTime (join (dead, "mark"), began));

        PackInstall::finishDeadInstalls (juce::File (packs.pack));

        // Each file the same one, moved or not: its change time aside, which a move sets.
        const auto same = [] (Identity identity)
        {
            std::get<4> (identity) = 0;
            return identity;
        };

        std::vector<std::string> files, expected, left (c.left);

        for (const auto& path : listing (packs.pack))
            if (path.back() != '/')
                files.push_back (path);

        for (const auto& [path, from] : c.pack)
        {
            expected.push_back (path);
            EXPECT_EQ (same (identityOf (join (packs.pack, path))), same (before.at (from))) << path << " is " << from;
        }

        EXPECT_EQ (files, expected);

        if (! left.empty())
            left.push_back ("mark");

        std::sort (left.begin(), left.end());
        EXPECT_EQ (listing (dead), left);
        EXPECT_EQ (isPresent (dead), ! left.empty());
    }
}

// The next install removes only the folders that an install of this pack made and left: not
// folders of the user's named like them (whatever they hold, an "old" folder too), nor one of
// the exact name without the install's mark or with another's, another user's, or a link.
// One of the exact name that holds nothing, or nothing but an empty mark, is an install's that
// ended before it was marked (or once its mark was removed), and goes too.
TEST (PackInstall, OnlyWhatAnInstallMadeIsCleanedUp)
{
    TemporaryTree tree;
    const Packs packs (temporaryPacks (tree));
    packs.fill();

    // A genuine one: an install ended once its archive was downloaded.
    std::string said;
    ASSERT_TRUE (installInAnotherProcessUntil (packs.pack, packs.archive, "1", said));
    const auto dead = packs.names();
    ASSERT_EQ (dead.size(), 3u);
    ASSERT_EQ (dead[0].size(), std::string (".KEYS.0123456789abcdef.install/").size());

    const auto key = bytesAt (join (packs.packs, ".KEYS.lock"));
    const auto mark = [&] (const std::string& folder, const std::string& withKey)
    {
        return "Tindrel 2 pack install\n" + withKey.substr (0, 32) + "\n" + folder + "\n";
    };

    const std::vector<std::pair<std::string, std::string>> usersFiles {
        { ".KEYS.0123.install/my stuff/keep.txt", "keep" },
        { ".KEYS.abc.install/old/k.txt", "k" },
        { ".KEYS.0123456789abcdef.install/notes/n.txt", "n" },
        { ".KEYS.0123456789abcdef.install/old/n.txt", "n" },
        { ".KEYS.1111111111111111.install/old/other key.txt", "other key" },
        { ".KEYS.1111111111111111.install/mark", mark (".KEYS.1111111111111111.install", "0123456789abcdef0123456789abcdef") },
        { ".KEYS.2222222222222222.install/old/another user's.txt", "another user's" },
        { ".KEYS.2222222222222222.install/mark", mark (".KEYS.2222222222222222.install", key) },
        { "elsewhere/old/linked.txt", "linked" },
        { "elsewhere/mark", mark (".KEYS.3333333333333333.install", key) },
    };

    for (const auto& [path, bytes] : usersFiles)
    {
        makeFolders (packs.packs, path);
        ASSERT_TRUE (writeBytes (join (packs.packs, path), bytes));
    }

    // Empty ones ("/" ends a folder's path, and a file's is empty), whether they stay.
    const std::vector<std::pair<std::string, bool>> empty {
        { ".KEYS.00000000000000a0.install/", false }, { ".KEYS.00000000000000a1.install/mark", false },
        { ".KEYS.00000000000000a2.install/notes", true }, { ".KEYS.00000000000000a3.install/mark/", true },
        { ".KEYS.00000000000000a4.install/mark", true }, { ".KEYS.00000000000000a4.install/sub/", true },
        { ".KEYS.00000000000000A5.install/", true }, { ".KEYX.00000000000000a6.install/", true },
        { ".KEYS.00000000000000a7.install/", true }, { "empty/", true }, { ".KEYS.00000000000000a8.install", true },
    };

    for (const auto& [path, stays] : empty)
    {
        makeFolders (packs.packs, path);

        if (path.back() != '/' && path.find ('/') != std::string::npos)
        {
            ASSERT_TRUE (writeBytes (join (packs.packs, path), {}));
        }
    }

    ASSERT_EQ (::symlink ("empty", join (packs.packs, ".KEYS.00000000000000a8.install").c_str()), 0);
    ASSERT_EQ (::symlink ("elsewhere", join (packs.packs, ".KEYS.3333333333333333.install").c_str()), 0);
    // The other user is nobody (65534), unless this process is that user: a folder given to
    // oneself stays one's own.
    const uid_t other = 65534;
    const bool asAnotherUser = ::geteuid() != other
                               && ::lchown (join (packs.packs, ".KEYS.2222222222222222.install").c_str(), other, other) == 0
                               && ::lchown (join (packs.packs, ".KEYS.00000000000000a7.install").c_str(), other, other) == 0;

    if (! asAnotherUser)
        std::cout << "(the other user's folders are left out: this process can't give a folder to another user)" << std::endl;

    const auto result = packs.install();
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    for (const auto& [path, bytes] : usersFiles)
        if (asAnotherUser || path.find ("2222") == std::string::npos)
        {
            EXPECT_EQ (bytesAt (join (packs.packs, path)), bytes) << path;
        }

    for (const auto& [path, stays] : empty)
    {
        if (! asAnotherUser && path.find ("a7") != std::string::npos)
            continue;

        EXPECT_EQ (isPresent (join (packs.packs, path)), stays) << path;
        EXPECT_EQ (isPresent (join (packs.packs, path.substr (0, path.find ('/')))), stays) << path;
    }

    const auto names = packs.names();
    EXPECT_EQ (std::count (names.begin(), names.end(), dead[0]), 0) << "the dead install's folder stays";

    for (const auto* user : { "k.txt", "n.txt", "other key.txt", "another user's.txt", "linked.txt" })
        if (asAnotherUser || std::string (user) != "another user's.txt")
        {
            EXPECT_FALSE (juce::File (packs.pack).getChildFile (user).exists()) << user;
        }
}

// Packs whose names share their first 200 bytes (or more) have locks and install folders of
// their own: both install at once, and one's install leaves alone the other's dead install,
// which had put some of its files in place; the other's next install puts the rest.
TEST (PackInstall, PacksWhoseNamesShareALongBeginningStayApart)
{
    TemporaryTree tree;
    const auto root = temporaryPacks (tree);
    const auto first = std::string (200, 'K') + std::string (55, 'A'), second = std::string (200, 'K') + std::string (55, 'B');
    const Packs packs (root);
    const auto firstPack = join (root, first), secondPack = join (root, second);

    {
        std::weak_ptr<PackInstallLock> firstLock, secondLock;
        juce::String failure;
        const auto a = PackInstall::start (juce::File (firstPack), firstLock, failure);
        const auto b = PackInstall::start (juce::File (secondPack), secondLock, failure);
        EXPECT_NE (a, nullptr);
        EXPECT_NE (b, nullptr) << failure;
    }

    // The second pack's install ends with one file in place.
    const auto users = identitiesOf (packs.pack, packs.fill());
    ASSERT_EQ (::rename (packs.pack.c_str(), secondPack.c_str()), 0);
    std::string said;
    ASSERT_TRUE (installInAnotherProcessUntil (secondPack, packs.archive, "move 2", said));
    ASSERT_EQ (packFilesIn (secondPack), "mixed");

    // Everything but the first pack's own (its folder, lock and install folders).
    const auto firstPrefix = "." + PackInstallLock::tagOf (first) + ".";
    const auto notTheFirstPacks = [&]
    {
        auto paths = listing (root);
        paths.erase (std::remove_if (paths.begin(), paths.end(), [&] (const std::string& path)
                                     { return path.rfind (first, 0) == 0 || path.rfind (firstPrefix, 0) == 0; }),
                     paths.end());
        return paths;
    };

    const auto afterEnd = notTheFirstPacks();

    const auto install = [&] (const std::string& pack)
    {
        std::weak_ptr<PackInstallLock> lock;
        juce::String failure;
        auto running = PackInstall::start (juce::File (pack), lock, failure);

        if (running == nullptr || ! juce::File (packs.archive).copyFileTo (running->getArchive()))
            return juce::Result::fail ("no install: " + failure);

        return running->install();
    };

    const auto installed = install (firstPack);
    EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    EXPECT_EQ (packFilesIn (firstPack), "new");
    EXPECT_EQ (notTheFirstPacks(), afterEnd);

    const auto secondInstalled = install (secondPack);
    EXPECT_TRUE (secondInstalled.wasOk()) << secondInstalled.getErrorMessage();
    EXPECT_EQ (packFilesIn (secondPack), "new");
    EXPECT_EQ (identitiesOf (secondPack, keysOf (users)), users);
}

//==============================================================================
namespace
{
    // What makes an entry the same file, its change time aside (a rename sets it).
    Identity sameFile (Identity identity)
    {
        std::get<4> (identity) = 0;
        return identity;
    }

    Identities sameFiles (Identities identities)
    {
        for (auto& [path, identity] : identities)
            identity = sameFile (identity);

        return identities;
    }

    // The pack's lock file and its key, as an install makes them.
    std::string keyOf (const Packs& packs)
    {
        std::weak_ptr<PackInstallLock> lock;
        juce::String failure;
        EXPECT_NE (PackInstall::start (juce::File (packs.pack), lock, failure), nullptr) << failure;
        return bytesAt (join (packs.packs, ".KEYS.lock")).substr (0, 32);
    }

    std::string markFor (const std::string& key, const std::string& folder)
    {
        return "Tindrel 2 pack install\n" + key + "\n" + folder + "\n";
    }

    // The folder an earlier version's install set the pack's folder aside in.
    const std::string setAside = ".KEYS.0123456789abcdef.install/old";

    // What an install of the pack in another process left when it ended at a point (see
    // installAndEnd), or an earlier version's install, which had set the pack's folder aside
    // and ended before it put the new one in its place ("earlier"). The user's entries in the
    // pack's folder, by path.
    std::vector<std::string> leaveDeadInstall (const Packs& packs, const std::string& end)
    {
        auto users = packs.fill();

        if (end != "earlier")
        {
            std::string said;
            EXPECT_TRUE (installInAnotherProcessUntil (packs.pack, packs.archive, end, said)) << said;
            return users;
        }

        const auto [dead, old] = posixFiles::split (join (packs.packs, setAside));
        const auto mark = markFor (keyOf (packs), posixFiles::split (dead).second);
        EXPECT_EQ (::mkdir (dead.c_str(), 0700), 0);
        EXPECT_TRUE (writeBytes (join (dead, "mark"), mark));
        EXPECT_EQ (::rename (packs.pack.c_str(), join (dead, old).c_str()), 0);
        return users;
    }
}

// A read (of the pack's key, a mark) or a look at an entry that fails is no answer, in a scan
// or an install that meets what an install left when it ended: a key that can't be read is no
// missing key (a new one disowned that install's folder for good, the pack left half old, half
// new), and an entry that can't be looked at is no absent one (taken for a dead install
// without "ready", an earlier version's folder with the user's entries set aside in it was
// removed). Each call of the kind in turn fails once; the next scan then finishes what is
// left, and an install puts the whole archive: nothing beside the pack, every entry of the
// user's the same file.
TEST (PackInstall, ALookOrReadThatFailsIsNoAnswer)
{
    const struct { const char* name; const char* end; const char* afterScan; } kinds[] = {
        { "an install ended once its files were ready, two of them in place", "move 3", "new" },
        { "an earlier version's install ended with the pack's folder set aside", "earlier", "old" },
    };

    const struct { const char* call; bool byScan; } runs[] = { { "pread", true }, { "pread", false }, { "fstatat", true } };

    for (const auto& kind : kinds)
    {
        for (const auto& [call, byScan] : runs)
        {
            for (int nth = 1;; ++nth)
            {
                SCOPED_TRACE (std::string (kind.name) + ", then " + (byScan ? "a scan" : "an install") + " whose " + call + " "
                              + std::to_string (nth) + " fails");
                ASSERT_LT (nth, 200) << "the run never ends";

                TemporaryTree tree;
                const Packs packs (temporaryPacks (tree));
                const auto paths = leaveDeadInstall (packs, kind.end);
                const auto usersAt = kind.end == std::string ("earlier") ? join (packs.packs, setAside) : packs.pack;
                const auto users = sameFiles (identitiesOf (usersAt, paths));
                const auto count = std::make_shared<int> (0);

                if (byScan)
                    PackInstall::finishDeadInstalls (juce::File (packs.pack), failingOnce (call, nth, EIO, count));
                else
                    packs.install (failingOnce (call, nth, EIO, count));

                PackInstall::finishDeadInstalls (juce::File (packs.pack));

                if (byScan)
                {
                    EXPECT_EQ (packFilesIn (packs.pack), kind.afterScan);
                }

                EXPECT_EQ (sameFiles (identitiesOf (packs.pack, paths)), users);
                EXPECT_EQ (packs.names(), packs.installed);

                const auto installed = packs.install();
                EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
                EXPECT_EQ (packFilesIn (packs.pack), "new");
                EXPECT_EQ (sameFiles (identitiesOf (packs.pack, paths)), users);
                EXPECT_EQ (packs.names(), packs.installed);

                if (*count < nth)
                    break;
            }
        }
    }
}

// An install that ended once its files were ready, two of them in place, whose unpacked files
// were then removed (by hand, a file system check): nothing is left to place, and the pack was
// locked for good, every install failing. The next scan or install finishes it: the pack's
// file system is synced, which takes in every folder the files reached, and its folder goes;
// an install then puts the whole archive.
TEST (PackInstall, AFinishedInstallWhoseFilesAreGoneIsFinished)
{
    for (const bool byScan : { true, false })
    {
        SCOPED_TRACE (byScan ? "then a scan" : "then an install");
        TemporaryTree tree;
        const Packs packs (temporaryPacks (tree));
        const auto users = identitiesOf (packs.pack, leaveDeadInstall (packs, "move 3"));
        const auto dead = join (packs.packs, packs.names().front());
        ASSERT_TRUE (isPresent (join (dead, "ready")));
        ASSERT_TRUE (juce::File (join (dead, "files")).deleteRecursively());

        char pack[PATH_MAX] {};
        ASSERT_NE (::realpath (packs.pack.c_str(), pack), nullptr);
        std::set<std::string> synced;
        PackInstall::DiskCalls watched;

        watched.syncfs = [&synced] (int descriptor)
        {
            synced.insert (pathOf (descriptor));
            return ::syncfs (descriptor);
        };

        if (byScan)
        {
            PackInstall::finishDeadInstalls (juce::File (packs.pack), watched);
            EXPECT_EQ (packFilesIn (packs.pack), "mixed");
            EXPECT_EQ (packs.names(), packs.installed);
        }

        const auto installed = packs.install (watched);
        EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
        EXPECT_EQ (synced.count (pack), 1u) << "the pack's file system is not synced";
        EXPECT_EQ (packFilesIn (packs.pack), "new");
        EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
        EXPECT_EQ (packs.names(), packs.installed);
    }
}

// An install that ended once its files were ready, two of them in place, after which the user
// put an entry of the other kind where one of the rest goes (a folder where it has a file, a
// file where it has a folder). No later holder of the lock could put that one in place: the
// next scan or install drops the dead install, its folder goes and the user's entry stays as
// it is, and an install then fails naming that entry, leaving nothing beside the pack.
TEST (PackInstall, AFinishedInstallThatMeetsAUsersEntryOfTheOtherKindIsDropped)
{
    for (const bool folderForAFile : { true, false })
    {
        for (const bool byScan : { true, false })
        {
            SCOPED_TRACE (std::string (folderForAFile ? "a folder where a file goes" : "a file where a folder goes")
                          + (byScan ? ", then a scan" : ", then an install"));
            TemporaryTree tree;
            const Packs packs (temporaryPacks (tree));
            auto paths = leaveDeadInstall (packs, "move 3");
            const auto files = join (join (packs.packs, packs.names().front()), "files");

            // One of the files not in place yet, or a folder the archive has.
            std::string inTheWay;

            for (const auto& path : listing (files))
                if (inTheWay.empty() && (path.back() == '/') != folderForAFile)
                    inTheWay = folderForAFile ? path : path.substr (0, path.size() - 1);

            ASSERT_FALSE (inTheWay.empty());
            juce::File (join (packs.pack, inTheWay)).deleteRecursively();
            makeFolders (packs.pack, inTheWay + (folderForAFile ? "/" : ""));

            if (folderForAFile)
                ASSERT_TRUE (writeBytes (join (packs.pack, inTheWay + "/mine.txt"), "the user's"));
            else
                ASSERT_TRUE (writeBytes (join (packs.pack, inTheWay), "the user's"));

            paths.push_back (folderForAFile ? inTheWay + "/mine.txt" : inTheWay);
            const auto users = identitiesOf (packs.pack, paths);
            const auto failure = "NOT INSTALLED: THE PACK'S FOLDER HOLDS A " + std::string (folderForAFile ? "FOLDER" : "FILE") + " \""
                                 + inTheWay + "\" WHERE THE ARCHIVE HAS A " + (folderForAFile ? "FILE" : "FOLDER");

            if (byScan)
            {
                PackInstall::finishDeadInstalls (juce::File (packs.pack));
                EXPECT_EQ (packs.names(), packs.installed);
            }

            EXPECT_EQ (packs.install().getErrorMessage(), juce::String (failure));
            EXPECT_EQ (packs.names(), packs.installed);
            EXPECT_EQ (identitiesOf (packs.pack, paths), users);
        }
    }
}

// A folder of an install's exact name that holds nothing but a mark which is not empty is no
// install's that ended before it was marked: whatever the mark holds (another key, another
// folder's name, text not ours, ours and more), it stays as it is through a scan and an
// install.
TEST (PackInstall, AFolderOfAnInstallsNameWithAMarkNotOursIsKept)
{
    TemporaryTree tree;
    const Packs packs (temporaryPacks (tree));
    const auto users = identitiesOf (packs.pack, packs.fill());
    const auto key = keyOf (packs);
    const auto name = [] (char digit) { return ".KEYS.00000000000000b" + std::string (1, digit) + ".install"; };

    const std::map<std::string, std::string> marks {
        { name ('0'), markFor ("0123456789abcdef0123456789abcdef", name ('0')) },
        { name ('1'), markFor (key, name ('9')) },
        { name ('2'), "x" },
        { name ('3'), markFor (key, name ('3')) + "\n" },
    };

    for (const auto& [folder, mark] : marks)
    {
        ASSERT_EQ (::mkdir (join (packs.packs, folder).c_str(), 0700), 0);
        ASSERT_TRUE (writeBytes (join (join (packs.packs, folder), "mark"), mark));
    }

    const auto expectKept = [&]
    {
        for (const auto& [folder, mark] : marks)
        {
            EXPECT_EQ (listing (join (packs.packs, folder)), std::vector<std::string> { "mark" }) << folder;
            EXPECT_EQ (bytesAt (join (join (packs.packs, folder), "mark")), mark) << folder;
        }
    };

    PackInstall::finishDeadInstalls (juce::File (packs.pack));
    expectKept();

    const auto installed = packs.install();
    EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    expectKept();
    EXPECT_EQ (packFilesIn (packs.pack), "new");
    EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
}

namespace
{
    // In a user and mount namespace of its own (the launcher's): mounts at the path in the
    // second argument the folder in the third ("bind") or a tmpfs that holds a file "on tmpfs"
    // ("tmpfs"), runs the catalogue's scan of the pack in the first, and says what the mounted
    // folder holds then (paths joined by "|"), or "no mount: " and why.
    int scanWithAMount (const std::vector<std::string>& arguments)
    {
        const auto& target = arguments.at (1);
        const bool tmpfs = arguments.at (2) == "tmpfs";

        if ((tmpfs ? ::mount ("tmpfs", target.c_str(), "tmpfs", 0, "size=1m") : ::mount (arguments.at (2).c_str(), target.c_str(), nullptr, MS_BIND, nullptr)) != 0)
        {
            childRoutines::say ("no mount: " + std::string (std::strerror (errno)));
            return 0;
        }

        if (tmpfs && ! writeBytes (join (target, "on tmpfs"), "on tmpfs"))
        {
            childRoutines::say ("no mount: the tmpfs takes no file");
            return 0;
        }

        PackInstall::finishDeadInstalls (juce::File (juce::CharPointer_UTF8 (arguments.at (0).c_str())));

        std::string held;

        for (const auto& path : listing (target))
            held += (held.empty() ? "" : "|") + path;

        childRoutines::say (held);
        return 0;
    }

    const bool scanWithAMountRegistered = childRoutines::add ("pack-scan-with-a-mount", scanWithAMount);
}

// Removing a dead install's folder never enters what is mounted below it: a folder of the
// user's bound there (the same file system, so the same device), or another file system (a
// tmpfs). The mounted folder keeps all it holds, and the install's folder stays, marked, while
// it is mounted; once it is not, the next scan removes it and an install puts the whole
// archive. The mounts are made in a user and mount namespace of the scan's own, which needs
// no root.
TEST (PackInstall, RemovalNeverEntersWhatIsMountedInAnInstallsFolder)
{
    const struct { const char* name; const char* end; const char* at; bool tmpfs; } cases[] = {
        { "a folder of the user's bound in the folder of an install ended once it was downloaded", "1", "bound", false },
        { "a folder of the user's bound below the files of an install ended before they were synced", "sync", "files/sub/bound", false },
        { "a folder of the user's bound in the folder of an install ended once its files were ready", "move 3", "bound", false },
        { "a tmpfs below the files of an install ended before they were synced", "sync", "files/extras/mounted", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryTree tree;
        const Packs packs (temporaryPacks (tree));
        const auto users = identitiesOf (packs.pack, leaveDeadInstall (packs, c.end));
        const auto dead = join (packs.packs, packs.names().front());
        const auto kept = join (tree.root.getFullPathName().toStdString(), "kept");
        ASSERT_EQ (::mkdir (kept.c_str(), 0755), 0);
        ASSERT_EQ (::mkdir (join (kept, "deep").c_str(), 0755), 0);

        for (const auto* path : { "take 1.wav", "take 2.wav", "deep/take 3.wav" })
            ASSERT_TRUE (writeBytes (join (kept, path), path));

        const auto keptFiles = identitiesOf (kept, listing (kept));
        const auto mountPoint = join (dead, c.at);
        ASSERT_EQ (::mkdir (mountPoint.c_str(), 0755), 0);

        std::string held;
        {
            // unshare ends with 1 where it can't make the namespaces, before the routine runs
            // (-1: there is no unshare).
            ChildRoutine scan ("pack-scan-with-a-mount", { packs.pack, mountPoint, c.tmpfs ? "tmpfs" : kept },
                               { "unshare", "--map-root-user", "--mount" });
            held = scan.readLine();
            const auto status = scan.wait();

            if ((held.empty() && (status == 1 || status == -1)) || held.rfind ("no mount: ", 0) == 0)
                GTEST_SKIP() << "no user and mount namespace for the test's mounts here (unshare --map-root-user --mount): " << held;

            ASSERT_EQ (status, 0);
        }

        EXPECT_EQ (held, c.tmpfs ? "on tmpfs" : "deep/|deep/take 3.wav|take 1.wav|take 2.wav");
        EXPECT_EQ (identitiesOf (kept, listing (kept)), keptFiles);
        EXPECT_TRUE (isPresent (join (dead, "mark")));

        PackInstall::finishDeadInstalls (juce::File (packs.pack));
        EXPECT_EQ (packs.names(), packs.installed);
        const auto installed = packs.install();
        EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
        EXPECT_EQ (packFilesIn (packs.pack), "new");
        EXPECT_EQ (identitiesOf (packs.pack, keysOf (users)), users);
        EXPECT_EQ (identitiesOf (kept, listing (kept)), keptFiles);
    }
}

//==============================================================================
namespace
{
    // Runs a program to its end, its output kept where asked (else dropped) and its errors
    // dropped; its exit status, or -1 when it can't be started.
    int runProgram (const std::vector<std::string>& words, std::string* output = nullptr)
    {
        int out[2] {};

        if (::pipe2 (out, O_CLOEXEC) != 0)
            return -1;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        std::vector<std::string> copies (words);
        std::vector<char*> argv;

        for (auto& word : copies)
            argv.push_back (word.data());

        argv.push_back (nullptr);
        pid_t pid = -1;
        const auto spawned = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (out[1]);

        std::string printed;
        char buffer[256];

        for (ssize_t n; spawned == 0 && (n = ::read (out[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                printed.append (buffer, (size_t) n);
            else if (errno != EINTR)
                break;

        ::close (out[0]);
        int status = 0;

        if (spawned != 0 || ::waitpid (pid, &status, 0) != pid)
            return -1;

        if (output != nullptr)
            *output = printed;

        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    // An exFAT volume of 256 MiB, an image in a folder mounted through FUSE (exfat-fuse, through
    // a loop device, as mount.exfat-fuse wants a block device): for root only, where /dev/fuse,
    // losetup, mkfs.exfat (exfatprogs) and mount.exfat-fuse are there, and only when asked for
    // (TINDREL_MOUNT_EXFAT=1), since it takes one of the machine's loop devices and mounts a
    // volume while it runs.
    class ExfatVolume
    {
    public:
        explicit ExfatVolume (const std::string& folder) : image (join (folder, "exfat.img")), mountPoint (join (folder, "volume"))
        {
            if (const char* asked = std::getenv ("TINDREL_MOUNT_EXFAT"); asked == nullptr || std::string (asked) != "1")
            {
                why = "a real exFAT volume is mounted only when TINDREL_MOUNT_EXFAT=1 asks for it";
                return;
            }

            if (::geteuid() != 0 || ::access ("/dev/fuse", R_OK | W_OK) != 0)
            {
                why = "an exFAT volume is mounted by root only, through /dev/fuse";
                return;
            }

            const auto file = ::open (image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            const bool sized = file >= 0 && ::ftruncate (file, 256 * 1024 * 1024) == 0;

            if (file >= 0)
                ::close (file);

            if (! sized || runProgram ({ "mkfs.exfat", image }) != 0)
            {
                why = "no exFAT volume can be made (mkfs.exfat, of exfatprogs)";
                return;
            }

            if (runProgram ({ "losetup", "--find", "--show", image }, &device) != 0 || device.empty())
            {
                device.clear();
                why = "no loop device for the volume (losetup)";
                return;
            }

            device.erase (device.find_last_not_of ("\n") + 1);
            ::mkdir (mountPoint.c_str(), 0755);
            mounted = runProgram ({ "mount.exfat-fuse", device, mountPoint }) == 0;

            if (! mounted)
                why = "the volume can't be mounted (mount.exfat-fuse, of exfat-fuse)";
        }

        ~ExfatVolume()
        {
            if (mounted && runProgram ({ "umount", mountPoint }) != 0)
                runProgram ({ "umount", "-l", mountPoint });

            if (! device.empty())
                runProgram ({ "losetup", "-d", device });
        }

        const std::string image, mountPoint;
        std::string device, why;
        bool mounted = false;
    };
}

// On a real exFAT volume, which links nothing and exchanges no folders: what other programs
// write into the pack's folder while it installs is kept, and an install ended at any disk
// call is finished or dropped by the next install or scan, every entry of the user's the same
// file throughout.
TEST (PackInstallOnExfat, WhatIsWrittenIsKeptAndAnEndedInstallIsFinishedOrDropped)
{
    TemporaryTree tree;
    const ExfatVolume volume (tree.root.getFullPathName().toStdString());

    if (! volume.mounted)
        GTEST_SKIP() << volume.why;

    {
        const auto probe = join (volume.mountPoint, "probe");
        ::close (::open (probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE (::link (probe.c_str(), join (volume.mountPoint, "probe linked").c_str()) != 0 && errno == EPERM) << "exFAT links nothing";
        ::unlink (probe.c_str());
    }

    expectWhatIsWrittenWhileItInstallsIsKept (join (volume.mountPoint, "written"));
    expectEveryEndIsFinishedOrDropped (join (volume.mountPoint, "ended"));
}
