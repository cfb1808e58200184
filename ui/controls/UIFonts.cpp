/*
 * Builds each embedded weight of the typeface once, on the first call, and returns copies of the
 * matching shared font at the requested height.
 */
#include "ui/controls/UIFonts.h"

#include "TindrelUIResources.h"

namespace
{
    juce::Font makeShared (const char* data, int size)
    {
        return juce::Font (juce::Typeface::createSystemTypefaceFor (data, (size_t) size));
    }
}

juce::Font UIFonts::make (Weight weight, float height)
{
    // Function statics: created once, safely, on first use from any thread.
    static const juce::Font lightFont = makeShared (TindrelUIResources::OswaldLight_ttf, TindrelUIResources::OswaldLight_ttfSize);
    static const juce::Font regularFont = makeShared (TindrelUIResources::OswaldRegular_ttf, TindrelUIResources::OswaldRegular_ttfSize);
    static const juce::Font boldFont = makeShared (TindrelUIResources::OswaldBold_ttf, TindrelUIResources::OswaldBold_ttfSize);

    // Light is the fallback for any weight other than bold or regular.
    const auto& shared = weight == Weight::bold ? boldFont : weight == Weight::regular ? regularFont : lightFont;
    return juce::Font (shared).withHeight (height);
}
