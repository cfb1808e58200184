#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's typeface, Oswald, embedded in three weights. Each typeface is parsed once
// per process; callers get copies of one shared font and set their own height.
namespace UIFonts
{
    enum class Weight { light, regular, bold };

    // A copy of the shared font of that weight at the given height.
    juce::Font make (Weight weight, float height);

    inline juce::Font light (float height)   { return make (Weight::light, height); }
    inline juce::Font regular (float height) { return make (Weight::regular, height); }
    inline juce::Font bold (float height)    { return make (Weight::bold, height); }
}
