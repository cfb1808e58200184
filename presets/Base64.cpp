/*
 * Converts between bytes and padded base64 text through a bit accumulator. The encoder emits one
 * character per six bits, and the decoder one byte per eight, using a 256-entry table built at
 * compile time.
 */
#include "presets/Base64.h"

#include <array>
#include <cstdint>

namespace
{
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr uint8_t invalid = 0xff;

    constexpr std::array<uint8_t, 256> makeDecodeTable()
    {
        std::array<uint8_t, 256> table {};

        for (auto& entry : table)
            entry = invalid;

        for (uint8_t i = 0; i < 64; ++i)
            table[(uint8_t) alphabet[i]] = i;

        return table;
    }

    constexpr auto decodeTable = makeDecodeTable();
}

std::string base64Encode (const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    std::string text;
    // Four characters per started group of three bytes, so 4 bytes need 8.
    text.reserve ((size + 2) / 3 * 4);

    uint32_t bits = 0;
    int numBits = 0;

    for (size_t i = 0; i < size; ++i)
    {
        bits = (bits << 8) | bytes[i];
        numBits += 8;

        while (numBits >= 6)
        {
            numBits -= 6;
            // The mask keeps only the six wanted bits; older bits shifting out of the accumulator
            // don't matter.
            text += alphabet[(bits >> numBits) & 0x3f];
        }
    }

    if (numBits > 0)
        text += alphabet[(bits << (6 - numBits)) & 0x3f];

    while (text.size() % 4 != 0)
        text += '=';

    return text;
}

std::string base64Decode (std::string_view text)
{
    std::string bytes;
    bytes.reserve (text.size() / 4 * 3 + 2);

    uint32_t bits = 0;
    int numBits = 0;

    for (const auto c : text)
    {
        const auto value = decodeTable[(uint8_t) c];

        // Stops at '=' or any other character outside the alphabet, whitespace included.
        if (value == invalid)
            break;

        bits = (bits << 6) | value;
        numBits += 6;

        // Fewer than 8 bits left at the end are dropped, which is how padding bits disappear.
        if (numBits >= 8)
        {
            numBits -= 8;
            bytes += (char) ((bits >> numBits) & 0xff);
        }
    }

    return bytes;
}
