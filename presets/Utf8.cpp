/*
 * Checks UTF-8 strictly. read takes the length from the lead byte, checks each continuation byte,
 * then rejects overlong forms, surrogates and out-of-range values. isValid skips ASCII and hands
 * every other byte to read.
 */
#include "presets/Utf8.h"

int Utf8::read (const unsigned char* bytes, size_t available, juce::juce_wchar& c) noexcept
{
    if (available == 0)
        return 0;

    const auto lead = bytes[0];
    // Lead bytes C0, C1, F5..FF and stray continuation bytes 80..BF give length 0. Starting at C2
    // already rules out two-byte overlong forms.
    const int length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                     : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;

    if (length == 0 || (size_t) length > available)
        return 0;

    // Keeps the lead byte's payload bits: 0x1f for two bytes, 0x0f for three, 0x07 for four.
    auto code = (juce::uint32) (length == 1 ? lead : lead & (0xff >> (length + 1)));

    for (int i = 1; i < length; ++i)
    {
        if ((bytes[i] & 0xc0) != 0x80)
            return 0;

        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (juce::uint32) (bytes[i] & 0x3f);
    }

    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10ffff)) || (code >= 0xd800 && code <= 0xdfff))
        return 0;

    c = (juce::juce_wchar) code;
    return length;
}

bool Utf8::isValid (const char* bytes, size_t size) noexcept
{
    const auto* data = reinterpret_cast<const unsigned char*> (bytes);

    for (size_t i = 0; i < size;)
    {
        // ASCII runs, the common case, a byte at a time without decoding.
        if (data[i] < 0x80)
        {
            ++i;
            continue;
        }

        juce::juce_wchar c = 0;
        const auto length = read (data + i, size - i, c);

        if (length == 0)
            return false;

        i += (size_t) length;
    }

    return true;
}
