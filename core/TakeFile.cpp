#include "core/TakeFile.h"

#include "core/PosixFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // TMPDIR only when it names a folder from the root: a relative one would put the take
    // wherever the host's working folder is at the time.
    std::string systemTemporaryFolder()
    {
        const char* folder = std::getenv ("TMPDIR");
        return folder != nullptr && *folder == '/' ? folder : "/tmp";
    }

    // Writes through a buffer into a descriptor it owns; positions are for the WAV writer, which
    // goes back to finish the header.
    class DescriptorStream final : public juce::OutputStream
    {
    public:
        explicit DescriptorStream (int d) : descriptor (d) {}

        ~DescriptorStream() override
        {
            flushBuffer();
            ::close (descriptor);
        }

        bool write (const void* data, size_t size) override
        {
            if (used + size > sizeof (buffer) && ! flushBuffer())
                return false;

            if (size > sizeof (buffer))
            {
                if (! writeDirectly (data, size))
                    return false;
            }
            else
            {
                std::memcpy (buffer + used, data, size);
                used += size;
            }

            position += (juce::int64) size;
            return true;
        }

        bool setPosition (juce::int64 newPosition) override
        {
            if (! flushBuffer() || ::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
                return false;

            position = newPosition;
            return true;
        }

        juce::int64 getPosition() override { return position; }

        void flush() override { flushBuffer(); }

    private:
        bool flushBuffer()
        {
            const auto written = writeDirectly (buffer, used);
            used = 0;
            return written;
        }

        // Once a write failed, nothing more goes in: the take's file is then incomplete.
        bool writeDirectly (const void* data, size_t size)
        {
            failed = failed || posixFiles::writeAll (descriptor, data, size) != 0;
            return ! failed;
        }

        const int descriptor;
        char buffer[32768];
        size_t used = 0;
        juce::int64 position = 0;
        bool failed = false;
    };
}

TakeFile::TakeFile() : TakeFile (systemTemporaryFolder())
{
}

TakeFile::TakeFile (std::string f)
{
    setFolder (std::move (f));
}

TakeFile::~TakeFile()
{
    remove();
}

void TakeFile::setFolder (std::string f)
{
    const std::lock_guard<std::mutex> hold (pathLock);
    folder = std::move (f);
    path = nextPath();
}

std::string TakeFile::nextPath() const
{
    // A name taken is passed over, so the number need only differ between calls.
    char name[32];
    std::snprintf (name, sizeof (name), "temp_%08x.wav", (unsigned int) (posixFiles::uniqueNumber() & 0xffffffffu));
    return posixFiles::join (folder, name);
}

juce::File TakeFile::getFile() const
{
    const std::lock_guard<std::mutex> hold (pathLock);
    return juce::File (juce::String::fromUTF8 (path.data(), (int) path.size()));
}

std::unique_ptr<juce::OutputStream> TakeFile::create()
{
    remove();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::string candidate;
        {
            const std::lock_guard<std::mutex> hold (pathLock);
            candidate = path;
        }

        // A new file or none: never through a link, never one already there.
        const auto descriptor = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (descriptor >= 0)
        {
            struct stat info {};

            if (::fstat (descriptor, &info) == 0)
            {
                made = candidate;
                madeDevice = info.st_dev;
                madeInode = info.st_ino;
            }

            return std::make_unique<DescriptorStream> (descriptor);
        }

        if (errno != EEXIST)
            return nullptr;

        const std::lock_guard<std::mutex> hold (pathLock);

        if (path == candidate)
            path = nextPath();
    }

    return nullptr;
}

void TakeFile::remove()
{
    if (made.empty())
        return;

    // The name may since have been given to something else: it is removed only while it names
    // the file made.
    struct stat info {};

    if (::lstat (made.c_str(), &info) == 0 && S_ISREG (info.st_mode) && info.st_dev == madeDevice && info.st_ino == madeInode)
        ::unlink (made.c_str());

    made.clear();
}
