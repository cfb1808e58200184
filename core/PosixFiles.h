#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <utility>

// Small pieces for the code that works on files by their paths' bytes and by descriptors
// (saves, pack installs, takes), where juce::File would decode a name first.
namespace posixFiles
{
    // A path's folder and its name ("." for a path without a folder).
    std::pair<std::string, std::string> split (const std::string& path);

    // A name in a folder.
    std::string join (const std::string& folder, const std::string& name);

    // A number for a file's name that differs between calls in every thread and every process:
    // random where the system gives it, else made of the process, the time and a count.
    juce::uint64 uniqueNumber() noexcept;

    // Writes all of the bytes: write() may take only part of what it is given (a file-size
    // limit, a disk that fills up), and the rest goes in the next call, which then says why it
    // can't. 0, or the error (EIO where write() took nothing and named none).
    int writeAll (int descriptor, const void* data, size_t size) noexcept;
}
