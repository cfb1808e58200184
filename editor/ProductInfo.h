#pragma once

#include <juce_core/juce_core.h>

// What the editor says about the product: its name, version and the maker's web page.
namespace ProductInfo
{
    // "VORNIX Tindrel 2".
    juce::String getName();

    // The project's version ("2.0.0").
    juce::String getVersion();

    // The maker's web page, opened by the header's maker logo and the about box's link.
    juce::String getMakerWebPage();

    // The link text shown for that page.
    juce::String getMakerWebPageText();
}
