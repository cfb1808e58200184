#include "presets/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool isRegular (const struct stat& info) { return S_ISREG (info.st_mode); }
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && isRegular (info);
}

RegularFileStream::RegularFileStream (int descriptorToOwn, juce::int64 reportedSize, juce::int64 maxBytes)
    : fd (descriptorToOwn), size (reportedSize), limit (maxBytes)
{
}

RegularFileStream::~RegularFileStream()
{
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
    return total;
}

std::unique_ptr<RegularFileStream> openRegularFile (const juce::File& file, juce::int64 maxBytes)
{
    // Looked at before opening, so that opening has no side effects on a device; checked
    // again on what was opened, which may have been swapped meanwhile. Without O_NONBLOCK
    // open() waits for a FIFO's writer; on a regular file the flag changes nothing.
    if (! isRegularFile (file))
        return nullptr;

    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return nullptr;

    struct stat info;

    if (::fstat (fd, &info) != 0 || ! isRegular (info))
    {
        ::close (fd);
        return nullptr;
    }

    return std::make_unique<RegularFileStream> (fd, (juce::int64) info.st_size, maxBytes);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxSize)
{
    // Read in whole chunks, a chunk past maxSize at most: more than maxSize tells a file too
    // large, whatever size it reported. (Some files under /proc refuse a read of a size
    // their records don't divide, which would look like their end.)
    char buffer[16384];
    const auto stream = openRegularFile (file, maxSize + (juce::int64) sizeof (buffer));

    if (stream == nullptr || stream->getTotalLength() > maxSize)
        return std::nullopt;

    juce::MemoryBlock data;

    {
        juce::MemoryOutputStream out (data, false);

        for (int got; (got = stream->read (buffer, (int) sizeof (buffer))) > 0;)
            out.write (buffer, (size_t) got);
    }

    if ((juce::int64) data.getSize() > maxSize)
        return std::nullopt;

    return data;
}
