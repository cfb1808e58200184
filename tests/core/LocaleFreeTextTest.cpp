// Numbers and letters come out the same under the locales hosts set as under C.

#include "core/LocaleFreeText.h"
#include "support/Locales.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    const char* const hostLocales[] = { "C", utf8Locale, germanLocale, turkishLocale };

    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }
}

TEST (LocaleFreeText, NumbersAreReadAndWrittenTheSameUnderEveryLocale)
{
    REQUIRE_LOCALES (germanLocale, turkishLocale);

    for (const auto* name : hostLocales)
    {
        SCOPED_TRACE (name);
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());

        // Whole texts, as a saved state holds them.
        EXPECT_EQ (localeFree::readNumber ("-9.559"), -9.559);
        EXPECT_EQ (localeFree::readNumber (" 1.5e3\n"), 1500.0);
        EXPECT_EQ (localeFree::readNumber ("-9,559"), std::nullopt);
        EXPECT_EQ (localeFree::readNumber ("1.5 dB"), std::nullopt);
        EXPECT_EQ (localeFree::readNumber (""), std::nullopt);

        // The number at the start of a text: decimal as people write it, and nothing the
        // C library reads besides, nor a number no double holds.
        const struct { const char* text; size_t taken; double value; } prefixes[] = {
            { "2.25s", 4, 2.25 },     { "+.5dB", 3, 0.5 },    { "-7.", 3, -7.0 },      { "1e3ms", 3, 1000.0 },
            { "2e", 1, 2.0 },         { "2e+", 1, 2.0 },      { "1E-2", 4, 0.01 },     { "1e-999", 6, 0.0 },
            { "0x1p10", 1, 0.0 },     { "1,5", 1, 1.0 },      { "1e308", 5, 1e308 },
            { "1e400", 0, 0.0 },      { "-1e999", 0, 0.0 },   { "nan", 0, 0.0 },       { "-inf", 0, 0.0 },
            { "infinity", 0, 0.0 },   { ".", 0, 0.0 },        { "-", 0, 0.0 },         { "e3", 0, 0.0 },
            { " 1", 0, 0.0 },         { "dB", 0, 0.0 },       { "", 0, 0.0 },
        };

        for (const auto& c : prefixes)
        {
            double value = 123.0;
            EXPECT_EQ (localeFree::readNumberPrefix (c.text, value), c.taken) << c.text;
            EXPECT_EQ (value, c.taken > 0 ? c.value : 123.0) << c.text;
        }

        EXPECT_EQ (localeFree::readNumber ("0x1p10"), std::nullopt);
        EXPECT_EQ (localeFree::readNumber ("1e400"), std::nullopt);

        EXPECT_EQ (localeFree::formatNumber (-9.5, 9), "-9.5");
        EXPECT_EQ (localeFree::formatNumber (1234567.0, 6), "1.23457e+06");
        EXPECT_EQ (localeFree::formatFixed (1.5, 1), "1.5");
        EXPECT_EQ (localeFree::formatFixed (3499.6, 0), "3500");
        EXPECT_EQ (localeFree::formatExactly ((double) 0.837f), "0.8370000123977661");
        EXPECT_EQ (localeFree::readNumber (localeFree::formatExactly (0.1)), 0.1);
    }
}

// The mapping of a host with an ordinary UTF-8 locale: "é" and "É", "i" and "I".
TEST (LocaleFreeText, LettersMapTheSameUnderEveryLocale)
{
    REQUIRE_LOCALES (germanLocale, turkishLocale);

    struct Case
    {
        const char* text;
        const char* upper;
        const char* lower;
    };

    const Case cases[] = {
        { "Relative", "RELATIVE", "relative" },
        { "Café Fièvre", "CAFÉ FIÈVRE", "café fièvre" },
        { "İstanbul ı", "İSTANBUL I", "istanbul ı" },
        { "1/16 -6dB", "1/16 -6DB", "1/16 -6db" },
        // File names are bytes: those that encode no character stay as they are, wherever
        // they stand (a sequence cut short by the end of the text was stepped past it).
        { "Preset 5\x80" "a", "PRESET 5\x80" "A", "preset 5\x80" "a" },
        { "Pack \xf0", "PACK \xf0", "pack \xf0" },
        { "x\xf8\x88\x80\x80\x80y", "X\xf8\x88\x80\x80\x80Y", "x\xf8\x88\x80\x80\x80y" },
        { "\xed\xa0\x80q", "\xed\xa0\x80Q", "\xed\xa0\x80q" },
    };

    struct Comparison
    {
        const char* a;
        const char* b;
        bool equal;
    };

    const Comparison comparisons[] = {
        { "RELATIVE", "Relative", true },
        { "vibratoamount", "VibratoAmount", true },
        { "CAFÉ", "café", true },
        { "mix", "max", false },
        { "mix", "mi", false },
        { "", "", true },
        { "a\x80x", "A\x80X", true },
        { "a\x80x", "A\x80y", false },
        { "a\x80", "a", false },
        { "a\xf0", "A\xf0", true },
    };

    for (const auto* name : hostLocales)
    {
        SCOPED_TRACE (name);
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());

        for (const auto& c : cases)
        {
            EXPECT_EQ (localeFree::toUpperCase (utf8 (c.text)), utf8 (c.upper)) << c.text;
            EXPECT_EQ (localeFree::toLowerCase (utf8 (c.text)), utf8 (c.lower)) << c.text;
        }

        for (const auto& c : comparisons)
            EXPECT_EQ (localeFree::equalsIgnoringCase (utf8 (c.a), utf8 (c.b)), c.equal) << c.a << " and " << c.b;

        EXPECT_TRUE (localeFree::isLetter (0xe9));
        EXPECT_FALSE (localeFree::isLetter ('%'));
        EXPECT_FALSE (localeFree::isLetter (0xb0));
    }
}
