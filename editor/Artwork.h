#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The editor's embedded vector artwork, parsed from memory (text parsing never reads a
// file named by the document).
namespace Artwork
{
    // The product artwork (header logo, about box).
    std::unique_ptr<juce::XmlElement> createProductSvg();

    // The maker logo (the header's web link).
    std::unique_ptr<juce::XmlElement> createMakerLogoSvg();

    // The SVG document parsed from text; null when it is no SVG.
    std::unique_ptr<juce::XmlElement> parseSvg (const char* data, int size);

    // A drawable of the document; null for a null document.
    std::unique_ptr<juce::Drawable> createDrawable (const juce::XmlElement* svg);
}
