/*
 * Holds two private locales, made once on first use, so number reading and case mapping never see
 * the process's locale. readNumberPrefix first checks the text's shape by hand and only then lets
 * strtod_l read exactly those characters. Formatting goes through to_chars, which has no locale.
 * Case functions fall back to ASCII rules when the C.UTF-8 locale cannot be made. Text is walked
 * as textSteps reports it, and bytes that are not characters are copied or compared as raw bytes.
 */
#include "core/LocaleFreeText.h"

#include "core/TextSteps.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <wctype.h>

namespace
{
    // Locale objects of our own, made once, so the process's locale never reaches these
    // conversions: "C" for numbers (strtod_l rounds a value below a double's range to 0,
    // where from_chars leaves the value unset), and C.UTF-8 for letters (glibc's maps all
    // of Unicode, letter for letter as de_DE does).
    struct Locales
    {
        // newlocale returns nullptr when a locale cannot be made; every user checks for that.
        Locales()
            : numbers (newlocale (LC_ALL_MASK, "C", nullptr)),
              letters (newlocale (LC_CTYPE_MASK, "C.UTF-8", nullptr))
        {
        }

        ~Locales()
        {
            for (auto l : { numbers, letters })
                if (l != nullptr)
                    freelocale (l);
        }

        Locales (const Locales&) = delete;
        Locales& operator= (const Locales&) = delete;

        const locale_t numbers;
        const locale_t letters;
    };

    // A function-local static is built once, on the first call, even with many threads calling.
    const Locales& locales()
    {
        static const Locales instance;
        return instance;
    }

    std::string toText (double value, std::chars_format format, int precision)
    {
        // Room for the 309 digits of the largest double, written out in full.
        char text[512];
        // Precision is clamped to 0..100. Fixed notation of -1.7e308 with 100 decimals takes 1 +
        // 309 + 1 + 100 = 411 characters, inside the 512. Any error gives an empty string.
        const auto result = std::to_chars (text, text + sizeof (text), value, format, juce::jlimit (0, 100, precision));
        return result.ec == std::errc() ? std::string (text, result.ptr) : std::string();
    }

    // Bytes that encode no character stay as they are, so that a mapped file name still
    // names its file.
    template <typename Map>
    juce::String mapEachCharacter (const juce::String& text, Map map)
    {
        std::string mapped;
        // Only a starting size: a case mapping may change a character's UTF-8 length.
        mapped.reserve (text.getNumBytesAsUTF8());

        for (auto p = text.toRawUTF8(); *p != 0;)
        {
            const auto step = textSteps::at (p);

            if (step.isCharacter)
                textSteps::append (mapped, map (step.character));
            else
                mapped.push_back (*p);

            p += step.length;
        }

        // Copied byte for byte (JUCE's other ways to make a String from UTF-8 decode it).
        return juce::String (juce::CharPointer_UTF8 (mapped.c_str()));
    }
}

namespace localeFree
{
    size_t readNumberPrefix (std::string_view text, double& value)
    {
        const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
        const auto digitsFrom = [&] (size_t i)
        {
            while (i < text.size() && isDigit (text[i]))
                ++i;

            return i;
        };

        // For "+.5": the sign makes end 1, there are no whole digits, the point adds one fraction
        // digit, so digits is 1 and end is 3. A bare "-" or "." has no digits and returns 0.
        size_t end = ! text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
        const auto wholeEnd = digitsFrom (end);
        auto digits = wholeEnd - end;
        end = wholeEnd;

        if (end < text.size() && text[end] == '.')
        {
            const auto fractionEnd = digitsFrom (end + 1);
            digits += fractionEnd - end - 1;
            end = fractionEnd;
        }

        if (digits == 0)
            return 0;

        // An exponent counts only with its digits.
        if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
        {
            // For "2e" the exponent has no digits, so end stays 1 and only "2" is taken.
            auto exponent = end + 1;

            if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
                ++exponent;

            if (const auto exponentEnd = digitsFrom (exponent); exponentEnd > exponent)
                end = exponentEnd;
        }

        // strtod_l reads exactly the characters taken above, rounding correctly (to 0
        // below a double's range).
        const auto numbers = locales().numbers;

        // Without the C locale no number is read at all.
        if (numbers == nullptr)
            return 0;

        const std::string number (text.substr (0, end));
        char* numberEnd = nullptr;
        const auto read = strtod_l (number.c_str(), &numberEnd, numbers);

        // strtod_l must stop exactly where the scan stopped. "1e400" reads as infinity and is
        // refused, while "1e-400" reads as 0 and is kept.
        if (numberEnd != number.c_str() + end || ! std::isfinite (read))
            return 0;

        value = read;
        return end;
    }

