/*
 * Splits and joins path strings byte by byte, makes numbers for file names, and writes a buffer
 * through a descriptor until every byte is taken or an error stops it.
 */
#include "core/PosixFiles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/random.h>
#include <unistd.h>

std::pair<std::string, std::string> posixFiles::split (const std::string& path)
{
    const auto slash = path.find_last_of ('/');

    if (slash == std::string::npos)
        return { ".", path };

    // A slash at index 0 keeps the root as the folder: "/a" gives "/" and "a", while "x/y" gives
    // "x" and "y".
    return { path.substr (0, slash == 0 ? 1 : slash), path.substr (slash + 1) };
}

std::string posixFiles::join (const std::string& folder, const std::string& name)
{
    return folder + (! folder.empty() && folder.back() == '/' ? "" : "/") + name;
}

juce::uint64 posixFiles::uniqueNumber() noexcept
{
    juce::uint64 number = 0;

    if (::getrandom (&number, sizeof number, GRND_NONBLOCK) == (ssize_t) sizeof number)
        return number;

    // Reached when getrandom fails or fills fewer than all eight bytes.
    static std::atomic<juce::uint32> calls { 0 };
    const auto time = (juce::uint64) std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter keeps two calls within one clock tick in the same process apart.
    return ((juce::uint64) ::getpid() << 32) ^ (time << 20) ^ calls.fetch_add (1);
}

int posixFiles::writeAll (int descriptor, const void* data, size_t size) noexcept
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (descriptor, bytes, size);

        if (written < 0 && errno == EINTR)
            continue;

        // A write that takes no bytes and sets no error returns EIO, so the loop cannot spin
        // forever.
        if (written <= 0)
            return written < 0 ? errno : EIO;

        bytes += written;
        size -= (size_t) written;
    }

    return 0;
}
