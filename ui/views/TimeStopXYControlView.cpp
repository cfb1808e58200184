/*
 * Drives the time-stop pad on top of the base XY pad. A left press sets the stop parameter to 1,
 * and a left release sets it back to 0 and returns the pad to its corner, while refresh keeps the
 * time label current and repaints when flagged or running. paint draws layers in order: the base
 * pad, an optional pulsing overlay, a centred square that grows while the stop is on, the curve
 * picture, and last the spiral band clipped to a pie wedge of sweep. The spiral path is built once
 * from two Catmull-Rom edges in a 100-unit box and cached until resized clears it.
 */
#include "ui/views/TimeStopXYControlView.h"

#include "ui/controls/UIMetrics.h"
#include "ui/views/ViewSupport.h"

#include <array>
#include <cmath>

namespace
{
    // The radius of an edge of the spiral band at a fraction 0..1 of its turn, smooth
    // through the radii at each quarter (Catmull-Rom).
    float radiusAt (const std::array<float, 5>& radii, float turn)
    {
        // The turn is mapped to quarters 0..4, and q is capped at 3, so turn 1 gives q=3 and t=1
        // and lands exactly on radii[4] instead of indexing past it.
        const auto scaled = juce::jlimit (0.0f, 4.0f, turn * 4.0f);
        const auto q = std::min (3, (int) scaled);
        const auto t = scaled - (float) q;
        // Neighbours past either end clamp to the end radius; at q=0, for example, p0 repeats
        // radii[0].
        auto r = [&] (int i) { return radii[(size_t) juce::jlimit (0, 4, i)]; };
        const auto p0 = r (q - 1), p1 = r (q), p2 = r (q + 1), p3 = r (q + 2);

        // At t=0 this yields p1 and at t=1 it yields p2, so the edge passes through every quarter
        // radius.
        return 0.5f * ((2.0f * p1) + (-p0 + p2) * t + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * t * t
                       + (-p0 + 3.0f * p1 - 3.0f * p2 + p3) * t * t * t);
    }

    // One edge of the band from 12 o'clock once around (clockwise or not), as 24 cubics.
    void addSpiralEdge (juce::Path& path, const std::array<float, 5>& radii, bool clockwise, bool startPath)
    {
        const juce::Point<float> centre { 49.8f, 50.2f };
        constexpr int segments = 24;
        const auto direction = clockwise ? 1.0f : -1.0f;
        const auto twoPi = juce::MathConstants<float>::twoPi;

        auto pointAt = [&] (float turn)
        {
            const auto angle = direction * turn * twoPi;
            const auto r = radiusAt (radii, turn);
            // Angle 0 gives the unit vector (0,-1), so turn 0 is straight up; with y growing
            // downward, direction 1 winds clockwise on screen.
            return centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * r;
        };

        auto slopeAt = [&] (float turn)
        {
            constexpr float e = 1.0e-3f;
            // This is a central difference of width 2e, clamped at the ends to stay within 0..1.
            // Dividing by the clamped width keeps the slope in units per turn.
            return (pointAt (std::min (1.0f, turn + e)) - pointAt (std::max (0.0f, turn - e)))
                 / (std::min (1.0f, turn + e) - std::max (0.0f, turn - e));
        };

        // The second edge continues the first edge's subpath with a line, so both edges form one
        // closed outline.
        if (startPath)
            path.startNewSubPath (pointAt (0.0f));
        else
            path.lineTo (pointAt (0.0f));

        for (int i = 0; i < segments; ++i)
        {
            const auto a = (float) i / (float) segments;
            const auto b = (float) (i + 1) / (float) segments;
            const auto third = (b - a) / 3.0f;
            // The control points sit a third of the segment's span along the tangent, so each
            // cubic matches the point and the slope at both of its ends.
            path.cubicTo (pointAt (a) + slopeAt (a) * third, pointAt (b) - slopeAt (b) * third, pointAt (b));
        }
    }
}

TimeStopXYControlView::TimeStopXYControlView()
{
    showHandle = false;

    for (auto* label : { &timeLabel, &infoLabel })
    {
        // The labels ignore clicks, so presses over them still reach the pad.
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        addAndMakeVisible (*label);
    }
}

