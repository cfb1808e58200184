#include "presets/PackInstall.h"

#include "core/LocaleFreeText.h"
#include "core/PosixFiles.h"
#include "core/Sha256.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
    const juce::String damagedArchive ("NOT INSTALLED: THE ARCHIVE IS DAMAGED");
    const juce::String diskFailed ("NOT INSTALLED: WRITING TO THE DISK FAILED");
    const juce::String stopped ("NOT INSTALLED: STOPPED");
    const juce::String beingInstalled ("NOT INSTALLED: ANOTHER INSTANCE IS INSTALLING THIS PACK");

    // Within an install's folder: the mark, the archive, the files unpacked from it, and the
    // record that they are all on disk. An earlier version put a new pack folder together in
    // "pack" and set the old one aside in "old".
    constexpr const char* markName = "mark";
    constexpr const char* archiveName = "archive.zip";
    constexpr const char* filesName = "files";
    constexpr const char* readyName = "ready";
    constexpr const char* assembledName = "pack";
    constexpr const char* asideName = "old";

    constexpr std::string_view installSuffix = ".install";
    constexpr size_t numberDigits = 16;

    // A pack folder's name up to this long is its own tag (PackInstallLock).
    constexpr size_t longestWholeTag = 160;

    using posixFiles::join;
    using posixFiles::split;

    // statx's mount id (Linux 5.8), which older C library headers lack.
   #ifndef STATX_MNT_ID
    constexpr unsigned int STATX_MNT_ID = 0x1000U;
   #endif

    class Descriptor
    {
    public:
        explicit Descriptor (int d) : descriptor (d) {}
        ~Descriptor() { close(); }

        int get() const noexcept { return descriptor; }
        bool isOpen() const noexcept { return descriptor >= 0; }

        // Whether it closed cleanly: a write the disk could not take may show only here.
        bool close()
        {
            const auto closed = descriptor < 0 || ::close (descriptor) == 0;
            descriptor = -1;
            return closed;
        }

    private:
        int descriptor;

        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    int openFolder (int at, const char* name)
    {
        return ::openat (at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    juce::File fileAtPath (const std::string& path)
    {
        return juce::File (juce::String (juce::CharPointer_UTF8 (path.c_str())));
    }

    // Every name in a folder but "." and ".."; none when it can't be listed.
    std::optional<std::vector<std::string>> namesIn (int folder)
    {
        // A description of its own: the listing moves its position.
        const auto listed = ::openat (folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (listed < 0)
            return std::nullopt;

        auto* const entries = ::fdopendir (listed);

        if (entries == nullptr)
        {
            ::close (listed);
            return std::nullopt;
        }

        std::vector<std::string> names;
        int error = 0;

        for (;;)
        {
            errno = 0;
            const auto* entry = ::readdir (entries);

            if (entry == nullptr)
            {
                error = errno;
                break;
            }

            if (const std::string_view name (entry->d_name); name != "." && name != "..")
                names.emplace_back (name);
        }

        ::closedir (entries);
        return error == 0 ? std::optional (std::move (names)) : std::nullopt;
    }

    // Where a folder is mounted: the mount's id where the kernel tells it (Linux 5.8 on), else
    // only its file system's device, which a folder of the same file system bound elsewhere
    // shares.
    struct Mount
    {
        dev_t device = 0;
        std::optional<uint64_t> id;

        bool isSameAs (const Mount& other) const noexcept
        {
            return id.has_value() && other.id.has_value() ? *id == *other.id : device == other.device;
        }
    };

    // The mount of a name in a folder (of the folder itself for ""); none when it can't be told.
    std::optional<Mount> mountOf (int folder, const char* name)
    {
        struct statx info {};

        if (::statx (folder, name, AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0), STATX_TYPE | STATX_MNT_ID, &info) != 0)
            return std::nullopt;

        Mount mount { makedev (info.stx_dev_major, info.stx_dev_minor), std::nullopt };

        if ((info.stx_mask & STATX_MNT_ID) != 0)
            mount.id = info.stx_mnt_id;

        return mount;
    }

    // Whether a name in a folder is mounted where `mount` is; false when it can't be told.
    bool isWithin (int folder, const char* name, const Mount& mount)
    {
        const auto there = mountOf (folder, name);
        return there.has_value() && there->isSameAs (mount);
    }

    // Removes what a name in a folder holds, folders and all, never through a link nor into
    // what is mounted below (another file system, or a folder bound there); true when it is
    // gone. A folder goes only once it was listed whole and all it held is gone: one that
    // can't be looked at, opened or listed stays. `last`, when given, is a name in that folder
    // removed then, just before the folder.
    bool removeTree (const PackInstall::DiskCalls& disk, int at, const std::string& name, const Mount& mount, const char* last = nullptr)
    {
        struct stat info {};

        if (disk.fstatat (at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;

        if (! S_ISDIR (info.st_mode))
            return ::unlinkat (at, name.c_str(), 0) == 0 || errno == ENOENT;

        if (! isWithin (at, name.c_str(), mount))
            return false;

        // Its entries go only while it may be written.
        if ((info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmodat (at, name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0);

        const Descriptor folder (openFolder (at, name.c_str()));
        const auto names = folder.isOpen() ? namesIn (folder.get()) : std::nullopt;

        if (! names.has_value())
            return false;

        bool whole = true;

        for (const auto& child : *names)
            if (last == nullptr || child != last)
                whole = removeTree (disk, folder.get(), child, mount) && whole;

        if (! whole || (last != nullptr && ::unlinkat (folder.get(), last, 0) != 0 && errno != ENOENT))
            return false;

        return ::unlinkat (at, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    }

    // Whether a name in a folder is a folder (no link); none when it can't be looked at.
    std::optional<bool> isFolderIn (const PackInstall::DiskCalls& disk, int folder, const char* name)
    {
        struct stat info {};

        if (disk.fstatat (folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? std::optional (false) : std::nullopt;

        return S_ISDIR (info.st_mode);
    }

    // What an install folder's mark holds: the pack's install key and the folder's name.
    std::string markText (const std::string& key, const std::string& folderName)
    {
        return "Tindrel 2 pack install\n" + key + "\n" + folderName + "\n";
    }

    // Whether a name in the packs folder has the form of an install folder's name of the pack
    // with that prefix.
    bool isInstallName (std::string_view found, const std::string& prefix)
    {
        return found.size() == prefix.size() + numberDigits + installSuffix.size() && found.compare (0, prefix.size(), prefix) == 0
            && found.compare (found.size() - installSuffix.size(), installSuffix.size(), installSuffix) == 0
            && found.substr (prefix.size(), numberDigits).find_first_not_of ("0123456789abcdef") == std::string_view::npos;
    }

    // Whose a folder of an install folder's name in the packs folder is.
    enum class Owner
    {
        install,    // an install of the pack made it: its exact name, a folder (no link) of this user's, marked
        other,      // anything else
        unknown     // it can't be looked at now (no descriptor left, the disk failing)
    };

    // Whether an error says what a name is not (gone, no folder, a link, not this user's to
    // read), rather than that it can't be looked at now.
    bool isAnswer (int error)
    {
        return error == ENOENT || error == ENOTDIR || error == ELOOP || error == EACCES || error == EPERM;
    }

    Owner ownerOf (const PackInstall::DiskCalls& disk, int parent, const std::string& name, const std::string& key)
    {
        const auto failed = [] { return isAnswer (errno) ? Owner::other : Owner::unknown; };
        struct stat info {};

        if (disk.fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return failed();

        if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            return Owner::other;

        const Descriptor folder (openFolder (parent, name.c_str()));

        if (! folder.isOpen())
            return failed();

        const Descriptor mark (::openat (folder.get(), markName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));

        if (! mark.isOpen())
            return failed();

        const auto expected = markText (key, name);

        if (::fstat (mark.get(), &info) != 0)
            return Owner::unknown;

        if (! S_ISREG (info.st_mode) || info.st_size != (off_t) expected.size())
            return Owner::other;

        std::string text (expected.size(), '\0');

        if (disk.pread (mark.get(), text.data(), text.size(), 0) != (ssize_t) text.size())
            return Owner::unknown;

        return text == expected ? Owner::install : Owner::other;
    }

    // Removes a folder of an install folder's name that holds no mark: one an install ended in
    // between making it and writing its mark (it holds nothing, or an empty mark), or between
    // removing its mark and the folder. Only an empty folder (no link) of this user's within
    // the packs folder's mount goes, and only an empty mark with it.
    void removeUnmarked (const PackInstall::DiskCalls& disk, int parent, const std::string& name, const Mount& mount)
    {
        struct stat info {};

        if (disk.fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid()
            || ! isWithin (parent, name.c_str(), mount))
            return;

        const Descriptor folder (openFolder (parent, name.c_str()));
        const auto names = folder.isOpen() ? namesIn (folder.get()) : std::nullopt;

        if (! names.has_value() || names->size() > 1)
            return;

        if (! names->empty())
        {
            const bool emptyMark = names->front() == markName && disk.fstatat (folder.get(), markName, &info, AT_SYMLINK_NOFOLLOW) == 0
                                && S_ISREG (info.st_mode) && info.st_size == 0 && info.st_uid == ::geteuid();

            if (! emptyMark || ::unlinkat (folder.get(), markName, 0) != 0)
                return;
        }

        // Only an empty folder can be removed: one that took something in meanwhile stays.
        ::unlinkat (parent, name.c_str(), AT_REMOVEDIR);
    }

    // A folder open, and its path for the calls that take paths.
    struct OpenFolder
    {
        explicit OpenFolder (std::string p) : path (std::move (p)), descriptor (::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
        OpenFolder (const OpenFolder& parent, const std::string& name) : path (join (parent.path, name)), descriptor (openFolder (parent.get(), name.c_str())) {}

        int get() const noexcept { return descriptor.get(); }
        bool isOpen() const noexcept { return descriptor.isOpen(); }

        const std::string path;
        const Descriptor descriptor;
    };

    // Syncs a folder once its entries changed. Some file systems sync no folders at all (FUSE
    // ones): there a rename lasts as well as they make it.
    bool syncFolder (const PackInstall::DiskCalls& disk, int folder)
    {
        return disk.fsync (folder) == 0 || errno == EINVAL;
    }

    bool isBefore (const struct timespec& a, const struct timespec& b)
    {
        return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
    }

    // Whether a name in each of two folders is a regular file, both holding the same bytes.
    bool holdSameBytes (int folder, const char* name, int otherFolder, const char* otherName)
    {
        constexpr auto flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        const Descriptor one (::openat (folder, name, flags)), other (::openat (otherFolder, otherName, flags));
        struct stat a {}, b {};

        if (! one.isOpen() || ! other.isOpen() || ::fstat (one.get(), &a) != 0 || ::fstat (other.get(), &b) != 0 || ! S_ISREG (a.st_mode)
            || ! S_ISREG (b.st_mode) || a.st_size != b.st_size)
            return false;

        char bytes[8192], otherBytes[sizeof bytes];

        for (off_t at = 0; at < a.st_size;)
        {
            const auto got = ::pread (one.get(), bytes, sizeof bytes, at);

            if (got <= 0 || ::pread (other.get(), otherBytes, (size_t) got, at) != got || std::memcmp (bytes, otherBytes, (size_t) got) != 0)
                return false;

            at += got;
        }

        return true;
    }

    // A free name in a folder for a copy of a file kept beside it: "NAME (recovered).EXT", with
    // a number after "recovered" where that is taken. Empty where none can be had.
    std::string nameBeside (const PackInstall::DiskCalls& disk, int folder, const std::string& name)
    {
        const auto dot = name.rfind ('.');
        const auto stem = name.substr (0, dot == std::string::npos || dot == 0 ? name.size() : dot), extension = name.substr (stem.size());

        for (int number = 1; number <= 100; ++number)
        {
            const auto candidate = stem + " (recovered" + (number > 1 ? " " + std::to_string (number) : std::string()) + ")" + extension;
            struct stat info {};

            if (disk.fstatat (folder, candidate.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT ? candidate : std::string();
        }

        return {};
    }

    // Moves into `to` every entry of `from` that it lacks, folder by folder (a folder both have
    // is gone through). Where both have a file of a name, the one in `from` written since the
    // install began (`since`: a file saved again while it ran) and after the one in `to` takes
    // its place; where the file system's clock can't tell which of the two was written last
    // and they differ, it joins under a name of its own (nameBeside). True when what is left
    // in `from` may go: only files that `to` has too, the same or written later. A folder of
    // another file system is left.
    bool moveMissing (const PackInstall::DiskCalls& disk, const OpenFolder& from, const OpenFolder& to, dev_t device,
                      const struct timespec& since, bool& movedAny)
    {
        const auto names = namesIn (from.get());

        if (! names.has_value())
            return false;

        bool whole = true;

        for (const auto& entry : *names)
        {
            struct stat left {}, there {};

            if (disk.fstatat (from.get(), entry.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0)
            {
                whole = whole && errno == ENOENT;
                continue;
            }

            if (left.st_dev != device)
            {
                whole = false;
                continue;
            }

            auto target = entry;

            if (disk.fstatat (to.get(), entry.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            {
                if (errno != ENOENT)
                {
                    whole = false;
                    continue;
                }
            }
            else if (S_ISDIR (left.st_mode) != S_ISDIR (there.st_mode))
            {
                whole = false;
                continue;
            }
            else if (S_ISDIR (left.st_mode))
            {
                const OpenFolder fromFolder (from, entry), toFolder (to, entry);
                whole = fromFolder.isOpen() && toFolder.isOpen() && moveMissing (disk, fromFolder, toFolder, device, since, movedAny) && whole;
                continue;
            }
            else if ((left.st_dev == there.st_dev && left.st_ino == there.st_ino) || isBefore (left.st_mtim, since)
                     || isBefore (left.st_mtim, there.st_mtim))
            {
                continue;
            }
            else if (! isBefore (there.st_mtim, left.st_mtim))
            {
                if (holdSameBytes (from.get(), entry.c_str(), to.get(), entry.c_str()))
                    continue;

                target = nameBeside (disk, to.get(), entry);
            }

            const bool moves = ! target.empty() && disk.renameat (from.get(), entry.c_str(), to.get(), target.c_str()) == 0;
            movedAny = movedAny || moves;
            whole = whole && moves;
        }

        return whole;
    }

    // Puts a folder of an earlier version's dead install back as the pack's folder or, where
    // another took that place meanwhile, moves into that one what it lacks or has older,
    // synced; true when what is left behind may go. The install began when its mark was
    // written.
    bool returnToPackFolder (const PackInstall::DiskCalls& disk, const OpenFolder& dead, const char* name, const PackInstallLock& lock)
    {
        const OpenFolder from (dead, name), to (lock.getFolder());
        struct stat info {}, mark {};

        if (! from.isOpen() || ::fstat (from.get(), &info) != 0 || disk.fstatat (dead.get(), markName, &mark, AT_SYMLINK_NOFOLLOW) != 0)
            return false;

        if (to.isOpen())
        {
            bool movedAny = false;
            const auto whole = moveMissing (disk, from, to, info.st_dev, mark.st_mtim, movedAny);
            return whole && (! movedAny || syncFolder (disk, to.get()));
        }

        const auto missing = errno == ENOENT;
        const OpenFolder parent (lock.getParent());
        return missing && parent.isOpen() && disk.renameat (dead.get(), name, parent.get(), split (lock.getFolder()).second.c_str()) == 0
            && syncFolder (disk, parent.get());
    }

    // Removes an install's folder, its record that its files are ready first and its mark last,
    // within the mount of the folder that holds it.
    void removeInstallFolder (const PackInstall::DiskCalls& disk, const std::string& parentPath, const std::string& name)
    {
        const OpenFolder parent (parentPath);
        const auto mount = parent.isOpen() ? mountOf (parent.get(), "") : std::nullopt;

        if (! mount.has_value())
            return;

        if (const OpenFolder folder (parent, name); folder.isOpen())
            ::unlinkat (folder.get(), readyName, 0);

        removeTree (disk, parent.get(), name, *mount, markName);
    }

    juce::String entryPath (const juce::ZipFile::ZipEntry& entry)
    {
        return entry.filename.replaceCharacter ('\\', '/');
    }

    juce::String sizeText (juce::int64 bytes)
    {
        constexpr juce::int64 megabyte = 1024 * 1024;

        if (bytes >= 1024 * megabyte)
            return juce::String (localeFree::formatFixed ((double) bytes / (1024 * megabyte), 1)) + " GB";

        return juce::String (bytes / megabyte) + " MB";
    }

    // The bytes the volume of file offers whoever writes there; none when it can't be told.
    std::optional<juce::int64> freeSpaceAt (const juce::File& file)
    {
        struct statvfs volume {};

        if (statvfs (file.getFullPathName().toRawUTF8(), &volume) != 0)
            return std::nullopt;

        return (juce::int64) volume.f_bavail * (juce::int64) volume.f_frsize;
    }

    // Writes one entry whole, or says why not. The bytes are counted as they inflate: an
    // entry that inflates to more or fewer than its header declares is damaged (the header
    // lies, or the data is cut short), and reading stops one byte past the declared size,
    // which the caller has held within the bounds. JUCE's own unpacking takes a short or
    // broken entry for a good one, and its file stream a write the disk took only part of.
    juce::Result unpackEntry (const PackInstall::DiskCalls& disk, juce::ZipFile& zip, int index, const juce::File& target,
                              juce::HeapBlock<char>& buffer, int bufferSize)
    {
        const auto& entry = *zip.getEntry (index);

        if (entryPath (entry).endsWithChar ('/'))
            return target.createDirectory().wasOk() ? juce::Result::ok() : juce::Result::fail (diskFailed);

        const std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));

        if (in == nullptr)
            return juce::Result::fail (damagedArchive);

        if (! target.getParentDirectory().createDirectory().wasOk())
            return juce::Result::fail (diskFailed);

        // The folder is the install's own, where nothing but the archive's entries is, and no
        // link: a later entry of a name replaces an earlier one.
        Descriptor out (::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));

        if (! out.isOpen())
            return juce::Result::fail (diskFailed);

        juce::int64 inflated = 0;

        for (;;)
        {
            const auto wanted = (int) juce::jmin ((juce::int64) bufferSize, entry.uncompressedSize + 1 - inflated);
            const auto bytes = in->read (buffer, wanted);

            if (juce::Thread::currentThreadShouldExit())
                return juce::Result::fail (stopped);

            if (bytes <= 0)
                break;

            inflated += bytes;

            if (inflated > entry.uncompressedSize)
                return juce::Result::fail (damagedArchive);

            if (disk.write (out.get(), buffer, (size_t) bytes) != 0)
                return juce::Result::fail (diskFailed);
        }

        if (inflated != entry.uncompressedSize)
            return juce::Result::fail (damagedArchive);

        return out.close() ? juce::Result::ok() : juce::Result::fail (diskFailed);
    }

    // Unpacks every entry into the install's folder for them, or says why not. An archive with no
    // entries, with a link or with an entry that would land outside either folder is refused
    // before anything is written, and so is one whose entries declare more than a pack holds,
    // or more than the disk has room for; unpackEntry holds each to what it declares.
    juce::Result unpackArchive (const PackInstall::DiskCalls& disk, const juce::File& archive, const juce::File& staging, const juce::File& folder)
    {
        juce::ZipFile zip (archive);

        // Where an unpacked file ends up. Its path relative to the unpacked files can name
        // another root as a child of the pack's folder (an entry "./~/x" unpacks to "~/x",
        // the home folder), so entries are checked against both folders.
        const auto targetFor = [&staging, &folder] (const juce::File& unpacked)
        {
            return folder.getChildFile (unpacked.getRelativePathFrom (staging));
        };

        if (zip.getNumEntries() == 0)
            return juce::Result::fail (damagedArchive);

        juce::int64 declared = 0;

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            const auto& entry = *zip.getEntry (i);
            const auto path = entryPath (entry);
            const auto unpacked = staging.getChildFile (path);

            if (entry.isSymbolicLink || path.isEmpty() || ! unpacked.isAChildOf (staging)
                || ! targetFor (unpacked).isAChildOf (folder) || entry.uncompressedSize < 0)
                return juce::Result::fail (damagedArchive);

            if (entry.uncompressedSize > maxPackEntrySize)
                return juce::Result::fail ("NOT INSTALLED: A FILE IN THE ARCHIVE IS OVER " + sizeText (maxPackEntrySize));

            declared += entry.uncompressedSize;

            if (declared > maxPackSize)
                return juce::Result::fail ("NOT INSTALLED: THE ARCHIVE UNPACKS TO OVER " + sizeText (maxPackSize));
        }

        const auto needed = declared + packSpaceToSpare;

        if (const auto space = freeSpaceAt (staging); ! space.has_value() || *space < needed)
            return juce::Result::fail ("NOT INSTALLED: IT NEEDS " + sizeText (needed) + " OF FREE DISK SPACE");

        constexpr int bufferSize = 0x8000;
        juce::HeapBlock<char> buffer (bufferSize);

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            if (juce::Thread::currentThreadShouldExit())
                return juce::Result::fail (stopped);

            const auto target = staging.getChildFile (entryPath (*zip.getEntry (i)));

            if (const auto result = unpackEntry (disk, zip, i, target, buffer, bufferSize); result.failed())
                return result;
        }

        return juce::Result::ok();
    }

    // Where an entry the archive brings meets what the pack's folder holds under its name: a
    // folder where the archive has a file, or anything but a folder (a file, a link) where it
    // has a folder, which neither may replace. The files unpacked below `files` against the
    // pack's folder below `pack` (none where that lacks the folder); read only. A failure that
    // names the first such entry, or says why they can't be looked at.
    juce::Result findClash (const PackInstall::DiskCalls& disk, int files, int pack, const std::string& relative, dev_t device)
    {
        const auto names = namesIn (files);

        if (! names.has_value())
            return juce::Result::fail (diskFailed);

        for (const auto& entry : *names)
        {
            const auto path = relative.empty() ? entry : join (relative, entry);
            struct stat unpacked {}, there {};

            if (disk.fstatat (files, entry.c_str(), &unpacked, AT_SYMLINK_NOFOLLOW) != 0)
                return juce::Result::fail (diskFailed);

            const bool isFolder = S_ISDIR (unpacked.st_mode);

            // Nothing an install unpacks (an earlier version's, or a file system mounted there).
            if ((isFolder && unpacked.st_dev != device) || (! isFolder && ! S_ISREG (unpacked.st_mode)))
                continue;

            const bool present = pack >= 0 && disk.fstatat (pack, entry.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;

            if (! present && pack >= 0 && errno != ENOENT)
                return juce::Result::fail (diskFailed);

            if (present && isFolder != S_ISDIR (there.st_mode))
                return juce::Result::fail ("NOT INSTALLED: THE PACK'S FOLDER HOLDS A " + juce::String (isFolder ? "FILE" : "FOLDER") + " \""
                                           + juce::String (juce::CharPointer_UTF8 (path.c_str())) + "\" WHERE THE ARCHIVE HAS A "
                                           + (isFolder ? "FOLDER" : "FILE"));

            if (! isFolder)
                continue;

            const Descriptor inner (openFolder (files, entry.c_str())), innerPack (present ? openFolder (pack, entry.c_str()) : -1);

            if (! inner.isOpen() || (present && ! innerPack.isOpen()))
                return juce::Result::fail (diskFailed);

            if (const auto found = findClash (disk, inner.get(), innerPack.get(), path, device); found.failed())
                return found;
        }

        return juce::Result::ok();
    }

    // Renames each file unpacked below `files` over its name in the pack's folder below `pack`,
    // making the folders it lacks, and syncs each folder there that changed once, after what
    // changed in it and in its folders. `finishing` syncs each folder there that the files
    // reach, changed now or not: an earlier holder of the lock may have renamed into it and
    // failed to sync it.
    bool putFilesInPlace (const PackInstall::DiskCalls& disk, int files, int pack, dev_t device, bool finishing)
    {
        const auto names = namesIn (files);

        if (! names.has_value())
            return false;

        bool changed = false;

        for (const auto& entry : *names)
        {
            const auto* name = entry.c_str();
            struct stat unpacked {};

            if (disk.fstatat (files, name, &unpacked, AT_SYMLINK_NOFOLLOW) != 0)
                return false;

            if (S_ISREG (unpacked.st_mode))
            {
                if (disk.renameat (files, name, pack, name) != 0)
                    return false;

                changed = true;
            }
            else if (S_ISDIR (unpacked.st_mode) && unpacked.st_dev == device)
            {
                // Where it can't be looked at, making it tells.
                if (! isFolderIn (disk, pack, name).value_or (false))
                {
                    if (disk.mkdirat (pack, name, 0777) != 0 && errno != EEXIST)
                        return false;

                    changed = true;
                }

                const Descriptor inner (openFolder (files, name)), innerPack (openFolder (pack, name));

                if (! inner.isOpen() || ! innerPack.isOpen() || ! putFilesInPlace (disk, inner.get(), innerPack.get(), device, finishing))
                    return false;
            }
        }

        return ! (changed || finishing) || syncFolder (disk, pack);
    }

    // Puts in place the files an install's folder holds unpacked (PackInstall). `ready` says
    // that they are on disk, and that the record says so; otherwise the file system is synced
    // and the record written first, once nothing is in the way, and `ready` is set once it is on
    // disk: from then on some files may be in place. A failure is findClash's, or diskFailed.
    juce::Result putInPlace (const PackInstall::DiskCalls& disk, const PackInstallLock& lock, const OpenFolder& install, bool& ready)
    {
        const auto finishing = ready;
        const OpenFolder files (install, filesName);
        struct stat info {};

        // Ready, and its files gone: nothing is left to place. Which of the pack's folders they
        // reached, some maybe unsynced (an earlier holder of the lock failed to sync one), is
        // no longer known: the pack's file system is synced whole. Without a pack folder no
        // file of it is left.
        if (! files.isOpen() && errno == ENOENT && finishing)
        {
            const OpenFolder pack (lock.getFolder());

            if (pack.isOpen() ? disk.syncfs (pack.get()) == 0 : errno == ENOENT)
                return juce::Result::ok();

            return juce::Result::fail (diskFailed);
        }

        if (! files.isOpen() || ::fstat (files.get(), &info) != 0)
            return juce::Result::fail (diskFailed);

        // The pack's folder, unless there is none yet.
        std::optional<OpenFolder> pack (std::in_place, lock.getFolder());

        if (! pack->isOpen() && errno != ENOENT)
            return juce::Result::fail (diskFailed);

        if (const auto clash = findClash (disk, files.get(), pack->get(), {}, info.st_dev); clash.failed())
            return clash;

        if (! ready)
        {
            if (disk.syncfs (files.get()) != 0)
                return juce::Result::fail (diskFailed);

            Descriptor record (::openat (install.get(), readyName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));

            if (! record.isOpen() || ! record.close() || ! syncFolder (disk, install.get()))
                return juce::Result::fail (diskFailed);

            ready = true;
        }

        if (! pack->isOpen())
        {
            const OpenFolder parent (lock.getParent());
            const auto name = split (lock.getFolder()).second;

            if (! parent.isOpen() || (disk.mkdirat (parent.get(), name.c_str(), 0777) != 0 && errno != EEXIST) || ! syncFolder (disk, parent.get()))
                return juce::Result::fail (diskFailed);

            pack.emplace (lock.getFolder());
        }

        if (! pack->isOpen() || ! putFilesInPlace (disk, files.get(), pack->get(), info.st_dev, finishing))
            return juce::Result::fail (diskFailed);

        return juce::Result::ok();
    }

    // Whether putInPlace failed for an entry in the way (findClash), not for the disk.
    bool isClash (const juce::Result& placed)
    {
        return placed.failed() && placed.getErrorMessage() != diskFailed;
    }

    // What installs of the pack that died left beside its folder (PackInstall), `running`
    // being the folder of the install that holds the lock now (none for a scan). True unless
    // one whose files may be ready is left unfinished (a disk call failed, or it can't be
    // looked at now): its files go in place before another install's may.
    bool dealWithDeadInstalls (const PackInstall::DiskCalls& disk, const PackInstallLock& lock, const std::string& running)
    {
        const OpenFolder parent (lock.getParent());
        const auto packs = parent.isOpen() ? mountOf (parent.get(), "") : std::nullopt;
        const auto names = packs.has_value() ? namesIn (parent.get()) : std::nullopt;

        if (! names.has_value())
            return false;

        bool settled = true;

        for (const auto& found : *names)
        {
            if (found == running || lock.isLive (found) || ! isInstallName (found, lock.getPrefix()))
                continue;

            const auto owner = ownerOf (disk, parent.get(), found, lock.getKey());

            if (owner == Owner::other)
                removeUnmarked (disk, parent.get(), found, *packs);

            if (owner != Owner::install)
            {
                settled = settled && owner == Owner::other;
                continue;
            }

            const OpenFolder dead (parent, found);

            if (! dead.isOpen())
            {
                settled = false;
                continue;
            }

            // Which kind it is, only once each entry that tells it was looked at: one that can't
            // be (the disk failing, no descriptor left) is no absence, and taking it for one
            // would remove the user's entries an earlier version set aside.
            const auto aside = isFolderIn (disk, dead.get(), asideName), assembled = isFolderIn (disk, dead.get(), assembledName);
            bool whole = true;
            struct stat entry {};

            if (! aside.has_value() || ! assembled.has_value())
            {
                whole = settled = false;
            }
            else if (*aside || *assembled)
            {
                // An earlier version's: the pack's folder set aside goes back (or its entries
                // join the folder that took its place), and so do the entries of the new
                // folder, which once the archive is unpacked (and gone) may hold the pack
                // folder's entries, moved there, or be the old folder, exchanged.
                if (*aside)
                    whole = returnToPackFolder (disk, dead, asideName, lock);

                if (*assembled && disk.fstatat (dead.get(), archiveName, &entry, AT_SYMLINK_NOFOLLOW) != 0)
                    whole = errno == ENOENT && returnToPackFolder (disk, dead, assembledName, lock) && whole;
            }
            else if (disk.fstatat (dead.get(), readyName, &entry, AT_SYMLINK_NOFOLLOW) == 0)
            {
                // Finished; dropped only where an entry of the user's is in the way, which no
                // later holder of the lock could get past. Any other failure leaves it as it
                // is, for the next one.
                bool ready = true;
                const auto placed = putInPlace (disk, lock, dead, ready);
                whole = placed.wasOk() || isClash (placed);
                settled = settled && whole;
            }
            else if (errno != ENOENT)
            {
                whole = settled = false;
            }

            if (whole)
                removeInstallFolder (disk, parent.path, found);
        }

        return settled;
    }

    // The calls left empty, the system's.
    PackInstall::DiskCalls withSystemCalls (PackInstall::DiskCalls disk)
    {
        if (disk.syncfs == nullptr)
            disk.syncfs = [] (int descriptor) { return ::syncfs (descriptor); };

        if (disk.fsync == nullptr)
            disk.fsync = [] (int descriptor) { return ::fsync (descriptor); };

        if (disk.renameat == nullptr)
            disk.renameat = [] (int fromFolder, const char* from, int toFolder, const char* to) { return ::renameat (fromFolder, from, toFolder, to); };

        if (disk.mkdirat == nullptr)
            disk.mkdirat = [] (int folder, const char* name, mode_t mode) { return ::mkdirat (folder, name, mode); };

        if (disk.write == nullptr)
            disk.write = posixFiles::writeAll;

        if (disk.pread == nullptr)
            disk.pread = [] (int descriptor, void* data, size_t size, off_t offset) { return ::pread (descriptor, data, size, offset); };

        if (disk.fstatat == nullptr)
            disk.fstatat = [] (int folder, const char* name, struct stat* info, int flags) { return ::fstatat (folder, name, info, flags); };

        return disk;
    }

    // A pack folder's path, links followed; a folder not made yet is named by its parent's
    // resolved path. Empty when it can't be told.
    std::string resolvedPackFolder (const juce::File& packFolder)
    {
        const auto given = packFolder.getFullPathName().toStdString();
        char resolved[PATH_MAX];
        struct stat info {};

        if (::realpath (given.c_str(), resolved) != nullptr)
            return resolved;

        if (errno == ENOENT && ::lstat (given.c_str(), &info) != 0 && ::realpath (split (given).first.c_str(), resolved) != nullptr)
            return join (resolved, split (given).second);

        return {};
    }

    std::string prefixOf (const std::string& folderName)
    {
        return "." + PackInstallLock::tagOf (folderName) + ".";
    }

    // The packs claimed in this process, by their lock files.
    struct Claims
    {
        std::mutex lock;
        std::set<std::string> files;
    };

    Claims& claims()
    {
        static Claims claimed;
        return claimed;
    }
}

//==============================================================================
std::string PackInstallLock::tagOf (const std::string& folderName)
{
    if (folderName.size() <= longestWholeTag)
        return folderName;

    // Cut before a character's continuation bytes (at most three of them), so that the tag
    // stays readable where the name is UTF-8, and is 222 bytes long at least.
    auto head = longestWholeTag;

    for (int i = 0; i < 3 && ((unsigned char) folderName[head] & 0xc0) == 0x80; ++i)
        --head;

    return folderName.substr (0, head) + "#" + sha256::hex (folderName);
}

PackInstallLock::PackInstallLock (const juce::File& packFolder, const PackDiskCalls& disk)
{
    folder = resolvedPackFolder (packFolder);

    if (folder.empty())
        return;

    const auto [folderParent, folderName] = split (folder);
    parent = folderParent;
    prefix = prefixOf (folderName);
    lockPath = join (parent, prefix + "lock");

    {
        const std::lock_guard<std::mutex> claiming (claims().lock);

        if (! claims().files.insert (lockPath).second)
        {
            state = State::busy;
            return;
        }
    }

    acrossProcesses = std::make_unique<LockAcrossProcesses> (fileAtPath (lockPath), std::chrono::milliseconds (0));
    state = acrossProcesses->isHeld() ? State::held : acrossProcesses->hasTimedOut() ? State::busy : State::failed;

    if (state == State::held && ! readOrWriteKey (withSystemCalls (disk)))
        state = State::failed;

    if (state != State::held)
    {
        acrossProcesses.reset();
        const std::lock_guard<std::mutex> claiming (claims().lock);
        claims().files.erase (lockPath);
    }
}

PackInstallLock::~PackInstallLock()
{
    if (state != State::held)
        return;

    acrossProcesses.reset();
    const std::lock_guard<std::mutex> claiming (claims().lock);
    claims().files.erase (lockPath);
}

bool PackInstallLock::readOrWriteKey (const PackDiskCalls& disk)
{
    constexpr size_t digits = 32;
    const auto descriptor = acrossProcesses->getDescriptor();
    char text[digits + 2] {};
    const auto bytes = disk.pread (descriptor, text, sizeof text, 0);

    // A key that can't be read is no missing one: a new one would disown every install folder
    // that carries the old.
    if (bytes < 0)
        return false;

    if (bytes == (ssize_t) digits + 1 && text[digits] == '\n'
        && std::string_view (text, digits).find_first_not_of ("0123456789abcdef") == std::string_view::npos)
    {
        key.assign (text, digits);
        return true;
    }

    // None yet (or not one of ours): a new one, on disk before any install folder carries it.
    char number[digits + 2];
    std::snprintf (number, sizeof number, "%016llx%016llx\n", (unsigned long long) posixFiles::uniqueNumber(),
                   (unsigned long long) posixFiles::uniqueNumber());

    if (::ftruncate (descriptor, 0) != 0 || ::pwrite (descriptor, number, digits + 1, 0) != (ssize_t) digits + 1 || ::fsync (descriptor) != 0)
        return false;

    key.assign (number, digits);
    return true;
}

void PackInstallLock::addLive (const std::string& name)
{
    const std::lock_guard<std::mutex> sl (liveLock);
    live.insert (name);
}

void PackInstallLock::removeLive (const std::string& name)
{
    const std::lock_guard<std::mutex> sl (liveLock);
    live.erase (name);
}

bool PackInstallLock::isLive (const std::string& name) const
{
    const std::lock_guard<std::mutex> sl (liveLock);
    return live.count (name) > 0;
}

//==============================================================================
std::unique_ptr<PackInstall> PackInstall::start (const juce::File& packFolder, std::weak_ptr<PackInstallLock>& shared,
                                                 juce::String& failure, const DiskCalls& calls)
{
    auto lock = shared.lock();

    if (lock == nullptr)
    {
        lock = std::make_shared<PackInstallLock> (packFolder, calls);

        if (lock->getState() != PackInstallLock::State::held)
        {
            failure = lock->getState() == PackInstallLock::State::busy ? beingInstalled : diskFailed;
            return nullptr;
        }

        shared = lock;
    }

    const Descriptor parent (::open (lock->getParent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    for (int attempt = 0; parent.isOpen() && attempt < 100; ++attempt)
    {
        char number[numberDigits + 1];
        std::snprintf (number, sizeof number, "%016llx", (unsigned long long) posixFiles::uniqueNumber());
        auto name = lock->getPrefix() + number + std::string (installSuffix);

        // Live before it is made: an install sharing the lock that deals with dead ones
        // meanwhile leaves it be while it has no mark yet.
        lock->addLive (name);

        if (::mkdirat (parent.get(), name.c_str(), S_IRWXU) != 0)
        {
            const auto error = errno;
            lock->removeLive (name);

            if (error != EEXIST)
                break;

            continue;
        }

        // The mark first: whatever goes into the folder later, the next install knows it.
        const OpenFolder folder (join (lock->getParent(), name));
        Descriptor mark (folder.isOpen() ? ::openat (folder.get(), markName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
        const auto text = markText (lock->getKey(), name);

        if (mark.isOpen() && posixFiles::writeAll (mark.get(), text.data(), text.size()) == 0 && mark.close())
        {
            std::unique_ptr<PackInstall> install (new PackInstall (std::move (lock), std::move (name)));
            install->setDiskCalls (calls);
            return install;
        }

        if (folder.isOpen())
            ::unlinkat (folder.get(), markName, 0);

        ::unlinkat (parent.get(), name.c_str(), AT_REMOVEDIR);
        lock->removeLive (name);
        break;
    }

    failure = diskFailed;
    return nullptr;
}

void PackInstall::finishDeadInstalls (const juce::File& packFolder, const DiskCalls& calls)
{
    const auto folder = resolvedPackFolder (packFolder);

    if (folder.empty())
        return;

    // The lock (and its file) only where an install's folder is there.
    const auto [parentPath, folderName] = split (folder);
    const auto prefix = prefixOf (folderName);
    const OpenFolder parent (parentPath);
    const auto names = parent.isOpen() ? namesIn (parent.get()) : std::nullopt;

    if (! names.has_value() || std::none_of (names->begin(), names->end(), [&prefix] (const auto& name) { return isInstallName (name, prefix); }))
        return;

    if (const PackInstallLock lock (packFolder, calls); lock.getState() == PackInstallLock::State::held)
        dealWithDeadInstalls (withSystemCalls (calls), lock, {});
}

PackInstall::PackInstall (std::shared_ptr<PackInstallLock> l, std::string n)
    : lock (std::move (l)), name (std::move (n))
{
    setDiskCalls ({});
}

PackInstall::~PackInstall()
{
    if (! leftForTheNext)
        removeInstallFolder (disk, lock->getParent(), name);

    // A folder it leaves is a dead install's from now on, also to an install sharing the lock.
    lock->removeLive (name);
}

juce::File PackInstall::getArchive() const
{
    return fileAtPath (join (join (lock->getParent(), name), archiveName));
}

void PackInstall::setDiskCalls (DiskCalls calls)
{
    disk = withSystemCalls (std::move (calls));
}

juce::Result PackInstall::install()
{
    const auto archive = getArchive();
    const OpenFolder install (join (lock->getParent(), name));
    const auto files = join (install.path, filesName);

    // A dead install's files go in place before this one's, or this one doesn't.
    const auto settled = dealWithDeadInstalls (disk, *lock, name);

    auto result = settled && install.isOpen() && ::mkdirat (install.get(), filesName, S_IRWXU) == 0
                    ? unpackArchive (disk, archive, fileAtPath (files), fileAtPath (lock->getFolder()))
                    : juce::Result::fail (diskFailed);

    // Gone before the file system is synced: its bytes need never reach the disk.
    archive.deleteFile();

    if (result.failed())
        return result;

    // Once its files are ready some may go in place before a failure, and only putting the rest
    // in place leaves each of the pack's files the archive's: its folder then stays, marked
    // and ready, for the next holder of the lock to finish as a dead install's.
    bool ready = false;
    result = putInPlace (disk, *lock, install, ready);
    leftForTheNext = result.failed() && ready;
    return result;
}
