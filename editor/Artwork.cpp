/*
 * Turns the editor's SVG artwork, held as bytes among the binary resources, into parsed XML and
 * then into drawables. Each step returns null on bad input, and createDrawable passes a null on,
 * so a caller can check just the final result.
 */
#include "editor/Artwork.h"

#include "TindrelUIResources.h"

std::unique_ptr<juce::XmlElement> Artwork::parseSvg (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;

    auto xml = juce::parseXML (juce::String::fromUTF8 (data, size));

    // Well-formed XML with some other root tag is refused as well.
    if (xml == nullptr || ! xml->hasTagName ("svg"))
        return nullptr;

    return xml;
}

std::unique_ptr<juce::XmlElement> Artwork::createProductSvg()
{
    return parseSvg (TindrelUIResources::TindrelArtwork_svg, TindrelUIResources::TindrelArtwork_svgSize);
}

std::unique_ptr<juce::XmlElement> Artwork::createMakerLogoSvg()
{
    return parseSvg (TindrelUIResources::VornixLogo_svg, TindrelUIResources::VornixLogo_svgSize);
}

std::unique_ptr<juce::Drawable> Artwork::createDrawable (const juce::XmlElement* svg)
{
    return svg != nullptr ? juce::Drawable::createFromSVG (*svg) : nullptr;
}
