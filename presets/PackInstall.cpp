#include "presets/PackInstall.h"

#include "core/LocaleFreeText.h"
#include "core/PosixFiles.h"
#include "core/Sha256.h"
#include "presets/WholeFileWriter.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <set>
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

    // Within an install's folder: the mark, the archive, the new pack folder, and the old one
    // while it is moved aside.
    constexpr const char* markName = "mark";
    constexpr const char* archiveName = "archive.zip";
    constexpr const char* newFolderName = "pack";
    constexpr const char* oldFolderName = "old";

    constexpr std::string_view installSuffix = ".install";
    constexpr size_t numberDigits = 16;

    // A pack folder's name up to this long is its own tag (PackInstallLock).
    constexpr size_t longestWholeTag = 160;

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

    // Removes what a name in a folder holds, folders and all, never through a link nor into
    // another file system mounted below; true when it is gone. `last`, when given, is a name in
    // that folder removed only once everything else in it is gone.
    bool removeTree (int at, const std::string& name, dev_t device, const char* last = nullptr)
    {
        struct stat info {};

        if (::fstatat (at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;

        if (! S_ISDIR (info.st_mode))
            return ::unlinkat (at, name.c_str(), 0) == 0 || errno == ENOENT;

        if (info.st_dev != device)
            return false;

        // Its entries go only while it may be written.
        if ((info.st_mode & S_IRWXU) != S_IRWXU)
            ::fchmodat (at, name.c_str(), (info.st_mode & 07777) | S_IRWXU, 0);

        if (const Descriptor folder (openFolder (at, name.c_str())); folder.isOpen())
        {
            bool whole = true;

            if (const auto names = namesIn (folder.get()))
                for (const auto& child : *names)
                    if (last == nullptr || child != last)
                        whole = removeTree (folder.get(), child, device) && whole;

            if (! whole || (last != nullptr && ::unlinkat (folder.get(), last, 0) != 0 && errno != ENOENT))
                return false;
        }

        return ::unlinkat (at, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
    }

    // Whether the file system refused a link because it links nothing (a FAT) or not this file
    // (protected_hardlinks, too many links): either way the entry moves instead.
    bool isLinkRefused (int error)
    {
        return error == EPERM || error == EMLINK || error == EOPNOTSUPP || error == ENOSYS;
    }

    bool sameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // Whether a path names anything (a link too); true also when that can't be told.
    bool isPresent (const std::string& path)
    {
        struct stat info {};
        return ::lstat (path.c_str(), &info) == 0 || errno != ENOENT;
    }

    bool isFolder (const std::string& path)
    {
        struct stat info {};
        return ::lstat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
    }

    // What an install folder's mark holds: the pack's install key and the folder's name.
    std::string markText (const std::string& key, const std::string& folderName)
    {
        return "Tindrel 2 pack install\n" + key + "\n" + folderName + "\n";
    }

    // Whether a name in the packs folder is an install folder of the pack with that prefix and
    // key that an install made: its exact name, a folder (no link) of this user's, marked.
    bool isOwnInstall (int parent, const std::string& name, const std::string& prefix, const std::string& key)
    {
        const std::string_view found (name);

        if (found.size() != prefix.size() + numberDigits + installSuffix.size() || found.compare (0, prefix.size(), prefix) != 0
            || found.compare (found.size() - installSuffix.size(), installSuffix.size(), installSuffix) != 0
            || found.substr (prefix.size(), numberDigits).find_first_not_of ("0123456789abcdef") != std::string_view::npos)
            return false;

        struct stat info {};

        if (::fstatat (parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
            return false;

        const Descriptor folder (openFolder (parent, name.c_str()));
        const Descriptor mark (folder.isOpen() ? ::openat (folder.get(), markName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                                               : -1);
        const auto expected = markText (key, name);

        if (! mark.isOpen() || ::fstat (mark.get(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size != (off_t) expected.size())
            return false;

        std::string text (expected.size(), '\0');
        return ::pread (mark.get(), text.data(), text.size(), 0) == (ssize_t) text.size() && text == expected;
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

    using FileId = std::pair<dev_t, ino_t>;

    FileId idOf (const struct stat& info)
    {
        return { info.st_dev, info.st_ino };
    }

    // Moves into `to` every entry of `from` that it lacks, folder by folder (a folder both have
    // is gone through). Where both have a file (of any kind) of a name, the one in `to` stays,
    // unless `placed` says that it is one the install gathered there and the one in `from` is
    // not: that one came later and takes its place. True when what is left in `from` may go:
    // only such entries, which `to` has too. A folder of another file system is left.
    bool moveMissing (const PackInstall::DiskCalls& disk, const OpenFolder& from, const OpenFolder& to, dev_t device,
                      const std::set<FileId>* placed, bool& movedAny)
    {
        const auto names = namesIn (from.get());

        if (! names.has_value())
            return false;

        bool whole = true;

        for (const auto& entry : *names)
        {
            const auto source = join (from.path, entry), target = join (to.path, entry);
            struct stat left {}, there {};

            if (::fstatat (from.get(), entry.c_str(), &left, AT_SYMLINK_NOFOLLOW) != 0)
            {
                whole = whole && errno == ENOENT;
                continue;
            }

            if (left.st_dev != device)
            {
                whole = false;
                continue;
            }

            if (::fstatat (to.get(), entry.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            {
                const bool moves = errno == ENOENT && disk.renameat2 (source.c_str(), target.c_str(), 0) == 0;
                movedAny = movedAny || moves;
                whole = whole && moves;
                continue;
            }

            if (S_ISDIR (left.st_mode) != S_ISDIR (there.st_mode))
            {
                whole = false;
                continue;
            }

            if (S_ISDIR (left.st_mode))
            {
                const OpenFolder fromFolder (from, entry), toFolder (to, entry);
                whole = fromFolder.isOpen() && toFolder.isOpen() && moveMissing (disk, fromFolder, toFolder, device, placed, movedAny) && whole;
                continue;
            }

            if (sameFile (left, there) || placed == nullptr || placed->count (idOf (there)) == 0 || placed->count (idOf (left)) != 0)
                continue;

            const bool moves = disk.renameat2 (source.c_str(), target.c_str(), 0) == 0;
            movedAny = movedAny || moves;
            whole = whole && moves;
        }

        return whole;
    }

    // moveMissing from one folder into another by their paths; false when either can't be
    // opened.
    bool moveMissing (const PackInstall::DiskCalls& disk, const std::string& fromPath, const std::string& toPath,
                      const std::set<FileId>* placed, bool& movedAny)
    {
        const OpenFolder from (fromPath), to (toPath);
        struct stat info {};
        return from.isOpen() && to.isOpen() && ::fstat (from.get(), &info) == 0 && moveMissing (disk, from, to, info.st_dev, placed, movedAny);
    }

    // Puts a folder back as the pack's folder or, where another took that place meanwhile,
    // moves into that one what it lacks; true when what is left behind may go.
    bool returnToPackFolder (const PackInstall::DiskCalls& disk, const std::string& from, const std::string& packFolder, bool& movedAny)
    {
        return isPresent (packFolder) ? moveMissing (disk, from, packFolder, nullptr, movedAny)
                                      : disk.renameat2 (from.c_str(), packFolder.c_str(), 0) == 0;
    }

    // removeTree of a name in the folder at that path, within the folder's file system.
    void removeTreeIn (const std::string& folder, const std::string& name, const char* last = nullptr)
    {
        struct stat info {};

        if (const Descriptor at (openFolder (AT_FDCWD, folder.c_str())); at.isOpen() && ::fstat (at.get(), &info) == 0)
            removeTree (at.get(), name, info.st_dev, last);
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

    const auto [folderParent, folderName] = split (folder);
    parent = folderParent;
    prefix = "." + tagOf (folderName) + ".";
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

    if (state == State::held && ! readOrWriteKey())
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

bool PackInstallLock::readOrWriteKey()
{
    constexpr size_t digits = 32;
    const auto descriptor = acrossProcesses->getDescriptor();
    char text[digits + 2] {};
    const auto bytes = ::pread (descriptor, text, sizeof text, 0);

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

    const Descriptor parent (::open (lock->getParent().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

    for (int attempt = 0; parent.isOpen() && attempt < 100; ++attempt)
    {
        char number[numberDigits + 1];
        std::snprintf (number, sizeof number, "%016llx", (unsigned long long) posixFiles::uniqueNumber());
        auto name = lock->getPrefix() + number + std::string (installSuffix);

        if (::mkdirat (parent.get(), name.c_str(), S_IRWXU) != 0)
        {
            if (errno != EEXIST)
                break;

            continue;
        }

        // The mark first: whatever goes into the folder later, the next install knows it.
        const OpenFolder folder (join (lock->getParent(), name));
        Descriptor mark (folder.isOpen() ? ::openat (folder.get(), markName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
        const auto text = markText (lock->getKey(), name);

        if (mark.isOpen() && posixFiles::writeAll (mark.get(), text.data(), text.size()) == 0 && mark.close())
            return std::unique_ptr<PackInstall> (new PackInstall (std::move (lock), std::move (name)));

        if (folder.isOpen())
            ::unlinkat (folder.get(), markName, 0);

        ::unlinkat (parent.get(), name.c_str(), AT_REMOVEDIR);
        break;
    }

    failure = diskFailed;
    return nullptr;
}

PackInstall::PackInstall (std::shared_ptr<PackInstallLock> l, std::string n)
    : lock (std::move (l)), name (std::move (n))
{
    setDiskCalls ({});
    lock->addLive (name);
}

PackInstall::~PackInstall()
{
    if (! keepFolder)
        removeTreeIn (lock->getParent(), name, markName);

    lock->removeLive (name);
}

juce::File PackInstall::getArchive() const
{
    return fileAtPath (join (join (lock->getParent(), name), archiveName));
}

void PackInstall::setDiskCalls (DiskCalls calls)
{
    disk = std::move (calls);

    if (disk.syncfs == nullptr)
        disk.syncfs = [] (int descriptor) { return ::syncfs (descriptor); };

    if (disk.fsync == nullptr)
        disk.fsync = [] (int descriptor) { return ::fsync (descriptor); };

    if (disk.renameat2 == nullptr)
        disk.renameat2 = [] (const char* from, const char* to, unsigned int flags) { return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, flags); };

    if (disk.link == nullptr)
        disk.link = [] (const char* from, const char* to) { return ::linkat (AT_FDCWD, from, AT_FDCWD, to, 0); };

    if (disk.fchmod == nullptr)
        disk.fchmod = [] (int descriptor, mode_t mode) { return ::fchmod (descriptor, mode); };
}

juce::Result PackInstall::install()
{
    const auto archive = getArchive();
    const auto ownFolder = join (lock->getParent(), name);
    const auto newFolder = join (ownFolder, newFolderName);

    recoverDeadInstalls();

    auto result = ::mkdir (newFolder.c_str(), 0777) == 0 ? unpackArchive (archive, fileAtPath (newFolder), fileAtPath (lock->getFolder()))
                                                         : juce::Result::fail (diskFailed);

    // While the archive is there, the next install knows that nothing of the pack's folder
    // can have reached the new one.
    if (result.failed())
        removeTreeIn (ownFolder, newFolderName);

    // Gone before the file system is synced: its bytes need never reach the disk.
    archive.deleteFile();

    if (result.wasOk())
        result = putTogether (newFolder);

    if (result.wasOk())
        result = putInPlace();

    if (result.failed())
    {
        restore();
        return result;
    }

    // What reached the old folder after it was gone through, or while the new one took its
    // place, joins the new one; what can't stays with the install's folder.
    bool movedAny = false;

    if (! oldFolder.empty() && ! moveMissing (disk, oldFolder, lock->getFolder(), &placed, movedAny))
        keepFolder = true;

    // The moves last only once the folders they changed are synced.
    if ((movedAny && WholeFileWriter::syncFolder (lock->getFolder(), disk.fsync).failed())
        || WholeFileWriter::syncFolder (lock->getParent(), disk.fsync).failed())
        return juce::Result::fail (diskFailed);

    return juce::Result::ok();
}

juce::Result PackInstall::putTogether (const std::string& newFolderPath)
{
    const OpenFolder newFolder (newFolderPath);

    if (! newFolder.isOpen())
        return juce::Result::fail (diskFailed);

    // The pack's folder as it stands, unless there is none yet.
    const OpenFolder oldFolder (lock->getFolder());
    struct stat old {};

    if (! oldFolder.isOpen() && errno != ENOENT)
        return juce::Result::fail (diskFailed);

    if (oldFolder.isOpen() && (::fstat (oldFolder.get(), &old) != 0
                               || ! gather (oldFolder.get(), oldFolder.path, newFolder.get(), newFolder.path, {}, old.st_dev)
                               || ! keepMode (newFolder.get(), old.st_mode & 07777)))
        return juce::Result::fail (diskFailed);

    // Every file of the new folder on disk before it takes the old one's place, in one pass.
    if (disk.syncfs (newFolder.get()) != 0)
        return juce::Result::fail (diskFailed);

    return juce::Result::ok();
}

bool PackInstall::gather (int from, const std::string& fromPath, int to, const std::string& toPath, const std::string& relative, dev_t device)
{
    const auto names = namesIn (from);

    if (! names.has_value())
        return false;

    for (const auto& entry : *names)
    {
        const auto* entryName = entry.c_str();
        const auto source = join (fromPath, entry), target = join (toPath, entry);
        const auto path = relative.empty() ? entry : join (relative, entry);
        struct stat old {}, there {};

        if (::fstatat (from, entryName, &old, AT_SYMLINK_NOFOLLOW) != 0)
            return false;

        const bool present = ::fstatat (to, entryName, &there, AT_SYMLINK_NOFOLLOW) == 0;

        if (! present && errno != ENOENT)
            return false;

        const bool isFolder = S_ISDIR (old.st_mode);

        // Where both have an entry of the name, the archive's stays; a file and a folder of
        // one name can't both (neither may go).
        if (present && isFolder != S_ISDIR (there.st_mode))
            return false;

        if (present && ! isFolder)
            continue;

        if (isFolder && old.st_dev != device)
            return false;

        if (! isFolder && disk.link (source.c_str(), target.c_str()) == 0)
        {
            placed.insert (idOf (old));
            continue;
        }

        if (! isFolder && ! isLinkRefused (errno))
            return false;

        if (! isFolder)
            movesOnly = true;

        // Moved, where the file system links nothing: once the mark is on disk, so that an
        // install that stops (a power cut too) leaves a folder the next one knows.
        if (! present && movesOnly)
        {
            if (! markLasts)
            {
                const Descriptor mark (::open (join (join (lock->getParent(), name), markName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                markLasts = mark.isOpen() && disk.fsync (mark.get()) == 0;
            }

            if (! markLasts || disk.renameat2 (source.c_str(), target.c_str(), 0) != 0)
                return false;

            moved.push_back (path);

            if (! isFolder)
                placed.insert (idOf (old));

            continue;
        }

        if (! present && ::mkdirat (to, entryName, S_IRWXU) != 0)
            return false;

        const Descriptor fromFolder (openFolder (from, entryName)), toFolder (openFolder (to, entryName));

        if (! fromFolder.isOpen() || ! toFolder.isOpen() || ! gather (fromFolder.get(), source, toFolder.get(), target, path, device))
            return false;

        if (! present && ! keepMode (toFolder.get(), old.st_mode & 07777))
            return false;
    }

    return true;
}

bool PackInstall::keepMode (int descriptor, mode_t mode) const
{
    if (disk.fchmod (descriptor, mode) == 0)
        return true;

    // A file system that keeps no modes (a FUSE FAT), or one that keeps them fixed.
    const auto error = errno;
    struct stat info {};
    return error == ENOSYS || error == EOPNOTSUPP
        || (error == EPERM && ::fstat (descriptor, &info) == 0 && (info.st_mode & 07777) == mode);
}

juce::Result PackInstall::putInPlace()
{
    const auto& folder = lock->getFolder();
    const auto ownFolder = join (lock->getParent(), name);
    const auto newFolder = join (ownFolder, newFolderName), aside = join (ownFolder, oldFolderName);

    if (disk.renameat2 (newFolder.c_str(), folder.c_str(), RENAME_EXCHANGE) == 0)
    {
        oldFolder = newFolder;
        return juce::Result::ok();
    }

    // No pack folder yet (a file system that exchanges nothing says so before it looks).
    const auto error = errno;
    const bool exchangesNothing = error == EINVAL || error == ENOSYS;

    if ((error == ENOENT || exchangesNothing) && ! isPresent (folder))
        return disk.renameat2 (newFolder.c_str(), folder.c_str(), 0) == 0 ? juce::Result::ok() : juce::Result::fail (diskFailed);

    if (! exchangesNothing)
        return juce::Result::fail (diskFailed);

    // The file system exchanges nothing: the old folder goes aside and the new one takes its
    // place (should the new one not go in, restore() puts the old one back).
    if (disk.renameat2 (folder.c_str(), aside.c_str(), 0) != 0 || disk.renameat2 (newFolder.c_str(), folder.c_str(), 0) != 0)
        return juce::Result::fail (diskFailed);

    oldFolder = aside;
    return juce::Result::ok();
}

void PackInstall::restore()
{
    const auto& folder = lock->getFolder();
    const auto ownFolder = join (lock->getParent(), name);
    const auto newFolder = join (ownFolder, newFolderName), aside = join (ownFolder, oldFolderName);
    const bool isAside = isFolder (aside);
    const auto& home = isAside ? aside : folder;
    bool whole = true;

    // Every entry moved out of the old folder goes back, unless something took its name.
    for (auto entry = moved.rbegin(); entry != moved.rend(); ++entry)
    {
        const auto from = join (newFolder, *entry), to = join (home, *entry);
        whole = ! isPresent (to) && disk.renameat2 (from.c_str(), to.c_str(), 0) == 0 && whole;
    }

    moved.clear();

    // The old folder back in its place; where a folder took that meanwhile, its entries join
    // that one. What can't stays, and the install's folder with it.
    bool movedAny = false;

    if (isAside)
        whole = returnToPackFolder (disk, aside, folder, movedAny) && whole;

    keepFolder = ! whole;
}

void PackInstall::recoverDeadInstalls() const
{
    const OpenFolder parent (lock->getParent());
    const auto names = parent.isOpen() ? namesIn (parent.get()) : std::nullopt;
    struct stat info {};

    if (! names.has_value() || ::fstat (parent.get(), &info) != 0)
        return;

    const auto device = info.st_dev;
    const auto& folder = lock->getFolder();

    for (const auto& found : *names)
    {
        if (found == name || lock->isLive (found) || ! isOwnInstall (parent.get(), found, lock->getPrefix(), lock->getKey()))
            continue;

        const auto deadFolder = join (parent.path, found);
        const auto aside = join (deadFolder, oldFolderName), newFolder = join (deadFolder, newFolderName);
        bool whole = true, movedAny = false;

        // The old pack folder set aside goes back, or its entries join the folder that took
        // its place.
        if (isFolder (aside))
            whole = returnToPackFolder (disk, aside, folder, movedAny);

        // The new folder, once the archive is unpacked (and gone), may hold entries of the
        // pack's folder, moved there, or be the old folder, exchanged: what the pack's folder
        // lacks goes there.
        if (isFolder (newFolder) && ! isPresent (join (deadFolder, archiveName)))
            whole = returnToPackFolder (disk, newFolder, folder, movedAny) && whole;

        if (whole)
            removeTree (parent.get(), found, device, markName);
    }
}