float TimeStopXYControlView::getStopValue() const
{
    // A missing parameter and a non-finite value both read as 0, which timeText and paint treat as
    // the stop being off.
    return finiteOr (plainOr (thirdParameter, 0.0f), 0.0f);
}

juce::String TimeStopXYControlView::timeText() const
{
    if (getStopValue() == 0.0f)
        return {};

    // y is clamped and mapped linearly to 50..2000 ms; for example, yPosition 0.5 gives
    // 0.5*1950+50 = 1025, shown as "1025ms".
    return juce::String ((int) (juce::jlimit (0.0f, 1.0f, yPosition) * 1950.0f + 50.0f)) + "ms";
}

void TimeStopXYControlView::refresh()
{
    timeLabel.setText (timeText(), juce::dontSendNotification);

    // While running, every call repaints, so the pulse keeps advancing; pulseCounter counts only
    // the repaints asked for here.
    if (needsRepaint || running)
    {
        repaint();
        pulseCounter = (pulseCounter + 1) % pulseWrap;
    }

    needsRepaint = false;
}

void TimeStopXYControlView::mouseDown (const juce::MouseEvent& e)
{
    // A right-button press is ignored entirely: no base handling and no stop write.
    if (e.mods.isRightButtonDown())
        return;

    XYControlView::mouseDown (e);
    writeIfPresent (thirdParameter, 1.0f);
    timeLabel.setText (timeText(), juce::dontSendNotification);
    repaint();
}

void TimeStopXYControlView::mouseUp (const juce::MouseEvent& e)
{
    // A right-button release skips the stop reset but still closes any drag edit below.
    if (! e.mods.isRightButtonDown())
    {
        writeIfPresent (thirdParameter, 0.0f);

        // The pad goes back to its corner; the parameters keep their values.
        xPosition = yPosition = 0.0f;
        timeLabel.setText (timeText(), juce::dontSendNotification);
        repaint();
    }

    // Records the pending writes, including the stop write above, so they land in this edit's undo
    // step.
    if (dragging)
        endMouseEdit (state);

    dragging = false;
}

void TimeStopXYControlView::resized()
{
    // Clearing the icon makes drawSpiralIcon rebuild it at the new scale.
    spiralIcon.clear();

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // For a 200x100 view, labelHeight is 10, curveBoxWidth is 32 and curveMargin is 3.
    labelHeight = 0.1f * h;
    curveBoxWidth = 0.16f * w;
    curveMargin = 0.015f * w;

    // The time label sits directly above the info label; both are twice the curve box wide and
    // kept curveMargin off the bottom.
    timeLabel.setBounds (0, (int) (h - 2.0f * labelHeight - curveMargin), (int) (2.0f * curveBoxWidth), (int) labelHeight);
    infoLabel.setBounds (0, (int) (h - labelHeight - curveMargin), (int) (2.0f * curveBoxWidth), (int) labelHeight);

    const auto font = getUIFont (*this);

    for (auto [label, factor] : { std::pair { &timeLabel, 0.7f }, std::pair { &infoLabel, 0.8f } })
    {
        // The clamp keeps the font height at least 0.1 on a zero-size view; a label's font is
        // replaced only when its height changes.
        const auto height = juce::jlimit (0.1f, 10000.0f, labelHeight * factor);

        if (label->getFont().getHeight() != height)
            label->setFont (font.withHeight (height));
    }
}

void TimeStopXYControlView::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    XYControlView::paint (g);

    if (running)
    {
        // As the cosine swings from -1 to 1, the overlay alpha runs between 0.2 and 0.6.
        g.setColour (juce::Colours::white.withAlpha ((std::cos ((float) pulseCounter * 0.4f) + 1.0f) * 0.2f + 0.2f));
        g.fillAll();
    }

    const auto stop = getStopValue();
    // The square is larger while the stop is on; at h=100 its side is about 29.4 instead of 27.8.
    const auto d = stop != 0.0f ? h / 3.4f : h / 3.6f;
    g.setColour (juce::Colours::white.withAlpha (dimmed ? dimmedAlpha : (juce::uint8) 0xff));
    g.fillRoundedRectangle ((w - d) / 2.0f, (h - d) / 2.0f, d, d, 0.1f * d);

    drawTimeCurve (g, stop);

    // Restores the graphics state when paint returns, so the sweep clip affects only the spiral
    // icon.
    juce::Graphics::ScopedSaveState clip (g);
    drawSweep (g);
    drawSpiralIcon (g);
}

