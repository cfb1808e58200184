/*
 * Draws one compressor band (threshold zones, optional ratio lines, a level bar with its marker,
 * and an outline) and turns vertical mouse drags into threshold edits. Painting and hit-testing
 * share one mapping: ThresholdDrag::normalise turns a decibel level into a 0..1 share of the
 * height counted from the bottom, and zoneAt maps a pixel height back through
 * ThresholdDrag::levelAt. mouseMove keeps the hover flags that choose which threshold line is
 * drawn thick. mouseDown picks the parameters a drag moves, and mouseDrag and mouseUp hand the
 * rest of the gesture to the same ThresholdDrag.
 */
#include "ui/views/MultibandCompressorBandView.h"

#include "ui/controls/UIMetrics.h"

#include <cmath>

MultibandCompressorBandView::MultibandCompressorBandView (Switches s) : switches (s)
{
}

// The threshold line sits at y = (1 - n) * h. The upper zone fills from the top down to it and the
// lower zone from it to the bottom. For example, n = 0.75 and h = 200 give y = 50: the upper zone
// covers 0..50 and the lower zone covers 50..200, which is n * h = 150 pixels tall.
void MultibandCompressorBandView::drawZone (juce::Graphics& g, bool upper) const
{
    auto* threshold = upper ? upperThresholdParameter : lowerThresholdParameter;

    // A band without this threshold draws neither its zone, its line nor its ratio lines.
    if (threshold == nullptr)
        return;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto line = getLineThickness (*this);
    const auto n = ThresholdDrag::normalise (getPlainValue (*threshold));
    const auto y = (1.0f - n) * h;
    const bool faint = on (switches.faintZones);

    g.setColour ((upper ? upperZoneColour : lowerZoneColour).withAlpha (faint ? faintFillAlpha : fillAlpha));

    if (upper)
        g.fillRect (0.0f, 0.0f, w, y);
    else
        g.fillRect (0.0f, y, w, n * h);

    // While dimmed, the line is never thickened for hover and is drawn at half alpha.
    const bool hovered = (upper ? hoverUpper : hoverLower) && ! dimmed;
    g.setColour (juce::Colours::white.withAlpha (dimmed ? (juce::uint8) 0x80 : (juce::uint8) 0xff));
    g.drawLine (0.0f, y, w, y, hovered ? 2.0f * line : line);

    auto* ratioParameter = upper ? upperRatioParameter : lowerRatioParameter;

    if (! on (switches.showRatioLines) || ratioParameter == nullptr)
        return;

    // A ratio of 0 (or one that is not a number) has no lines.
    const auto ratio = getPlainValue (*ratioParameter);

    if (! (ratio > 0.0f) || ! std::isfinite (ratio))
        return;

    // Line k sits at the fraction k / ratio of the way from the threshold to the zone's far edge.
    // With ratio 4 and an upper threshold at y = 100, the lines fall at 75, 50, 25 and 0; lines
    // with k above the ratio land beyond the edge. Each line's alpha is divided by k, so further
    // lines fade.
    for (int k = 1; k <= (int) ratioLineCount; ++k)
    {
        const auto step = (float) k / ratio;
        const auto lineY = upper ? y - y * step : y + (h - y) * step;
        g.setColour (juce::Colour (0xffeee2df).withAlpha ((faint ? 0.4f : 0.8f) / (float) k));
        g.drawLine (0.0f, lineY, w, lineY, getHalfLineThickness (*this) * 0.5f);
    }
}

// The zones are drawn first, the level bar and marker over them, and the outline last on top.
void MultibandCompressorBandView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto line = getLineThickness (*this);

    if (on (switches.showThresholds))
    {
        if (on (switches.showUpperZone))
            drawZone (g, true);

        if (on (switches.showLowerZone))
            drawZone (g, false);
    }

    if (! dimmed)
    {
        const bool muted = on (switches.bandMuted);
        const auto bar = 8.0f * line;
        const auto x = (w - bar) / 2.0f;
        // A meter value that is not finite falls back to -decibelSpan, so the bar and marker get a
        // defined height rather than one computed from NaN.
        const auto level = ThresholdDrag::normalise (finiteOr (barLevel, -ThresholdDrag::decibelSpan));
        const auto marker = ThresholdDrag::normalise (finiteOr (markerLevel, -ThresholdDrag::decibelSpan));

        g.setColour (muted ? mutedBarColour : barColour);
        // The bar grows up from the bottom edge. The marker is a strip two line widths tall whose
        // top is at the marker level.
        g.fillRect (x, (1.0f - level) * h, bar, level * h);
        g.setColour (juce::Colour (0xffffa600).withAlpha (muted ? (juce::uint8) 0x80 : (juce::uint8) 0xff));
        g.fillRect (x, (1.0f - marker) * h, bar, 2.0f * line);
    }

    juce::Path outline;
    outline.addRectangle (0.0f, 0.0f, w, h);
    g.setColour (juce::Colours::white);
    g.strokePath (outline, juce::PathStrokeType (getHalfLineThickness (*this)));
}

// A view of zero height reads every press as level 0. The upper test runs first, so when the two
// thresholds lie within 6 dB of each other the overlap goes to the upper one. With the upper
// threshold at -20 dB and the lower at -40 dB, a level of -22 gives upper, -38 gives lower, and
// -30 gives between.
MultibandCompressorBandView::Zone MultibandCompressorBandView::zoneAt (float y) const
{
    const auto h = (float) getHeight();
    const auto level = h > 0.0f ? ThresholdDrag::levelAt (1.0f - y / h) : 0.0f;

    if (upperThresholdParameter != nullptr && level >= getPlainValue (*upperThresholdParameter) - 3.0f)
        return Zone::upper;

    if (lowerThresholdParameter != nullptr && level <= getPlainValue (*lowerThresholdParameter) + 3.0f)
        return Zone::lower;

    return Zone::between;
}

void MultibandCompressorBandView::mouseMove (const juce::MouseEvent& e)
{
    const auto zone = zoneAt (e.position.y);
    // The between zone lights both lines at once.
    const bool upper = zone != Zone::lower;
    const bool lower = zone != Zone::upper;

    // The view repaints only when a hover flag changes, not on every move.
    if (upper != hoverUpper || lower != hoverLower)
    {
        hoverUpper = upper;
        hoverLower = lower;
        repaint();
    }
}

void MultibandCompressorBandView::mouseExit (const juce::MouseEvent&)
{
    if (hoverUpper || hoverLower)
        repaint();

    hoverUpper = hoverLower = false;
}

void MultibandCompressorBandView::mouseDown (const juce::MouseEvent& e)
{
    // The pointers are copied on every press, so a drag uses whatever parameters the band holds at
    // that moment.
    drag.upper = upperThresholdParameter;
    drag.lower = lowerThresholdParameter;
    const auto h = (float) getHeight();

    // A press between the thresholds hands both to the drag so they move together.
    switch (zoneAt (e.position.y))
    {
        case Zone::upper:   drag.press (e, h, state, { upperThresholdParameter }); break;
        case Zone::lower:   drag.press (e, h, state, { lowerThresholdParameter }); break;
        case Zone::between: drag.press (e, h, state, { upperThresholdParameter, lowerThresholdParameter }); break;
    }
}

void MultibandCompressorBandView::mouseDrag (const juce::MouseEvent& e)
{
    drag.drag (e, (float) getHeight());
}

void MultibandCompressorBandView::mouseUp (const juce::MouseEvent&)
{
    drag.release (state);
}
