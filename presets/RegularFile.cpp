#include "presets/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool isRegular (const struct stat& info) { return S_ISREG (info.st_mode); }

    juce::int64 nanoseconds (const struct timespec& t) { return (juce::int64) t.tv_sec * 1000000000 + (juce::int64) t.tv_nsec; }

    RegularFileStream::Version versionOf (const struct stat& info)
    {
        return { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
                 nanoseconds (info.st_mtim), nanoseconds (info.st_ctim) };
    }

    // The files found without end: every reader refuses them.
    RememberedFiles& filesWithoutEnd()
    {
        static RememberedFiles files;
        return files;
    }
}

bool RegularFileStream::Version::operator== (const Version& other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
}

bool RememberedFiles::contains (const RegularFileStream::Version& version) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return std::find (files.begin(), files.end(), version) != files.end();
}

void RememberedFiles::add (const RegularFileStream::Version& version)
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (std::find (files.begin(), files.end(), version) != files.end())
        return;

    if (files.size() >= 256)
        files.pop_front();

    files.push_back (version);
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && isRegular (info);
}

RegularFileStream::RegularFileStream (int descriptorToOwn, Version v, juce::int64 maxBytes)
    : fd (descriptorToOwn), version (v), limit (maxBytes)
{
}

RegularFileStream::~RegularFileStream()
{
    // A regular file ends at its size, however often it is read; one that went on past it
    // to the limit is one of those that never end.
    if (furthest > version.size && delivered >= limit)
        filesWithoutEnd().add (version);

    ::close (fd);
}

bool RegularFileStream::setPosition (juce::int64 newPosition)
{
    newPosition = juce::jmax ((juce::int64) 0, newPosition);

    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
        return false;

    position = newPosition;
    ended = false;
    return true;
}

int RegularFileStream::read (void* destination, int maxBytes)
{
    auto* bytes = static_cast<char*> (destination);
    const auto wanted = (int) juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, limit - delivered), (juce::int64) maxBytes);
    int total = 0;

    while (total < wanted)
    {
        const auto got = ::read (fd, bytes + total, (size_t) (wanted - total));

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
        {
            ended = true;
            break;
        }

        total += (int) got;
    }

    position += total;
    delivered += total;

    if (total > 0)
        furthest = juce::jmax (furthest, position);

    return total;
}

std::unique_ptr<RegularFileStream> openRegularFile (const juce::File& file, juce::int64 maxBytes, const RememberedFiles* refused)
{
    const auto isRefused = [refused] (const struct stat& info)
    {
        const auto version = versionOf (info);
        return filesWithoutEnd().contains (version) || (refused != nullptr && refused->contains (version));
    };

    // Looked at before opening, so that opening has no side effects on a device and a file
    // known to be refused isn't opened; checked again on what was opened, which may have
    // been swapped meanwhile. Without O_NONBLOCK open() waits for a FIFO's writer; on a
    // regular file the flag changes nothing.
    struct stat info;
    const auto path = file.getFullPathName();

    if (file == juce::File() || ::stat (path.toRawUTF8(), &info) != 0 || ! isRegular (info) || isRefused (info))
        return nullptr;

    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return nullptr;

    if (::fstat (fd, &info) != 0 || ! isRegular (info) || isRefused (info))
    {
        ::close (fd);
        return nullptr;
    }

    return std::make_unique<RegularFileStream> (fd, versionOf (info), maxBytes);
}

std::optional<juce::MemoryBlock> readWholeFile (RegularFileStream& stream, juce::int64 maxSize)
{
    // Read in whole chunks, a chunk past maxSize at most: more than maxSize tells a file too
    // large, whatever size it reported. (Some files under /proc refuse a read of a size
    // their records don't divide, which would look like their end.)
    char buffer[regularFileChunk];

    if (stream.getTotalLength() > maxSize || (stream.getPosition() != 0 && ! stream.setPosition (0)))
        return std::nullopt;

    stream.allowFurther (maxSize + (juce::int64) sizeof (buffer));
    juce::MemoryBlock data;

    {
        juce::MemoryOutputStream out (data, false);

        for (int got; (got = stream.read (buffer, (int) sizeof (buffer))) > 0;)
            out.write (buffer, (size_t) got);
    }

    if ((juce::int64) data.getSize() > maxSize)
        return std::nullopt;

    return data;
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxSize)
{
    const auto stream = openRegularFile (file, maxSize + regularFileChunk);
    return stream != nullptr ? readWholeFile (*stream, maxSize) : std::nullopt;
}