void TimeStopXYControlView::drawTimeCurve (juce::Graphics& g, float stop)
{
    // The curve shows only when the stop is exactly 1, not merely non-zero.
    if (stop != 1.0f)
        return;

    const auto h = (float) getHeight();
    const auto m = curveMargin;
    const auto bw = curveBoxWidth;
    const auto L = labelHeight;

    juce::Path curve;
    // The box outline is traced first and ends at its bottom-left corner, then the line climbs to
    // the curve's start at the top-left.
    curve.startNewSubPath (m, h - m);
    curve.lineTo (m + bw, h - m);
    curve.lineTo (m + bw, h - L - m);
    curve.lineTo (m, h - L - m);
    curve.lineTo (m, h - m);

    // x is mapped to e in -4..4. At x=0.5, e=0 and k=1 (a straight line). At x=1, e=4 and k=1/2.2,
    // about 0.45. At x=0, e=-4 and k=5.
    const auto e = (juce::jlimit (0.0f, 1.0f, xPosition) * 2.0f - 1.0f) * 4.0f;
    const auto k = e > 0.0f ? 1.0f / (0.3f * e + 1.0f) : 1.0f - e;

    for (int i = 0; i <= 40; ++i)
    {
        const auto t = (float) i / 40.0f;
        // At t=0 the point is at the box's top and at t=1 at its bottom, so the curve falls from
        // the top-left to the bottom-right.
        curve.lineTo (t * bw + m, h - L + L * std::pow (t, k) - m);
    }

    g.setColour (juce::Colours::white);
    g.strokePath (curve, juce::PathStrokeType (1.5f * getLineThickness (*this), juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));
}

void TimeStopXYControlView::drawSweep (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    juce::Path wedge;

    // The whole ellipse for a full turn (or more) either way.
    if (std::abs (sweep) >= 1.0f || ! std::isfinite (sweep))
        wedge.addEllipse (0.0f, 0.0f, (float) w, (float) h);
    else
        wedge.addPieSegment (0.0f, 0.0f, (float) w, (float) h, 0.0f, sweep * juce::MathConstants<float>::twoPi, 0.0f);

    // This clip lasts until paint's saved state is restored.
    g.reduceClipRegion (wedge);
}

juce::Path TimeStopXYControlView::spiralDesign()
{
    // The inner edge runs anticlockwise from near the centre's top around and out; the
    // outer edge comes back clockwise further out, so the band widens as it winds.
    const std::array<float, 5> inner { 29.9f, 32.9f, 34.1f, 37.1f, 38.1f };
    const std::array<float, 5> outer { 38.1f, 41.3f, 42.3f, 45.6f, 46.3f };

    juce::Path p;
    // The inner edge ends at the top with radius 38.1, the same point where the outer edge starts,
    // so the joining line has zero length. closeSubPath then runs from the outer end (46.3) back
    // to the inner start (29.9).
    addSpiralEdge (p, inner, false, true);
    addSpiralEdge (p, outer, true, false);
    p.closeSubPath();
    return p;
}

void TimeStopXYControlView::drawSpiralIcon (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (spiralIcon.isEmpty())
    {
        spiralIcon = spiralDesign();
        // The design is scaled by h/100 and centred across; for example, a 300x100 view gets scale
        // 1 and a shift of 100.
        spiralIcon.applyTransform (juce::AffineTransform::scale (h / 100.0f).translated ((w - h) / 2.0f, 0.0f));
    }

    // When dimmed, the accent keeps its hue but takes dimmedAlpha.
    g.setColour (dimmed ? accentColour.withAlpha (dimmedAlpha) : accentColour);
    g.fillPath (spiralIcon);
}
