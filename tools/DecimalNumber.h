#pragma once

#include "core/LocaleFreeText.h"

#include <cctype>
#include <string>

// The decimal number at the start of a text, as people write one, whatever the locale: a
// sign, digits with a point, an exponent ("-2.5", "+.5", "1e3"). None of C's other forms
// ("0x1p3", "inf", "nan"), which strtod and from_chars also read. Returns how many
// characters it took, 0 when the text does not start with such a number; value receives it
// (infinite when it is too large for a double).
inline size_t readDecimalNumber (const std::string& text, double& value)
{
    const auto digitsFrom = [&text] (size_t i)
    {
        while (i < text.size() && std::isdigit ((unsigned char) text[i]))
            ++i;

        return i;
    };

    size_t end = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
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

    if (end < text.size() && (text[end] == 'e' || text[end] == 'E'))
    {
        auto exponent = end + 1;

        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;

        if (const auto exponentEnd = digitsFrom (exponent); exponentEnd > exponent)
            end = exponentEnd;
    }

    localeFree::readNumberPrefix (std::string_view (text).substr (0, end), value);
    return end;
}
