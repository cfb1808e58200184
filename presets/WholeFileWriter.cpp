#include "presets/WholeFileWriter.h"

#include "core/PosixFiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace
{
    juce::String describeError (int error)
    {
        return juce::String (std::strerror (error));
    }

    // The file a path names once its links are followed; empty when that fails.
    std::string resolve (const std::string& path)
    {
        char resolved[PATH_MAX];
        return ::realpath (path.c_str(), resolved) != nullptr ? std::string (resolved) : std::string();
    }

    using posixFiles::split;

    // What every temporary file of a target's name begins with: a long name is shortened to
    // leave room for the rest within the longest name a folder takes (so targets whose names
    // share their first 200 bytes share it too).
    std::string temporaryPrefix (const std::string& name)
    {
        constexpr size_t longestName = 200;
        return "." + name.substr (0, longestName) + ".";
    }

    // What the name of every temporary file ends with: ".tmp" alone is what many programs (and
    // earlier versions of this writer) end theirs with, and a user may name a file so too.
    constexpr std::string_view temporarySuffix = ".Tindrel2.tmp";
    constexpr size_t numberDigits = 16;

    // ".<name>.<16 hex>.Tindrel2.tmp" beside the target.
    std::string temporaryPathBeside (const std::string& resolved)
    {
        const auto [folder, name] = split (resolved);
        char number[numberDigits + 1];
        std::snprintf (number, sizeof number, "%016llx", (unsigned long long) posixFiles::uniqueNumber());
        return posixFiles::join (folder, temporaryPrefix (name) + number + std::string (temporarySuffix));
    }

    // Whether a name is one that temporaryPathBeside gives for a target with that prefix.
    bool isTemporaryName (std::string_view name, const std::string& prefix)
    {
        if (name.size() != prefix.size() + numberDigits + temporarySuffix.size() || name.compare (0, prefix.size(), prefix) != 0
            || name.compare (name.size() - temporarySuffix.size(), temporarySuffix.size(), temporarySuffix) != 0)
            return false;

        return name.substr (prefix.size(), numberDigits).find_first_not_of ("0123456789abcdef") == std::string_view::npos;
    }

    // The writer marks each temporary file with its own name in an extended attribute, which a
    // user's file never has; it comes off before the file takes the target's place. A file
    // system without such attributes (vfat, NFS 3, tmpfs before Linux 6.6) keeps no mark, and
    // there the name alone tells.
    constexpr const char* markAttribute = "user.tindrel2.temporary";

    void mark (int descriptor, const std::string& path)
    {
        const auto name = split (path).second;
        ::fsetxattr (descriptor, markAttribute, name.data(), name.size(), 0);
    }

    void unmark (int descriptor)
    {
        ::fremovexattr (descriptor, markAttribute);
    }

    bool isMarked (int descriptor, std::string_view name)
    {
        char value[256];
        const auto size = ::fgetxattr (descriptor, markAttribute, value, sizeof (value));

        if (size < 0)
            return errno == ENOTSUP;

        return std::string_view (value, (size_t) size) == name;
    }

    // A write lock on the whole file, not waited for; false when another open file holds it.
    // An open file description's lock (not flock()'s, nor a process's fcntl() lock): it keeps
    // out every other open file, in this process too, and on NFS, where it is a byte-range
    // lock like any, just the same.
    bool lockWholeFile (int descriptor, int& error)
    {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;

        if (::fcntl (descriptor, F_OFD_SETLK, &whole) == 0)
            return true;

        error = errno;
        return false;
    }

    bool isHeldElsewhere (int error)
    {
        return error == EAGAIN || error == EACCES;
    }

    // Whether no other open file holds a lock of any kind on the file: an open file
    // description's, a process's fcntl() lock (which meet each other) or a flock() (which on
    // Linux meets neither). A lock that cannot be taken for any reason counts as held.
    bool lockAgainstEveryHolder (int descriptor)
    {
        int error = 0;
        return lockWholeFile (descriptor, error) && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    }

    bool sameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // Locks the temporary file just made, which a writer holds until it is in place or gone.
    // A save that removes abandoned temporary files may have locked and removed it in between:
    // then it is taken by another, or its name no longer names it, and false says to make
    // another. A file system without such locks leaves every temporary file to its writer.
    bool ownTemporaryFile (int descriptor, const std::string& path)
    {
        int error = 0;

        if (! lockWholeFile (descriptor, error) && isHeldElsewhere (error))
            return false;

        struct stat opened {}, named {};
        return ::fstat (descriptor, &opened) == 0 && ::lstat (path.c_str(), &named) == 0 && sameFile (opened, named);
    }

    // Removes the temporary files that writers of this target left and no longer hold: only
    // regular files of this user's with this target's temporary names and the writer's mark,
    // never through a link, and only those that no one holds a lock on (a writer killed
    // half-way holds none), checked to be the very file locked when removed.
    void removeAbandonedTemporaryFiles (const std::string& resolved)
    {
        const auto [folderPath, name] = split (resolved);
        const auto prefix = temporaryPrefix (name);
        const auto folder = ::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (folder < 0)
            return;

        auto* const entries = ::fdopendir (folder);

        if (entries == nullptr)
        {
            ::close (folder);
            return;
        }

        while (const auto* entry = ::readdir (entries))
        {
            struct stat named {}, opened {};

            if (! isTemporaryName (entry->d_name, prefix) || ::fstatat (folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0
                || ! S_ISREG (named.st_mode) || named.st_uid != ::geteuid())
                continue;

            const auto file = ::openat (folder, entry->d_name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

            if (file < 0)
                continue;

            if (::fstat (file, &opened) == 0 && S_ISREG (opened.st_mode) && isMarked (file, entry->d_name) && lockAgainstEveryHolder (file)
                && ::fstatat (folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile (opened, named))
                ::unlinkat (folder, entry->d_name, 0);

            ::close (file);
        }

        ::closedir (entries);
    }
}

//==============================================================================
// Writes straight to the descriptor (callers write in large pieces); positions are for
// the WAV writer, which goes back to finish the header.
class WholeFileWriter::Stream : public juce::OutputStream
{
public:
    explicit Stream (WholeFileWriter& o) : owner (o) {}

    bool write (const void* data, size_t numBytes) override
    {
        if (owner.writeError != 0)
            return false;

        owner.writeError = posixFiles::writeAll (owner.descriptor, data, numBytes);
        return owner.writeError == 0;
    }

    bool setPosition (juce::int64 position) override
    {
        if (owner.writeError == 0 && ::lseek (owner.descriptor, (off_t) position, SEEK_SET) < 0)
            owner.writeError = errno;

        return owner.writeError == 0;
    }

    juce::int64 getPosition() override
    {
        return (juce::int64) ::lseek (owner.descriptor, 0, SEEK_CUR);
    }

    void flush() override {}

private:
    WholeFileWriter& owner;
};

//==============================================================================
WholeFileWriter::WholeFileWriter (std::string path, juce::String n, Devices d)
    : target (std::move (path)), name (std::move (n)), devices (d),
      disk { [] (int descriptor) { return ::fsync (descriptor); },
             [] (const char* from, const char* to) { return ::rename (from, to); } }
{
}

WholeFileWriter::WholeFileWriter (const juce::File& file)
    : WholeFileWriter (file.getFullPathName().toStdString(), file.getFullPathName())
{
}

WholeFileWriter::~WholeFileWriter()
{
    if (! committed)
        discard();
}

juce::Result WholeFileWriter::checkTarget (const std::string& path, const juce::String& name, Devices devices)
{
    struct stat info {};

    if (path.empty())
        return juce::Result::fail ("cannot write a file without a name");

    if (::stat (path.c_str(), &info) != 0)
    {
        const auto error = errno;
        struct stat link {};

        if (error == ENOENT && ::lstat (path.c_str(), &link) == 0)
            return juce::Result::fail (name + " is a link to a file that does not exist");

        if (error == ENOENT)
            return juce::Result::ok();

        return juce::Result::fail ("cannot write " + name + ": " + describeError (error));
    }

    if (S_ISDIR (info.st_mode))
        return juce::Result::fail ("cannot write " + name + ": it is a directory");

    if (! (S_ISREG (info.st_mode) || (S_ISCHR (info.st_mode) && devices == Devices::writtenInPlace)))
        return juce::Result::fail ("cannot write " + name + ": it is not a regular file");

    // access() lets root write anything, so a file nobody may write counts as read-only too.
    const auto error = (info.st_mode & 0222) == 0 ? EACCES : ::access (path.c_str(), W_OK) != 0 ? errno : 0;

    if (error != 0)
        return juce::Result::fail ("cannot write " + name + ": " + (error == EACCES ? juce::String ("it is read-only") : describeError (error)));

    return juce::Result::ok();
}

juce::Result WholeFileWriter::open (TemporaryFileWatcher* fileWatcher)
{
    jassert (descriptor < 0 && temporaryPath.empty());

    if (const auto check = checkTarget (target, name, devices); check.failed())
        return check;

    struct stat existing {};
    const bool exists = ::stat (target.c_str(), &existing) == 0;
    resolvedPath = exists ? resolve (target) : target;

    if (resolvedPath.empty())
        return failure ("cannot write " + name, errno);

    if (exists && S_ISCHR (existing.st_mode))
    {
        isDevice = true;
        descriptor = ::open (resolvedPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return descriptor >= 0 ? juce::Result::ok() : failure ("cannot write " + name, errno);
    }

    // Beside the target, so that the final move stays within one file system. The watcher
    // knows it before it exists, so that no moment leaves it behind.
    watcher = fileWatcher;
    int error = 0;

    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporaryPath = temporaryPathBeside (resolvedPath);

        if (watcher != nullptr)
            watcher->temporaryFileComing (temporaryPath);

        descriptor = ::open (temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = errno;

        if (descriptor >= 0 && ! ownTemporaryFile (descriptor, temporaryPath))
        {
            ::close (descriptor);
            descriptor = -1;
            error = EEXIST;
        }

        // Once locked: a save cleaning up beside it never sees it marked and free.
        if (descriptor >= 0)
            mark (descriptor, temporaryPath);

        if (descriptor < 0)
            settle();

        if (descriptor < 0 && error != EEXIST)
            break;
    }

    if (descriptor < 0)
    {
        temporaryPath.clear();
        return failure ("cannot write " + name + " (no temporary file beside it)", error);
    }

    replacing = exists;

    // The replacement keeps the permissions of the file it replaces.
    if (exists && ::fchmod (descriptor, existing.st_mode & 07777) != 0)
        writeError = errno;

    return juce::Result::ok();
}

std::unique_ptr<juce::OutputStream> WholeFileWriter::createStream()
{
    jassert (descriptor >= 0);
    return std::make_unique<Stream> (*this);
}

juce::Result WholeFileWriter::write (const void* data, size_t size)
{
    Stream stream (*this);
    stream.write (data, size);
    return writeError == 0 ? juce::Result::ok() : failure ("cannot write " + name, writeError);
}

juce::Result WholeFileWriter::commit()
{
    if (descriptor < 0)
        return juce::Result::fail ("cannot write " + name);

    if (writeError != 0)
        return failure ("cannot write " + name, writeError);

    if (isDevice)
    {
        const auto closed = ::close (descriptor);
        const auto closeError = errno;
        descriptor = -1;

        if (closed != 0)
            return failure ("cannot write " + name, closeError);

        committed = true;
        return juce::Result::ok();
    }

    if (disk.fsync (descriptor) != 0)
        return failure ("cannot write " + name, errno);

    // The replacement carries nothing of the temporary file's.
    unmark (descriptor);

    // Moved while still open: closing lets the lock go, and a save cleaning up beside it could
    // take the file for an abandoned one before the move.
    if (disk.rename (temporaryPath.c_str(), resolvedPath.c_str()) != 0)
        return failure ("cannot replace " + name, errno);

    // Only now: until the move the temporary file is still there to be removed.
    settle();
    committed = true;

    const auto closed = ::close (descriptor);
    const auto closeError = errno;
    descriptor = -1;

    if (const auto synced = closed != 0 ? juce::Result::fail (describeError (closeError)) : syncFolder(); synced.failed())
        return juce::Result::fail (name + " is in place, but may not outlast a power cut: " + synced.getErrorMessage());

    removeAbandonedTemporaryFiles (resolvedPath);
    return juce::Result::ok();
}

void WholeFileWriter::setDiskCalls (DiskCalls calls)
{
    disk = std::move (calls);
}

juce::Result WholeFileWriter::syncFolder()
{
    return syncFolder (split (resolvedPath).first, disk.fsync);
}

juce::Result WholeFileWriter::syncFolder (const std::string& path, const std::function<int (int descriptor)>& fsync)
{
    const auto folder = ::open (path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder < 0)
        return juce::Result::fail ("cannot open its folder: " + describeError (errno));

    const auto synced = fsync (folder);
    const auto error = errno;
    ::close (folder);

    // Some file systems sync no folders at all (FUSE ones, a virtual machine's shared
    // folders): there the move lasts as well as they make it.
    if (synced != 0 && error != EINVAL)
        return juce::Result::fail ("cannot sync its folder: " + describeError (error));

    return juce::Result::ok();
}

juce::Result WholeFileWriter::replace (const juce::File& file, const void* data, size_t size)
{
    WholeFileWriter writer (file);

    if (const auto opened = writer.open(); opened.failed())
        return opened;

    if (const auto written = writer.write (data, size); written.failed())
        return written;

    return writer.commit();
}

juce::Result WholeFileWriter::failure (const juce::String& what, int error) const
{
    return juce::Result::fail (what + ": " + describeError (error) + (replacing ? " (the file there is left as it was)" : ""));
}

void WholeFileWriter::settle()
{
    if (watcher != nullptr)
        watcher->temporaryFileSettled();
}

void WholeFileWriter::discard()
{
    // Removed while still locked: no save cleaning up beside it takes it first.
    if (! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());

    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;

    if (! temporaryPath.empty())
        settle();
}
