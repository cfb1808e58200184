#pragma once

#include <juce_core/juce_core.h>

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
