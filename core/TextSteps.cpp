/*
 * Splits bytes into steps by letting JUCE decode one character and keeping it only when its
 * re-encoding equals the bytes read; otherwise the step is a single byte, so no byte is lost.
 */
#include "core/TextSteps.h"

#include <cstring>

namespace textSteps
{
    Step at (const char* bytes) noexcept
    {
        auto next = juce::CharPointer_UTF8 (bytes);
        const auto c = next.getAndAdvance();
        const auto length = (size_t) (next.getAddress() - bytes);

        std::string encoded;
        append (encoded, c);

        if (c != 0 && encoded.size() == length && std::memcmp (encoded.data(), bytes, length) == 0)
            return { length, true, c };

        return { 1, false, 0 };
    }

    void append (std::string& text, juce::juce_wchar c)
    {
        char encoded[8] {};
        auto end = juce::CharPointer_UTF8 (encoded);
        end.write (c);
        text.append (encoded, (size_t) (end.getAddress() - encoded));
    }
}
