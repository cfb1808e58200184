#pragma once

// Numbers and letters read, written and compared the same whatever locale the host process
// has set. The C library's number conversions follow LC_NUMERIC (under de_DE strtod reads
// "-9.5" as -9) and its case mapping follows LC_CTYPE (under tr_TR "i" upper-cases to "İ");
// JUCE's case-insensitive comparisons and case conversions use that mapping.

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

namespace localeFree
{
    // The one reader of numbers in text. A number is written as people write one: an
    // optional sign, digits with an optional point and fraction (a digit on one side at
    // least), an optional exponent ("-2.5", "+.5", "1e3"; "2e" is 2). None of the C
    // library's other forms ("0x1p3", "inf", "nan"), no locale's decimal comma, and none
    // beyond a double's range ("1e400"), which would be read as another value.

    // The number at the start of text: the characters it takes, 0 when the text doesn't
    // start with a number (value is then left alone).
    size_t readNumberPrefix (std::string_view text, double& value);

    // The whole text as a number (ASCII blanks around it allowed); none when anything else
    // is there.
    std::optional<double> readNumber (std::string_view text);

    // As printf's "%.<significantDigits>g" and "%.<decimals>f" write them in the C locale.
    std::string formatNumber (double value, int significantDigits);
    std::string formatFixed (double value, int decimals);

    // The shortest text that reads back as the same value.
    std::string formatExactly (double value);

    // Unicode's simple case mapping, as hosts with a UTF-8 locale other than a Turkic one
    // produce it ("é" and "É", "i" and "I"); ASCII letters only on a system that lacks the
    // C.UTF-8 locale.
    juce::juce_wchar toUpperCase (juce::juce_wchar c);
    juce::juce_wchar toLowerCase (juce::juce_wchar c);
    bool isLetter (juce::juce_wchar c);

    juce::String toUpperCase (const juce::String& text);
    juce::String toLowerCase (const juce::String& text);

    // Letter for letter, each compared by its upper case.
    bool equalsIgnoringCase (const juce::String& a, const juce::String& b);

    // Space, tab and the other C-locale blanks; no character beyond ASCII.
    bool isAsciiSpace (char c);
    bool isAsciiLetter (char c);
}
