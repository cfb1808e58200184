#include "presets/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool isRegular (const struct stat& info) { return S_ISREG (info.st_mode); }

    class RegularFileStream final : public juce::InputStream
    {
    public:
        RegularFileStream (int descriptor, juce::int64 length) : fd (descriptor), size (length) {}
        ~RegularFileStream() override { ::close (fd); }

        juce::int64 getTotalLength() override { return size; }
        bool isExhausted() override { return position >= size; }
        juce::int64 getPosition() override { return position; }

        bool setPosition (juce::int64 newPosition) override
        {
            newPosition = juce::jlimit ((juce::int64) 0, size, newPosition);

            if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
                return false;

            position = newPosition;
            return true;
        }

        int read (void* destination, int maxBytes) override
        {
            auto* bytes = static_cast<char*> (destination);
            int total = 0;

            while (total < maxBytes)
            {
                const auto got = ::read (fd, bytes + total, (size_t) (maxBytes - total));

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    break;

                total += (int) got;
            }

            position += total;
            return total;
        }

    private:
        const int fd;
        const juce::int64 size;
        juce::int64 position = 0;
    };
}

bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return file != juce::File() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && isRegular (info);
}

std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file)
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

    return std::make_unique<RegularFileStream> (fd, (juce::int64) info.st_size);
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxSize)
{
    const auto stream = openRegularFile (file);

    if (stream == nullptr || stream->getTotalLength() > maxSize)
        return std::nullopt;

    // The file may have grown since it was opened: no more than maxSize is read.
    juce::MemoryBlock data;

    if (stream->readIntoMemoryBlock (data, (ssize_t) maxSize + 1) > (size_t) maxSize)
        return std::nullopt;

    return data;
}
