#include "core/LocaleFreeText.h"

#include "core/TextSteps.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <wctype.h>

namespace
{
    // Locale objects of our own, made once, so the process's locale never reaches these
    // conversions: "C" for numbers (strtod_l keeps strtod's answers for overflow and
    // underflow, where from_chars leaves the value unset), and C.UTF-8 for letters (glibc's
    // maps all of Unicode, letter for letter as de_DE does).
    struct Locales
    {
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

    const Locales& locales()
    {
        static const Locales instance;
        return instance;
    }

    std::string toText (double value, std::chars_format format, int precision)
    {
        // Room for the 309 digits of the largest double, written out in full.
        char text[512];
        const auto result = std::to_chars (text, text + sizeof (text), value, format, juce::jlimit (0, 100, precision));
        return result.ec == std::errc() ? std::string (text, result.ptr) : std::string();
    }

    // Bytes that encode no character stay as they are, so that a mapped file name still
    // names its file.
    template <typename Map>
    juce::String mapEachCharacter (const juce::String& text, Map map)
    {
        std::string mapped;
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
        const auto numbers = locales().numbers;

        if (numbers == nullptr)
            return 0;

        const std::string terminated (text);
        char* end = nullptr;
        const auto number = strtod_l (terminated.c_str(), &end, numbers);

        if (end == nullptr || end == terminated.c_str())
            return 0;

        value = number;
        return (size_t) (end - terminated.c_str());
    }

    std::optional<double> readNumber (std::string_view text)
    {
        double value = 0.0;
        auto taken = readNumberPrefix (text, value);

        if (taken == 0)
            return std::nullopt;

        while (taken < text.size() && isAsciiSpace (text[taken]))
            ++taken;

        return taken == text.size() ? std::optional<double> (value) : std::nullopt;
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

            if (x.isCharacter ? x.character != y.character && toUpperCase (x.character) != toUpperCase (y.character)
                              : *p != *q)
                return false;

            p += x.length;
            q += y.length;
        }

        return *p == *q;
    }

    bool isAsciiSpace (char c)
    {
        return c == ' ' || (c >= '\t' && c <= '\r');
    }

    bool isAsciiLetter (char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }
}
