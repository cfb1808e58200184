#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// UTF-8 as a conforming decoder reads it: no overlong forms (C0, C1, E0 80..9F, F0 80..8F),
// no surrogates (ED A0..BF) and nothing past U+10FFFF (F4 90.., F5..FF). JUCE's own check
// lets those through, and its decoder then reads "C0 AF" as "/" and "C0 80" as a NUL.
namespace Utf8
{
    // The code point of the well-formed sequence at the start of bytes and its length, or a
    // length of 0 (nothing is available, or the bytes there are no UTF-8).
    int read (const unsigned char* bytes, size_t available, juce::juce_wchar& c) noexcept;

    // Whether the bytes are UTF-8 from end to end.
    bool isValid (const char* bytes, size_t size) noexcept;
}
