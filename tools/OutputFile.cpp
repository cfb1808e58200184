#include "tools/OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::String describeError (int error)
    {
        return juce::String (std::strerror (error));
    }

    // The file a path names once its links are followed; empty when a link leads nowhere.
    juce::String resolve (const juce::String& path)
    {
        char resolved[PATH_MAX];
        return ::realpath (path.toRawUTF8(), resolved) != nullptr ? juce::String::fromUTF8 (resolved) : juce::String();
    }
}

//==============================================================================
// Writes straight to the descriptor (callers write in large pieces); positions are for
// the WAV writer, which goes back to finish the header.
class OutputFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (OutputFile& o) : owner (o) {}

    bool write (const void* data, size_t numBytes) override
    {
        if (owner.writeError != 0)
            return false;

        auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            const auto written = ::write (owner.descriptor, bytes, numBytes);

            if (written < 0)
            {
                if (errno == EINTR)
                    continue;

                owner.writeError = errno;
                return false;
            }

            bytes += written;
            numBytes -= (size_t) written;
        }

        return true;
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
    OutputFile& owner;
};

//==============================================================================
OutputFile::OutputFile (const juce::File& t) : target (t)
{
}

OutputFile::~OutputFile()
{
    if (! committed)
        discard();
}

juce::Result OutputFile::checkTarget (const juce::File& target)
{
    const auto path = target.getFullPathName();
    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        const auto error = errno;
        struct stat link {};

        if (error == ENOENT && ::lstat (path.toRawUTF8(), &link) == 0)
            return juce::Result::fail (path + " is a link to a file that does not exist");

        if (error == ENOENT)
            return juce::Result::ok();

        return juce::Result::fail ("cannot write " + path + ": " + describeError (error));
    }

    if (S_ISDIR (info.st_mode))
        return juce::Result::fail ("cannot write " + path + ": it is a directory");

    if (! (S_ISREG (info.st_mode) || S_ISCHR (info.st_mode)))
        return juce::Result::fail ("cannot write " + path + ": it is not a regular file");

    return juce::Result::ok();
}

juce::Result OutputFile::open()
{
    if (const auto check = checkTarget (target); check.failed())
        return check;

    const auto path = target.getFullPathName();
    resolvedPath = path;
    struct stat existing {};
    const bool exists = ::stat (path.toRawUTF8(), &existing) == 0;

    if (exists)
        resolvedPath = resolve (path);

    if (exists && S_ISCHR (existing.st_mode))
    {
        isDevice = true;
        descriptor = ::open (resolvedPath.toRawUTF8(), O_WRONLY | O_CLOEXEC);
        return descriptor >= 0 ? juce::Result::ok() : failure ("cannot write " + path, errno);
    }

    // Beside the target, so that the final move stays within one file system.
    const auto resolved = juce::File (resolvedPath);

    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporaryPath = resolved.getSiblingFile ("." + resolved.getFileName() + "."
                                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()) + ".tmp")
                            .getFullPathName();
        descriptor = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (descriptor < 0 && errno != EEXIST)
            break;
    }

    if (descriptor < 0)
    {
        const auto error = errno;
        temporaryPath.clear();
        return failure ("cannot write " + path + " (no temporary file beside it)", error);
    }

    // The replacement keeps the permissions of the file it replaces.
    if (exists)
        ::fchmod (descriptor, existing.st_mode & 07777);

    replacing = exists;

    return juce::Result::ok();
}

std::unique_ptr<juce::OutputStream> OutputFile::createStream()
{
    jassert (descriptor >= 0);
    return std::make_unique<Stream> (*this);
}

juce::Result OutputFile::write (const juce::MemoryBlock& data)
{
    Stream stream (*this);
    stream.write (data.getData(), data.getSize());
    return writeError == 0 ? juce::Result::ok() : failure ("cannot write " + target.getFullPathName(), writeError);
}

juce::Result OutputFile::commit()
{
    const auto path = target.getFullPathName();

    if (descriptor < 0)
        return juce::Result::fail ("cannot write " + path);

    if (writeError != 0)
        return failure ("cannot write " + path, writeError);

    if (! isDevice && ::fsync (descriptor) != 0)
        return failure ("cannot write " + path, errno);

    const auto closed = ::close (descriptor);
    const auto closeError = errno;
    descriptor = -1;

    if (closed != 0)
        return failure ("cannot write " + path, closeError);

    if (! isDevice && ::rename (temporaryPath.toRawUTF8(), resolvedPath.toRawUTF8()) != 0)
        return failure ("cannot replace " + path, errno);

    committed = true;
    return juce::Result::ok();
}

juce::Result OutputFile::failure (const juce::String& what, int error) const
{
    return juce::Result::fail (what + ": " + describeError (error)
                               + (replacing ? " (the file there is left as it was)" : ""));
}

void OutputFile::discard()
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;

    if (temporaryPath.isNotEmpty())
        ::unlink (temporaryPath.toRawUTF8());
}
