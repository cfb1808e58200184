// Installing a pack's archive over a pack folder that holds the user's own files, on file
// systems that link and exchange folders (the machine's own) and on ones that do neither
// (exFAT, FAT: a real exFAT where one can be mounted, else the same refusals through the
// install's disk calls).

#include "presets/PackInstall.h"
#include "presets/TemporaryTree.h"
#include "support/ChildRoutine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <spawn.h>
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

    // What makes a file the same file: its bytes (a link's target), inode, mode and
    // modification time.
    using Identity = std::tuple<std::string, ino_t, mode_t, long long>;

    Identity identityOf (const std::string& path)
    {
        struct stat info {};

        if (::lstat (path.c_str(), &info) != 0)
            return { "(missing)", 0, 0, 0 };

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

        // A folder's time changes with what goes in or out.
        const auto time = S_ISDIR (info.st_mode) ? 0 : (long long) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;
        return { bytes, info.st_ino, info.st_mode, time };
    }

    using Identities = std::map<std::string, Identity>;

    Identities identitiesOf (const std::string& folder, const std::vector<std::string>& paths)
    {
        Identities identities;

        for (const auto& path : paths)
            identities[path] = identityOf (join (folder, path));

        return identities;
    }

    //==========================================================================
    // The system's own calls.
    PackInstall::DiskCalls systemCalls()
    {
        return { [] (int descriptor) { return ::syncfs (descriptor); },
                 [] (int descriptor) { return ::fsync (descriptor); },
                 [] (const char* from, const char* to, unsigned int flags) { return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, flags); },
                 [] (const char* from, const char* to) { return ::linkat (AT_FDCWD, from, AT_FDCWD, to, 0); },
                 [] (int descriptor, mode_t mode) { return ::fchmod (descriptor, mode); } };
    }

    PackInstall::DiskCalls failing (PackInstall::DiskCalls calls, int linkError, int exchangeError, int modeError)
    {
        auto system = systemCalls();

        if (linkError != 0)
            calls.link = [linkError] (const char*, const char*) { errno = linkError; return -1; };

        if (exchangeError != 0)
            calls.renameat2 = [exchangeError, rename = system.renameat2] (const char* from, const char* to, unsigned int flags)
            {
                if (flags == RENAME_EXCHANGE)
                {
                    errno = exchangeError;
                    return -1;
                }

                return rename (from, to, flags);
            };

        if (modeError != 0)
            calls.fchmod = [modeError] (int, mode_t) { errno = modeError; return -1; };

        return calls;
    }

    // A FUSE FAT's answers, as measured: no links (EPERM), no exchange (EINVAL), no modes
    // (ENOSYS).
    PackInstall::DiskCalls linkingNothing()
    {
        return failing (systemCalls(), EPERM, EINVAL, ENOSYS);
    }

    enum class FileSystem
    {
        asItIs,         // the calls reach the file system as they are
        linkingNothing  // links, exchanges and modes refused as a FUSE FAT refuses them
    };

    PackInstall::DiskCalls callsOf (FileSystem system)
    {
        return system == FileSystem::asItIs ? systemCalls() : linkingNothing();
    }

    const char* nameOf (FileSystem system)
    {
        return system == FileSystem::asItIs ? "links and exchanges as it is" : "links, exchanges and keeps modes nothing";
    }

    //==========================================================================
    // The archive a pack "KEYS" downloads: two presets, one of them in a folder.
    const std::vector<std::pair<std::string, std::string>> archiveEntries {
        { "WARM PAD.tdrpx", "warm pad, new" }, { "GLASS BELL.tdrpx", "glass bell" }, { "sub/PAD.tdrpx", "pad" }
    };

    juce::MemoryBlock archiveBytes()
    {
        juce::ZipFile::Builder builder;

        for (const auto& [name, bytes] : archiveEntries)
            builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 9, juce::String (name), juce::Time());

        juce::MemoryOutputStream out;
        builder.writeToStream (out, nullptr);
        return out.getMemoryBlock();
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

        // An earlier version of the pack and the user's own entries in its folder: a file of
        // its own mode and time, one in a folder the archive has too, one in folders of the
        // user's and (where the file system has them) a link. The user's entries, by path.
        std::vector<std::string> fill() const
        {
            ::mkdir (pack.c_str(), 0755);
            std::vector<std::string> users { "MINE.tdrpx", "sub/NOTE.txt", "my folder/deep/take.wav" };
            writeBytes (join (pack, "WARM PAD.tdrpx"), "warm pad, old");

            for (const auto& path : users)
            {
                makeFolders (pack, path);
                writeBytes (join (pack, path), "the user's " + path);
            }

            ::chmod (join (pack, "MINE.tdrpx").c_str(), 0640);
            const struct timespec times[2] { { 1000000000, 0 }, { 1000000000, 0 } };
            ::utimensat (AT_FDCWD, join (pack, "MINE.tdrpx").c_str(), times, 0);

            if (::symlink ("MINE.tdrpx", join (pack, "MINE link").c_str()) == 0)
                users.push_back ("MINE link");

            return users;
        }

        // Installs the archive through those calls.
        juce::Result install (const PackInstall::DiskCalls& calls) const
        {
            std::weak_ptr<PackInstallLock> lock;
            juce::String failure;
            auto running = PackInstall::start (juce::File (pack), lock, failure);

            if (running == nullptr)
                return juce::Result::fail ("no install: " + failure);

            if (! juce::File (archive).copyFileTo (running->getArchive()))
                return juce::Result::fail ("no archive");

            running->setDiskCalls (calls);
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

        // The pack's folder holds the archive's files and the user's entries, each the same
        // file as before; the packs folder the pack's folder and its lock.
        void expectInstalled (const Identities& users) const
        {
            EXPECT_EQ (identitiesOf (pack, keysOf (users)), users);

            for (const auto& [path, bytes] : archiveEntries)
                EXPECT_EQ (bytesAt (join (pack, path)), bytes) << path;

            std::vector<std::string> expected { "my folder/", "my folder/deep/", "sub/" };

            for (const auto& [path, identity] : users)
                expected.push_back (path);

            for (const auto& [path, bytes] : archiveEntries)
                expected.push_back (path);

            std::sort (expected.begin(), expected.end());
            EXPECT_EQ (listing (pack), expected);
            EXPECT_EQ (names(), (std::vector<std::string> { ".KEYS.lock", "KEYS/" }));
        }

        static std::vector<std::string> keysOf (const Identities& identities)
        {
            std::vector<std::string> keys;

            for (const auto& [key, value] : identities)
                keys.push_back (key);

            return keys;
        }

        const std::string packs, pack, archive;
    };

    std::string temporaryPacks (const TemporaryTree& tree)
    {
        return tree.root.getChildFile ("Packs").getFullPathName().toStdString();
    }

    //==========================================================================
    // An install in another process that dies (SIGKILL) at a given point: args are the pack's
    // folder, the archive, the file system ("as it is" or "linking nothing") and the point:
    // "N", the Nth of its steps (the archive downloaded, each disk call before it is made, the
    // install returned), or "before move-in" (the old folder set aside, the new one not yet
    // in). Says "installed" or why not when it lives through it.
    int installAndDie (const std::vector<std::string>& arguments)
    {
        const auto& when = arguments.at (3);
        int steps = 0;

        const auto step = [&] (bool movingIn)
        {
            ++steps;

            if (when == std::to_string (steps) || (movingIn && when == "before move-in"))
                ::raise (SIGKILL);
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
        step (false);

        const auto calls = callsOf (arguments.at (2) == "as it is" ? FileSystem::asItIs : FileSystem::linkingNothing);
        install->setDiskCalls ({ [&] (int descriptor) { step (false); return calls.syncfs (descriptor); },
                                 [&] (int descriptor) { step (false); return calls.fsync (descriptor); },
                                 [&] (const char* from, const char* to, unsigned int flags)
                                 {
                                     const std::string source (from);
                                     step (flags == 0 && source.size() > 5 && source.compare (source.size() - 5, 5, "/pack") == 0);
                                     return calls.renameat2 (from, to, flags);
                                 },
                                 [&] (const char* from, const char* to) { step (false); return calls.link (from, to); },
                                 [&] (int descriptor, mode_t mode) { step (false); return calls.fchmod (descriptor, mode); } });

        const auto result = install->install();
        step (false);
        install.reset();
        childRoutines::say (result.wasOk() ? "installed" : result.getErrorMessage().toStdString());
        return 0;
    }

    const bool installAndDieRegistered = childRoutines::add ("pack-install-and-die", installAndDie);

    // Runs such an install to its death; whether it died.
    bool installInAnotherProcessUntil (const Packs& packs, FileSystem system, const std::string& when, std::string& said)
    {
        ChildRoutine child ("pack-install-and-die", { packs.pack, packs.archive, system == FileSystem::asItIs ? "as it is" : "linking nothing", when });
        said = child.readLine();
        child.closeInput();
        return child.wait() == 128 + SIGKILL;
    }

    // An install through those calls over a pack folder holding the user's entries: each stays
    // the same file (inode, times, mode), and a descriptor held open on one across the install
    // writes into the file the pack's folder has.
    void expectTheUsersFilesStayTheSame (const Packs& packs, const PackInstall::DiskCalls& calls)
    {
        const auto users = identitiesOf (packs.pack, packs.fill());
        const auto held = ::open (join (packs.pack, "MINE.tdrpx").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE (held, 0);

        const auto result = packs.install (calls);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        packs.expectInstalled (users);

        EXPECT_EQ (::write (held, ", written on", 12), 12);
        ::close (held);
        EXPECT_EQ (bytesAt (join (packs.pack, "MINE.tdrpx")), "the user's MINE.tdrpx, written on");
    }

    // An install killed at each of its steps in turn, on a pack folder holding the user's
    // entries: the next install finds every one of them, each the same file, in the pack's
    // folder, which then holds them and the archive's files, and nothing is left beside it.
    void expectEveryDeathLeavesTheUsersFilesToTheNextInstall (const std::string& root, FileSystem system)
    {
        for (int step = 1;; ++step)
        {
            SCOPED_TRACE ("killed at step " + std::to_string (step));
            ASSERT_LT (step, 100) << "the install never ends";

            const Packs packs (join (root, "Packs " + std::to_string (step)));
            const auto users = identitiesOf (packs.pack, packs.fill());
            std::string said;
            const bool died = installInAnotherProcessUntil (packs, system, std::to_string (step), said);

            if (! died)
            {
                EXPECT_EQ (said, "installed");
            }

            const auto next = packs.install (callsOf (system));
            EXPECT_TRUE (next.wasOk()) << next.getErrorMessage();
            packs.expectInstalled (users);

            if (! died)
                break;
        }
    }
}

//==============================================================================
// A file another program saves into the pack's folder while the install runs (here while the
// file system is synced, between putting the new folder together and putting it in place)
// reaches the new folder: a new file, a new folder, and a file saved again over one the
// install had taken along, which keeps what was saved last.
TEST (PackInstall, WhatIsSavedIntoThePackWhileItInstallsIsKept)
{
    for (const auto system : { FileSystem::asItIs, FileSystem::linkingNothing })
    {
        SCOPED_TRACE (nameOf (system));
        TemporaryTree tree;
        const Packs packs (temporaryPacks (tree));
        auto users = identitiesOf (packs.pack, packs.fill());

        auto calls = callsOf (system);
        calls.syncfs = [&packs, sync = calls.syncfs] (int descriptor)
        {
            writeBytes (join (packs.pack, "LATE.txt"), "late");
            ::mkdir (join (packs.pack, "late folder").c_str(), 0755);
            writeBytes (join (packs.pack, "late folder/take.wav"), "late take");
            writeBytes (join (packs.pack, "MINE.tdrpx.saving"), "saved again");
            ::rename (join (packs.pack, "MINE.tdrpx.saving").c_str(), join (packs.pack, "MINE.tdrpx").c_str());
            return sync (descriptor);
        };

        const auto result = packs.install (calls);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        EXPECT_EQ (bytesAt (join (packs.pack, "LATE.txt")), "late");
        EXPECT_EQ (bytesAt (join (packs.pack, "late folder/take.wav")), "late take");
        EXPECT_EQ (bytesAt (join (packs.pack, "MINE.tdrpx")), "saved again");

        users.erase ("MINE.tdrpx");
        EXPECT_EQ (identitiesOf (packs.pack, Packs::keysOf (users)), users);
        EXPECT_EQ (packs.names(), (std::vector<std::string> { ".KEYS.lock", "KEYS/" }));
    }
}

// Where the file system links nothing (exFAT, FAT), the user's entries move into the new
// folder: each stays the same file, with its inode, times and mode, and a program that holds
// one open goes on writing into the file the pack's folder has.
TEST (PackInstall, TheUsersFilesStayTheSameFilesWhereTheFileSystemLinksNothing)
{
    TemporaryTree tree;
    expectTheUsersFilesStayTheSame (Packs (temporaryPacks (tree)), linkingNothing());
}

// An install that fails after it moved the user's entries into the new folder moves them
// back: the pack's folder is as it was, each entry the same file, and nothing is left beside
// it.
TEST (PackInstall, AnInstallThatFailsMovesTheUsersEntriesBack)
{
    const auto failingAt = [] (std::function<bool (const char* from, const char* to, unsigned int flags)> refused)
    {
        auto calls = linkingNothing();
        calls.renameat2 = [refused, rename = calls.renameat2] (const char* from, const char* to, unsigned int flags)
        {
            if (refused (from, to, flags))
            {
                errno = EIO;
                return -1;
            }

            return rename (from, to, flags);
        };

        return calls;
    };

    const auto endsWith = [] (const char* path, const std::string& end)
    {
        const std::string text (path);
        return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
    };

    int moves = 0;
    auto syncFails = linkingNothing();
    syncFails.syncfs = [] (int) { errno = EIO; return -1; };

    const struct { const char* name; PackInstall::DiskCalls calls; } cases[] = {
        { "the file system fails to sync", syncFails },
        { "the third entry fails to move", failingAt ([&] (const char* from, const char*, unsigned int) { return ! endsWith (from, "/pack") && ++moves == 3; }) },
        { "the new folder fails to move in", failingAt ([&] (const char* from, const char*, unsigned int flags) { return flags == 0 && endsWith (from, "/pack"); }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TemporaryTree tree;
        const Packs packs (temporaryPacks (tree));
        packs.fill();
        const auto before = identitiesOf (packs.pack, listing (packs.pack));

        const auto result = packs.install (c.calls);
        EXPECT_EQ (result.getErrorMessage(), "NOT INSTALLED: WRITING TO THE DISK FAILED");
        EXPECT_EQ (identitiesOf (packs.pack, listing (packs.pack)), before);
        EXPECT_EQ (packs.names(), (std::vector<std::string> { ".KEYS.lock", "KEYS/" }));
    }
}

// An install killed at any moment leaves every entry of the user's to the next install, which
// puts it in the pack's folder.
TEST (PackInstall, AnInstallKilledAtAnyStepLeavesTheUsersEntriesToTheNext)
{
    for (const auto system : { FileSystem::asItIs, FileSystem::linkingNothing })
    {
        SCOPED_TRACE (nameOf (system));
        TemporaryTree tree;
        expectEveryDeathLeavesTheUsersFilesToTheNextInstall (tree.root.getFullPathName().toStdString(), system);
    }
}

// Where the folders can't be exchanged and neither the new one nor the old one can be moved
// into the pack's place, the old folder, aside in the install's folder, stays with every entry
// of the user's (none is removed with the install), and the next install puts them back.
TEST (PackInstall, TheOldFolderOutlivesAnInstallWhoseMovesBackFail)
{
    for (const auto system : { FileSystem::asItIs, FileSystem::linkingNothing })
    {
        SCOPED_TRACE (nameOf (system));
        TemporaryTree tree;
        const Packs packs (temporaryPacks (tree));
        const auto users = identitiesOf (packs.pack, packs.fill());

        auto calls = failing (callsOf (system), 0, EINVAL, 0);
        char resolved[PATH_MAX] {};
        ASSERT_NE (::realpath (packs.pack.c_str(), resolved), nullptr);
        calls.renameat2 = [pack = std::string (resolved), rename = calls.renameat2] (const char* from, const char* to, unsigned int flags)
        {
            if (flags == 0 && pack == to)
            {
                errno = EIO;
                return -1;
            }

            return rename (from, to, flags);
        };

        EXPECT_EQ (packs.install (calls).getErrorMessage(), "NOT INSTALLED: WRITING TO THE DISK FAILED");

        std::vector<std::string> installs;

        for (const auto& name : packs.names())
            if (name.back() == '/' && name != "KEYS/")
                installs.push_back (name);

        ASSERT_EQ (installs.size(), 1u) << "the install's folder is gone";
        EXPECT_EQ (identitiesOf (join (join (packs.packs, installs[0]), "old"), Packs::keysOf (users)), users);

        const auto next = packs.install (callsOf (system));
        EXPECT_TRUE (next.wasOk()) << next.getErrorMessage();
        packs.expectInstalled (users);
    }
}

// A file system that keeps no modes (a FUSE FAT: ENOSYS), or keeps them fixed, installs as any
// other; only a mode it refuses to set where it differs fails the install.
TEST (PackInstall, AModeTheFileSystemCannotKeepIsNoFailure)
{
    const auto mask = ::umask (0);
    ::umask (mask);
    const auto created = (mode_t) (0777 & ~mask);

    const struct { const char* name; int error; mode_t packMode; bool installs; } cases[] = {
        { "no modes (ENOSYS)", ENOSYS, 0750, true },
        { "no modes (EOPNOTSUPP)", EOPNOTSUPP, 0750, true },
        { "modes fixed as the new folder's", EPERM, created, true },
        { "modes fixed, but not as the old folder's", EPERM, 0750, false },
    };

    for (const auto& c : cases)
    {
        for (const bool empty : { true, false })
        {
            SCOPED_TRACE (std::string (c.name) + (empty ? ", an empty pack folder" : ", a pack folder of the user's files"));
            TemporaryTree tree;
            const Packs packs (temporaryPacks (tree));
            ::mkdir (packs.pack.c_str(), 0755);
            const auto users = empty ? Identities() : identitiesOf (packs.pack, packs.fill());

            // The folders an install makes: the new one, and one for each the archive lacks.
            ::chmod (packs.pack.c_str(), c.packMode);
            ::chmod (join (packs.pack, "my folder").c_str(), 0700);
            ::chmod (join (packs.pack, "my folder/deep").c_str(), 0700);
            const auto before = identitiesOf (packs.pack, listing (packs.pack));

            const auto result = packs.install (failing (systemCalls(), 0, 0, c.error));

            if (c.installs)
            {
                EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

                for (const auto& [path, bytes] : archiveEntries)
                    EXPECT_EQ (bytesAt (join (packs.pack, path)), bytes) << path;

                EXPECT_EQ (identitiesOf (packs.pack, Packs::keysOf (users)), users);
            }
            else
            {
                EXPECT_EQ (result.getErrorMessage(), "NOT INSTALLED: WRITING TO THE DISK FAILED");
                EXPECT_EQ (identitiesOf (packs.pack, listing (packs.pack)), before);
            }

            EXPECT_EQ (packs.names(), (std::vector<std::string> { ".KEYS.lock", "KEYS/" }));
        }
    }
}

// The next install removes only the folders that an install of this pack made and left: not
// folders of the user's named like them (whatever they hold, an "old" folder too), nor one of
// the exact name without the install's mark or with another's, another user's, or a link.
TEST (PackInstall, OnlyWhatAnInstallMadeIsCleanedUp)
{
    TemporaryTree tree;
    const Packs packs (temporaryPacks (tree));
    packs.fill();

    // A genuine one: an install killed once its archive was downloaded.
    std::string said;
    ASSERT_TRUE (installInAnotherProcessUntil (packs, FileSystem::asItIs, "1", said));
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

    ASSERT_EQ (::symlink ("elsewhere", join (packs.packs, ".KEYS.3333333333333333.install").c_str()), 0);
    const bool asAnotherUser = ::lchown (join (packs.packs, ".KEYS.2222222222222222.install").c_str(), 65534, 65534) == 0;

    if (! asAnotherUser)
        std::cout << "(the other user's folder is left out: this process can't give a folder away)" << std::endl;

    const auto result = packs.install (systemCalls());
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    for (const auto& [path, bytes] : usersFiles)
        if (asAnotherUser || path.find ("2222") == std::string::npos)
        {
            EXPECT_EQ (bytesAt (join (packs.packs, path)), bytes) << path;
        }

    const auto names = packs.names();
    EXPECT_EQ (std::count (names.begin(), names.end(), dead[0]), 0) << "the dead install's folder stays";

    for (const auto* user : { "k.txt", "n.txt", "other key.txt", "another user's.txt", "linked.txt" })
        EXPECT_FALSE (juce::File (packs.pack).getChildFile (user).exists()) << user;
}

// Packs whose names share their first 200 bytes (or more) have locks and install folders of
// their own: both install at once, and one's install leaves the other's dead install alone,
// even while that holds the other's pack folder set aside; the other's next install puts it
// back.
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

    // The second pack's install dies with its folder aside.
    std::map<std::string, Identity> users;

    for (const auto& path : packs.fill())
        users[path] = identityOf (join (packs.pack, path));

    ASSERT_EQ (::rename (packs.pack.c_str(), secondPack.c_str()), 0);

    {
        ChildRoutine child ("pack-install-and-die", { secondPack, packs.archive, "linking nothing", "before move-in" });
        child.readLine();
        ASSERT_EQ (child.wait(), 128 + SIGKILL);
    }

    ASSERT_FALSE (juce::File (secondPack).exists());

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

    const auto afterDeath = notTheFirstPacks();

    // The first pack installs into no folder, and takes nothing of the second's.
    const auto install = [&] (const std::string& pack)
    {
        std::weak_ptr<PackInstallLock> lock;
        juce::String failure;
        auto running = PackInstall::start (juce::File (pack), lock, failure);

        if (running == nullptr || ! juce::File (packs.archive).copyFileTo (running->getArchive()))
            return juce::Result::fail ("no install: " + failure);

        running->setDiskCalls (linkingNothing());
        return running->install();
    };

    const auto installed = install (firstPack);
    EXPECT_TRUE (installed.wasOk()) << installed.getErrorMessage();
    EXPECT_EQ (listing (firstPack), (std::vector<std::string> { "GLASS BELL.tdrpx", "WARM PAD.tdrpx", "sub/", "sub/PAD.tdrpx" }));
    EXPECT_EQ (notTheFirstPacks(), afterDeath);

    // The second pack's next install puts its folder back first.
    const auto secondInstalled = install (secondPack);
    EXPECT_TRUE (secondInstalled.wasOk()) << secondInstalled.getErrorMessage();

    for (const auto& [path, identity] : users)
        EXPECT_EQ (identityOf (join (secondPack, path)), identity) << path;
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

// On a real exFAT volume, which links nothing and exchanges no folders: the user's files stay
// the same files through an install, and an install killed at any step leaves every one of
// them to the next.
TEST (PackInstallOnExfat, TheUsersFilesStayTheSameAndOutliveAnInstallKilledAtAnyStep)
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

        expectTheUsersFilesStayTheSame (Packs (join (volume.mountPoint, "Packs")), systemCalls());
    }

    expectEveryDeathLeavesTheUsersFilesToTheNextInstall (volume.mountPoint, FileSystem::asItIs);
}