    std::optional<double> readNumber (std::string_view text)
    {
        const auto isBlank = [&text] (size_t i) { return i < text.size() && isAsciiSpace (text[i]); };
        size_t start = 0;

        while (isBlank (start))
            ++start;

        double value = 0.0;
        const auto taken = readNumberPrefix (text.substr (start), value);

        if (taken == 0)
            return std::nullopt;

        auto end = start + taken;

        while (isBlank (end))
            ++end;

        // " 12 " skips one blank, takes two characters, skips the last blank and ends at 4, the
        // size; "12x" stops at 2 of 3 and gives none.
        return end == text.size() ? std::optional<double> (value) : std::nullopt;
    }

    std::string formatNumber (double value, int significantDigits)
    {
        return toText (value, std::chars_format::general, significantDigits);
    }

    std::string formatFixed (double value, int decimals)
    {
        return toText (value, std::chars_format::fixed, decimals);
    }

    std::string formatExactly (double value)
    {
        char text[32];
        // Without a format or precision, to_chars writes the shortest form that reads back as the
        // same value.
        const auto result = std::to_chars (text, text + sizeof (text), value);
        return result.ec == std::errc() ? std::string (text, result.ptr) : std::string();
    }

    juce::juce_wchar toUpperCase (juce::juce_wchar c)
    {
        if (const auto letters = locales().letters)
            return (juce::juce_wchar) towupper_l ((wint_t) c, letters);

        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
    }

    juce::juce_wchar toLowerCase (juce::juce_wchar c)
    {
        if (const auto letters = locales().letters)
            return (juce::juce_wchar) towlower_l ((wint_t) c, letters);

        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }

    bool isLetter (juce::juce_wchar c)
    {
        if (const auto letters = locales().letters)
            return iswalpha_l ((wint_t) c, letters) != 0;

        // The range is checked before the cast, so 0x141 is not cut to 0x41 and taken for 'A'.
        return c < 0x80 && isAsciiLetter ((char) c);
    }

    juce::String toUpperCase (const juce::String& text)
    {
        return mapEachCharacter (text, [] (juce::juce_wchar c) { return toUpperCase (c); });
    }

    juce::String toLowerCase (const juce::String& text)
    {
        return mapEachCharacter (text, [] (juce::juce_wchar c) { return toLowerCase (c); });
    }

    bool equalsIgnoringCase (const juce::String& a, const juce::String& b)
    {
        auto p = a.toRawUTF8();
        auto q = b.toRawUTF8();

        while (*p != 0 && *q != 0)
        {
            const auto x = textSteps::at (p);
            const auto y = textSteps::at (q);

            if (x.isCharacter != y.isCharacter)
                return false;

            // Equal characters match without a mapping. Raw bytes must be the same byte. A raw
            // byte never matches a character.
            if (x.isCharacter ? x.character != y.character && toUpperCase (x.character) != toUpperCase (y.character)
                              : *p != *q)
                return false;

            // Each side moves by its own step, so characters whose UTF-8 lengths differ can still
            // match.
            p += x.length;
            q += y.length;
        }

        // Equal only when both end together: "abc" against "ABCd" ends with p on its terminator
        // and q on 'd', so it gives false.
        return *p == *q;
    }

    bool isAsciiSpace (char c)
    {
        // '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isAsciiLetter (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
}
