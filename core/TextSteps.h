#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// File names on Linux are bytes, and a juce::String made from one holds them as they are,
// whether or not they are UTF-8. Stepping through such text with JUCE's decoder reads a
// stray continuation byte as the end of the text. These steps keep every byte: each is the
// character whose encoding is exactly the bytes there, or else one byte that encodes none.
namespace textSteps
{
    struct Step
    {
        size_t length;               // bytes taken, at least 1
        bool isCharacter;
        juce::juce_wchar character;  // when isCharacter
    };

    // The step at bytes, which must not be at the terminator.
    Step at (const char* bytes) noexcept;

    // Appends the UTF-8 encoding of c, as JUCE writes it.
    void append (std::string& text, juce::juce_wchar c);
}
