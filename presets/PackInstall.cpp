#include "presets/PackInstall.h"

#include "core/LocaleFreeText.h"
#include "core/PosixFiles.h"
#include "presets/WholeFileWriter.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
    const juce::String damagedArchive ("NOT INSTALLED: THE ARCHIVE IS DAMAGED");
    const juce::String diskFailed ("NOT INSTALLED: WRITING TO THE DISK FAILED");
    const juce::String stopped ("NOT INSTALLED: STOPPED");
    const juce::String beingInstalled ("NOT INSTALLED: ANOTHER INSTANCE IS INSTALLING THIS PACK");

    // Within an install's folder: the archive, the new pack folder, and the old one while it
    // is moved aside.
    constexpr const char* archiveName = "archive.zip";
    constexpr const char* newFolderName = "pack";
    constexpr const char* oldFolderName = "old";

    constexpr std::string_view installSuffix = ".install";

    using posixFiles::join;
    using posixFiles::split;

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

    // Removes what a name in a folder holds, folders and all, never through a link; true when
    // it is gone.
    bool removeTree (int at, const std::string& name)
    {
        struct stat info {};

        if (::fstatat (at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;

        if (! S_ISDIR (info.st_mode))
            return ::unlinkat (at, name.c_str(), 0) == 0 || errno == ENOENT;

        // Its entries go only while it may be written.
        if ((info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmodat (at, name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0);

        if (const Descriptor folder (openFolder (at, name.c_str())); folder.isOpen())
            if (const auto names = namesIn (folder.get()))
                for (const auto& child : *names)
                    removeTree (folder.get(), child);

        return ::unlinkat (at, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    }

    bool copyFile (int from, int to, const char* name, mode_t mode)
    {
        const Descriptor in (::openat (from, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat info {};

        if (! in.isOpen() || ::fstat (in.get(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;

        Descriptor out (::openat (to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
        std::vector<char> buffer (0x10000);

        while (out.isOpen())
        {
            const auto bytes = ::read (in.get(), buffer.data(), buffer.size());

            if (bytes < 0 && errno == EINTR)
                continue;

            if (bytes == 0)
                return out.close();

            if (bytes < 0 || posixFiles::writeAll (out.get(), buffer.data(), (size_t) bytes) != 0)
                break;
        }

        return false;
    }

    // Gives `to` the entry of `from` that name is, as a link to the same file; a copy where
    // the file system links nothing (FAT), or the kernel links no file of another owner
    // (protected_hardlinks).
    bool linkOrCopy (int from, int to, const char* name, const struct stat& info)
    {
        if (::linkat (from, name, to, name, 0) == 0)
            return true;

        if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != ENOSYS)
            return false;

        if (S_ISREG (info.st_mode))
            return copyFile (from, to, name, info.st_mode);

        if (S_ISLNK (info.st_mode))
        {
            char target[PATH_MAX];
            const auto size = ::readlinkat (from, name, target, sizeof target - 1);

            if (size < 0)
                return false;

            target[size] = 0;
            return ::symlinkat (target, to, name) == 0;
        }

        return false;
    }

    // Adds to the folder `to` every entry of `from` that `to` lacks, folder by folder, each
    // file linked; where both have an entry of a name, the one in `to` stays. Fails where one
    // has a file and the other a folder (neither may go), and at a folder of another file
    // system (something mounted there), whose files can't be linked.
    bool mergeInto (int from, int to, dev_t device)
    {
        const auto names = namesIn (from);

        if (! names.has_value())
            return false;

        for (const auto& entry : *names)
        {
            const auto* name = entry.c_str();
            struct stat old {}, there {};

            if (::fstatat (from, name, &old, AT_SYMLINK_NOFOLLOW) != 0)
                return false;

            const bool present = ::fstatat (to, name, &there, AT_SYMLINK_NOFOLLOW) == 0;

            if (! present && errno != ENOENT)
                return false;

            const bool isFolder = S_ISDIR (old.st_mode);

            if (present && isFolder != S_ISDIR (there.st_mode))
                return false;

            if (! isFolder)
            {
                if (! present && ! linkOrCopy (from, to, name, old))
                    return false;

                continue;
            }

            if (old.st_dev != device || (! present && ::mkdirat (to, name, S_IRWXU) != 0))
                return false;

            const Descriptor fromFolder (openFolder (from, name)), toFolder (openFolder (to, name));

            if (! fromFolder.isOpen() || ! toFolder.isOpen() || ! mergeInto (fromFolder.get(), toFolder.get(), device))
                return false;

            if (! present && ::fchmod (toFolder.get(), old.st_mode & 07777) != 0)
                return false;
        }

        return true;
    }

    // Whether a name is one that PackInstall::start gives an install folder of that prefix.
    bool isInstallName (std::string_view name, const std::string& prefix)
    {
        if (name.size() <= prefix.size() + installSuffix.size() || name.compare (0, prefix.size(), prefix) != 0
            || name.compare (name.size() - installSuffix.size(), installSuffix.size(), installSuffix) != 0)
            return false;

        const auto number = name.substr (prefix.size(), name.size() - prefix.size() - installSuffix.size());
        return number.size() <= 16 && number.find_first_not_of ("0123456789abcdef") == std::string_view::npos;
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
    juce::Result unpackEntry (juce::ZipFile& zip, int index, const juce::File& target, juce::HeapBlock<char>& buffer, int bufferSize)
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

            if (posixFiles::writeAll (out.get(), buffer, (size_t) bytes) != 0)
                return juce::Result::fail (diskFailed);
        }

        if (inflated != entry.uncompressedSize)
            return juce::Result::fail (damagedArchive);

        return out.close() ? juce::Result::ok() : juce::Result::fail (diskFailed);
    }

    // Unpacks every entry into the new pack folder, or says why not. An archive with no
    // entries, with a link or with an entry that would land outside either folder is refused
    // before anything is written, and so is one whose entries declare more than a pack holds,
    // or more than the disk has room for; unpackEntry holds each to what it declares.
    juce::Result unpackArchive (const juce::File& archive, const juce::File& staging, const juce::File& folder)
    {
        juce::ZipFile zip (archive);

        // Where an unpacked file ends up. Its path relative to the new folder can name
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

            if (const auto result = unpackEntry (zip, i, target, buffer, bufferSize); result.failed())
                return result;
        }

        return juce::Result::ok();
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
PackInstallLock::PackInstallLock (const juce::File& packFolder)
{
    const auto given = packFolder.getFullPathName().toStdString();
    char resolved[PATH_MAX];
    struct stat info {};

    // A folder not made yet is named by its parent's resolved path.
    if (::realpath (given.c_str(), resolved) != nullptr)
        folder = resolved;
    else if (errno == ENOENT && ::lstat (given.c_str(), &info) != 0 && ::realpath (split (given).first.c_str(), resolved) != nullptr)
        folder = join (resolved, split (given).second);
    else
        return;

    // A long name is shortened to leave room for the rest within the longest name a folder
    // takes: packs whose names share their first 200 bytes share a lock.
    const auto [folderParent, folderName] = split (folder);
    parent = folderParent;
    prefix = "." + folderName.substr (0, 200) + ".";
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
                                                 juce::String& failure)
{
    auto lock = shared.lock();

    if (lock == nullptr)
    {
        lock = std::make_shared<PackInstallLock> (packFolder);

        if (lock->getState() != PackInstallLock::State::held)
        {
            failure = lock->getState() == PackInstallLock::State::busy ? beingInstalled : diskFailed;
            return nullptr;
        }

        shared = lock;
    }

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        char number[17];
        std::snprintf (number, sizeof number, "%016llx", (unsigned long long) posixFiles::uniqueNumber());
        auto name = lock->getPrefix() + number + std::string (installSuffix);

        if (::mkdir (join (lock->getParent(), name).c_str(), S_IRWXU) == 0)
            return std::unique_ptr<PackInstall> (new PackInstall (std::move (lock), std::move (name)));

        if (errno != EEXIST)
            break;
    }

    failure = diskFailed;
    return nullptr;
}

PackInstall::PackInstall (std::shared_ptr<PackInstallLock> l, std::string n)
    : lock (std::move (l)), name (std::move (n)),
      disk { [] (int descriptor) { return ::syncfs (descriptor); },
             [] (int descriptor) { return ::fsync (descriptor); },
             [] (const char* from, const char* to, unsigned int flags) { return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, flags); } }
{
    lock->addLive (name);
}

PackInstall::~PackInstall()
{
    if (! keepFolder)
        if (const Descriptor parent (::open (lock->getParent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); parent.isOpen())
            removeTree (parent.get(), name);

    lock->removeLive (name);
}

juce::File PackInstall::getArchive() const
{
    return fileAtPath (join (join (lock->getParent(), name), archiveName));
}

void PackInstall::setDiskCalls (DiskCalls calls)
{
    disk = std::move (calls);
}

juce::Result PackInstall::install()
{
    const auto archive = getArchive();
    const auto newFolder = join (join (lock->getParent(), name), newFolderName);

    removeDeadInstalls();

    auto result = ::mkdir (newFolder.c_str(), 0777) == 0 ? unpackArchive (archive, fileAtPath (newFolder), fileAtPath (lock->getFolder()))
                                                         : juce::Result::fail (diskFailed);

    // Gone before the file system is synced: its bytes need never reach the disk.
    archive.deleteFile();

    if (result.wasOk())
        result = putTogether (newFolder);

    if (result.wasOk())
        result = putInPlace();

    // The move lasts only once the folder that holds the pack's folder is synced.
    if (result.wasOk() && WholeFileWriter::syncFolder (lock->getParent(), disk.fsync).failed())
        result = juce::Result::fail (diskFailed);

    return result;
}

juce::Result PackInstall::putTogether (const std::string& newFolderPath)
{
    const Descriptor newFolder (::open (newFolderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));

    if (! newFolder.isOpen())
        return juce::Result::fail (diskFailed);

    // The pack's folder as it stands, unless there is none yet.
    const Descriptor oldFolder (::open (lock->getFolder().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat old {};

    if (! oldFolder.isOpen() && errno != ENOENT)
        return juce::Result::fail (diskFailed);

    if (oldFolder.isOpen() && (::fstat (oldFolder.get(), &old) != 0 || ! mergeInto (oldFolder.get(), newFolder.get(), old.st_dev)
                               || ::fchmod (newFolder.get(), old.st_mode & 07777) != 0))
        return juce::Result::fail (diskFailed);

    // Every file of the new folder on disk before it takes the old one's place, in one pass.
    if (disk.syncfs (newFolder.get()) != 0)
        return juce::Result::fail (diskFailed);

    return juce::Result::ok();
}

juce::Result PackInstall::putInPlace()
{
    const auto& folder = lock->getFolder();
    const auto ownFolder = join (lock->getParent(), name);
    const auto newFolder = join (ownFolder, newFolderName), oldFolder = join (ownFolder, oldFolderName);

    if (disk.renameat2 (newFolder.c_str(), folder.c_str(), RENAME_EXCHANGE) == 0)
        return juce::Result::ok();

    const auto error = errno;
    struct stat info {};

    if (error == ENOENT && ::lstat (folder.c_str(), &info) != 0)
        return disk.renameat2 (newFolder.c_str(), folder.c_str(), 0) == 0 ? juce::Result::ok() : juce::Result::fail (diskFailed);

    if (error != EINVAL && error != ENOSYS)
        return juce::Result::fail (diskFailed);

    // The file system exchanges nothing: the old folder goes aside and the new one takes its
    // place, or the old one goes back. Should the old one be stuck aside, it stays, and the
    // next install puts it back.
    if (disk.renameat2 (folder.c_str(), oldFolder.c_str(), 0) != 0)
        return juce::Result::fail (diskFailed);

    if (disk.renameat2 (newFolder.c_str(), folder.c_str(), 0) == 0)
        return juce::Result::ok();

    keepFolder = disk.renameat2 (oldFolder.c_str(), folder.c_str(), 0) != 0;
    return juce::Result::fail (diskFailed);
}

void PackInstall::removeDeadInstalls() const
{
    const Descriptor parent (::open (lock->getParent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const auto parentFolder = parent.get();
    const auto names = parent.isOpen() ? namesIn (parentFolder) : std::nullopt;

    if (! names.has_value())
        return;

    const auto folderName = split (lock->getFolder()).second;

    for (const auto& found : *names)
    {
        struct stat info {};

        if (found == name || ! isInstallName (found, lock->getPrefix()) || lock->isLive (found)
            || ::fstatat (parentFolder, found.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISDIR (info.st_mode))
            continue;

        // An install that stopped with the old pack folder aside: it goes back, unless the
        // new one took its place (a rename moves a folder only onto none or an empty one).
        const auto aside = found + "/" + oldFolderName;

        if (::fstatat (parentFolder, aside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode)
            && ::renameat (parentFolder, aside.c_str(), parentFolder, folderName.c_str()) != 0
            && errno != ENOTEMPTY && errno != EEXIST)
            continue;

        removeTree (parentFolder, found);
    }
}
