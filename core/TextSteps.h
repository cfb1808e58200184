#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

// File names on Linux are bytes, and a juce::String made from one holds them as they are,
// whether or not they are UTF-8. These steps keep every byte: each is the character whose
// encoding is exactly the bytes there, or else one byte that encodes none.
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

    // Whether a character is Unicode text: no surrogate, nothing past U+10FFFF. JUCE decodes
    // bytes that are no UTF-8 into such characters (a step that is a character may be one).
    constexpr bool isScalarValue (juce::juce_wchar c) noexcept
    {
        return (c < 0xd800 || c > 0xdfff) && (juce::uint32) c <= 0x10ffff;
    }

    // Whether text holds a character that is no scalar value: in a file name, a byte that is
    // no UTF-8.
    inline bool holdsNoScalarValue (const juce::String& text) noexcept
    {
        for (const auto c : text)
            if (! isScalarValue (c))
                return true;

        return false;
    }
}
