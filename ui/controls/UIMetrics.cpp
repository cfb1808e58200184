/*
 * Derives an editor's drawing units from its opening height and finds, for any component, the
 * metrics of the nearest enclosing source. Line widths and margins are floored at one pixel.
 */
#include "ui/controls/UIMetrics.h"

#include "ui/controls/UIFonts.h"

#include <algorithm>

UIMetrics UIMetrics::forInitialHeight (float h, bool hasPageSelector, bool hasKeyboard) noexcept
{
    const float u = h / 360.0f;

    UIMetrics m;
    m.designHeight = h;
    m.currentHeight = h;
    m.lineUnit = 1.5f * u;
    m.fontUnit = 20.0f * u;
    m.marginUnit = 2.2f * u;
    m.headerHeight = 35.0f * u;
    m.pageSelectorHeight = hasPageSelector ? 25.0f * u : 0.0f;
    m.keyboardHeight = hasKeyboard ? 50.0f * u : 0.0f;
    m.controlAreaFraction = (h - m.headerHeight - m.pageSelectorHeight - m.keyboardHeight) / h;
    return m;
}

// The floor of one pixel is taken in double precision, as the drawing code expects.
float UIMetrics::getLineThickness() const noexcept
{
    return (float) std::max (1.0, (double) scale (lineUnit));
}

float UIMetrics::getMargin() const noexcept
{
    return (float) std::max (1.0, (double) scale (marginUnit));
}

juce::Font UIMetrics::getUIFont() const
{
    return UIFonts::light (scale (fontUnit));
}

const UIMetrics& UIMetrics::neutral() noexcept
{
    static const UIMetrics metrics;
    return metrics;
}

const UIMetrics& uiMetricsOf (const juce::Component* component) noexcept
{
    // The component itself is checked before its parents, so the nearest source wins.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (auto* source = dynamic_cast<const UIMetricsSource*> (c))
            return source->getUIMetrics();

    return UIMetrics::neutral();
}
