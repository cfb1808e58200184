/*
 * Paints the container as usual, then outlines the content area with a white line at alpha 0x33,
 * or at the fainter 0x1a when dimmed.
 */
#include "ui/views/ModuleViewPlaceholder.h"

#include "ui/controls/UIMetrics.h"

ModuleViewPlaceholder::ModuleViewPlaceholder (int code, ParameterBase* p, std::vector<ParameterBase*> linked, std::string n)
    : UIContainer (p, std::move (n)), typeCode (code), linkedParameters (std::move (linked))
{
}

void ModuleViewPlaceholder::paint (juce::Graphics& g)
{
    UIContainer::paint (g);

    g.setColour (juce::Colours::white.withAlpha (dimmed ? (juce::uint8) 0x1a : (juce::uint8) 0x33));
    g.drawRect (getContentArea().toFloat(), uiMetricsOf (*this).getHalfLineThickness());
}
