/*
 * Returns the product's fixed name, maker web address and link text, plus the version the build
 * defines; compiling fails if the build omits that version macro.
 */
#include "editor/ProductInfo.h"

#ifndef TINDREL_PRODUCT_VERSION
 #error "The build gives the project's version as TINDREL_PRODUCT_VERSION"
#endif

juce::String ProductInfo::getName()             { return "VORNIX Tindrel 2"; }
juce::String ProductInfo::getVersion()          { return TINDREL_PRODUCT_VERSION; }
juce::String ProductInfo::getMakerWebPage()     { return "https://www.vornix.example/"; }
juce::String ProductInfo::getMakerWebPageText() { return "www.vornix.example"; }
