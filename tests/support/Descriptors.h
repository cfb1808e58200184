#pragma once

#include <juce_core/juce_core.h>

#include <climits>
#include <string>
#include <unistd.h>

// A shell command that lists the descriptors its shell was given, one number a line. None of
// the shell's own shows: the loop runs only built-ins, and the folder the glob read is closed
// (its entry gone) by the time the loop looks.
inline constexpr const char* descriptorListing = "cd /proc/$$/fd && for f in *; do if [ -e \"$f\" ]; then echo \"$f\"; fi; done";

// The descriptors of such a listing past standard input, output and error.
inline juce::StringArray pastTheStandardStreams (const juce::String& listing)
{
    juce::StringArray extra;

    for (const auto& line : juce::StringArray::fromLines (listing))
        if (line.isNotEmpty() && line.getIntValue() > 2)
            extra.add (line);

    return extra;
}

// What a descriptor of this process names.
inline std::string pathOf (int descriptor)
{
    char path[PATH_MAX] {};
    const auto length = ::readlink (("/proc/self/fd/" + std::to_string (descriptor)).c_str(), path, sizeof (path) - 1);
    return length > 0 ? std::string (path, (size_t) length) : std::string();
}
