/*
 * Reads a user's file into memory under a size cap, then checks it as text. readInputFile opens
 * without blocking and reads until the end or one byte past the limit, reporting failures with the
 * path's describe. readTextFile runs it first, then picks UTF-16 or UTF-8 by byte-order mark and
 * refuses any NUL before decoding.
 */
#include "tools/InputFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    juce::Result cannotRead (const HostPath& path, int error)
    {
        return juce::Result::fail ("cannot read " + path.describe() + ": " + juce::String (std::strerror (error)));
    }

    juce::Result nulByteAt (const HostPath& path, int line)
    {
        return juce::Result::fail (path.describe() + ": line " + juce::String (line) + ": a NUL byte, which no text holds");
    }
}

juce::Result readInputFile (const HostPath& path, juce::int64 maxBytes, const juce::String& whyEnough,
                            juce::MemoryBlock& data)
{
    // Opened without waiting for a pipe's writer; reads then wait for the data as usual.
    const auto descriptor = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (descriptor < 0)
        return cannotRead (path, errno);

    // The descriptor closes on every return below, failures included.
    const juce::ScopeGuard closeIt { [descriptor] { ::close (descriptor); } };

    // Blocking is turned back on, so a read from an empty pipe waits for its writer instead of
    // failing with EAGAIN.
    if (const auto flags = ::fcntl (descriptor, F_GETFL); flags < 0 || ::fcntl (descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0)
        return cannotRead (path, errno);

    // A regular file's size sets the first allocation; anything else (a pipe, a device, a
    // file under /proc that says it is empty) grows as it comes.
    struct stat info {};
    // One byte past the limit is the most ever read; having that byte shows the file is too large
    // without reading the rest.
    const auto limit = (size_t) maxBytes + 1;
    size_t capacity = juce::jmin (limit, (size_t) 64 * 1024), used = 0;

    // A 10-byte file gets capacity 11, so the read that returns 0 at its end needs no growth.
    if (::fstat (descriptor, &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0)
        capacity = (size_t) juce::jmin ((juce::int64) limit, (juce::int64) info.st_size + 1);

    data.setSize (capacity);

    while (used < limit)
    {
        if (used == capacity)
        {
            // Doubling is capped at the limit, so growth stops there and the loop ends.
            capacity = juce::jmin (limit, capacity * 2);
            data.setSize (capacity);
        }

        const auto n = ::read (descriptor, static_cast<char*> (data.getData()) + used, capacity - used);

        // A read cut off by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return cannotRead (path, errno);

        if (n == 0)
            break;

        used += (size_t) n;
    }

    if (used > (size_t) maxBytes)
    {
        data.reset();
        constexpr juce::int64 megabyte = 1024 * 1024;
        // A limit of whole mebibytes reads as "32 MB"; any other limit takes JUCE's description.
        const auto size = maxBytes % megabyte == 0 ? juce::String (maxBytes / megabyte) + " MB"
                                                   : juce::File::descriptionOfSizeInBytes (maxBytes);
        return juce::Result::fail (path.describe() + " is larger than " + size + ", " + whyEnough);
    }

    data.setSize (used);
    return juce::Result::ok();
}

juce::Result readTextFile (const HostPath& path, juce::int64 maxBytes, const juce::String& whyEnough,
                           juce::String& text)
{
    juce::MemoryBlock data;

    if (const auto result = readInputFile (path, maxBytes, whyEnough, data); result.failed())
        return result;

    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    const auto size = data.getSize();

    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        const bool bigEndian = bytes[0] == 0xfe;
        int line = 1;

        for (size_t i = 2; i + 1 < size; i += 2)
        {
            const auto unit = bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);

            if (unit == 0)
                return nulByteAt (path, line);

            line += unit == '\n' ? 1 : 0;
        }

        // The whole block, mark included, is handed to JUCE to decode.
        text = juce::String::createStringFromData (data.getData(), (int) size);
        return juce::Result::ok();
    }

    // A UTF-8 byte-order mark is skipped, and a NUL's line is one more than the count of newlines
    // before it.
    const size_t start = size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf ? 3 : 0;

    if (const auto* nul = static_cast<const unsigned char*> (std::memchr (bytes + start, 0, size - start)))
        return nulByteAt (path, 1 + (int) std::count (bytes + start, nul, '\n'));

    text = textFromBytes (reinterpret_cast<const char*> (bytes + start), size - start);
    return juce::Result::ok();
}
