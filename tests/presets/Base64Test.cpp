/*
 * Checks base64Encode and base64Decode against fixed pairs, then how decoding treats text that
 * leaves the alphabet, then round trips of random bytes of many lengths.
 */
#include "presets/Base64.h"

#include <gtest/gtest.h>

#include <random>

TEST (Base64, EncodesWithTheStandardAlphabetAndPadding)
{
    // The inputs run through every leftover count after groups of three bytes: one leftover byte
    // gives two symbols and "==", two give three and "=", none gives no padding; "foob" is one
    // group "Zm9v" plus "Yg==".
    const struct { std::string bytes, text; } cases[] {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { std::string ("\xfb\xff\xbf", 3), "+/+/" },   // the two symbols of the standard alphabet
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (base64Encode (c.bytes.data(), c.bytes.size()), c.text) << c.bytes;
        // Each pair is also decoded, so the empty string must decode to the empty string.
        EXPECT_EQ (base64Decode (c.text), c.bytes) << c.text;
    }
}

TEST (Base64, DecodingStopsAtTheFirstCharacterOutsideTheAlphabet)
{
    // The bytes kept are those of the whole groups read before the first foreign character, so
    // "Zm9v\nYmFy" stops after four symbols and gives only "foo".
    const struct { const char* text; std::string bytes; } cases[] {
        { "Zm9vYg", "foob" },                   // unpadded reads as padded
        { "Zm9vYg==", "foob" },
        { "Zm9v\nYmFy", "foo" },                // a line break ends the text
        { "Zm9v YmFy", "foo" },
        { "Zm9v-_Fy", "foo" },                  // the URL alphabet is not this one
        { "=Zm9v", "" },
        { "Z", "" },                            // six bits make no byte
    };

    for (const auto& c : cases)
        EXPECT_EQ (base64Decode (c.text), c.bytes) << c.text;
}

TEST (Base64, RoundTripsAnyBytes)
{
    // A fixed seed makes every run draw the same bytes, so a failing size repeats.
    std::mt19937 random (7);

    // Sizes 0 to 199 cover each remainder modulo 3 many times, so every padding case meets random
    // bytes.
    for (size_t size = 0; size < 200; ++size)
    {
        std::string bytes (size, '\0');

        for (auto& b : bytes)
            b = (char) (random() & 0xff);

        const auto text = base64Encode (bytes.data(), bytes.size());
        // Padding always rounds the text up to whole groups of four symbols.
        EXPECT_EQ (text.size() % 4, 0u);
        // A line break in the output would end decoding early, as the second test shows.
        EXPECT_EQ (text.find_first_of ("\r\n"), std::string::npos);
        EXPECT_EQ (base64Decode (text), bytes) << size;
    }
}
