/*
 * Draws compressor transfer curves and lets a drag edit their parameters. A shared TransferWindow
 * base draws the dashed unity diagonal, the frame, and a level fill clipped to the area under the
 * curve. CompressorWindow draws from five display values pulled from feedback entries and drags
 * two parameters along the diagonals. DoubleCompressorWindow draws a curve with upper and lower
 * thresholds from parameters, a display entry and its own fields, and passes mouse handling to its
 * drag member. Each container binds its window to the processor state in attachToState and, on the
 * owner's refresh, repaints the window only when the taken values changed.
 */
#include "ui/views/CompressorViews.h"

#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueEditorRequest.h"

#include <cmath>

namespace
{
    // A position 0..1 along a parameter's range as the plain value it snaps to.
    float plainAtPosition (const juce::RangedAudioParameter& p, float position)
    {
        // Clamped first so drags beyond the range stop at its ends; snapping keeps stepped
        // parameters on legal values.
        return p.getNormalisableRange().snapToLegalValue (p.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, position)));
    }

    juce::Path rectanglePath (float w, float h)
    {
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, w, h);
        return p;
    }
}

void TransferWindow::drawGuide (juce::Graphics& g, juce::Colour colour) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto line = getLineThickness (*this);
    const juce::PathStrokeType half (getHalfLineThickness (*this));

    juce::Path diagonal, dashes;
    diagonal.startNewSubPath (0.0f, h);
    diagonal.lineTo (w, 0.0f);
    // Dashes and gaps are each five line thicknesses long.
    const float dash[] = { 5.0f * line, 5.0f * line };
    half.createDashedStroke (dashes, diagonal, dash, 2);

    g.setColour (colour);
    g.strokePath (dashes, half);
}

void TransferWindow::drawOutline (juce::Graphics& g, juce::Colour colour) const
{
    g.setColour (colour);
    g.strokePath (rectanglePath ((float) getWidth(), (float) getHeight()), juce::PathStrokeType (getHalfLineThickness (*this)));
}

void TransferWindow::fillLevel (juce::Graphics& g, const juce::Path& underCurve, float reach, juce::Colour outline) const
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // The clip is restored when this scope ends, so later drawing is not limited to the curve's
    // area.
    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (underCurve);

    // Reach is the fraction of the width filled from the left; below 0.01 nothing is filled.
    if (reach > 0.01f)
    {
        g.setColour (accentColour.withAlpha ((juce::uint8) 0x33));
        g.fillRect (0.0f, 0.0f, w * reach, h);
    }

    // The frame is drawn inside the clip, so only its part under the curve shows.
    drawOutline (g, outline);
}

//==============================================================================
bool CompressorWindow::takeDisplayValues()
{
    bool any = false;
    float* fields[] = { &threshold, &slope, &knee, &level, &outputOffset };

    // The call comes before ||, so takeChange runs for every entry even after one has reported a
    // change.
    for (size_t i = 0; i < entryCount; ++i)
        any = feedback[i].takeChange (*fields[i]) || any;

    return any;
}

juce::Path CompressorWindow::transferPath (float w, float h) const
{
    // Coordinates are fractions of the window: t is the threshold's position, k the knee's
    // half-width, and b the output offset as a height.
    const auto t = fractionOf (threshold);
    const auto k = knee / decibelSpan;
    const auto s = slope;
    const auto b = h * outputOffset / decibelSpan;

    juce::Path path;
    path.startNewSubPath (0.0f, h - b);
    path.lineTo ((t - k) * w, (1.0f - (t - k)) * h - b);
    // The knee is a quadratic from t - k to t + k with its control point on the diagonal at the
    // threshold.
    path.quadraticTo (t * w, (1.0f - t) * h - b, (t + k) * w, ((1.0f - t) - k * s) * h - b);
    // Above the knee, output rises by (1 - s) per unit of input: s 0 stays on the diagonal and s 1
    // is flat. With t 0.5, s 0.5 and h 100 the right end is at y 25.
    path.lineTo (w, (1.0f - t) * (1.0f - s) * h - b);
    return path;
}

void CompressorWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    drawGuide (g, juce::Colours::white);

    auto path = transferPath (w, h);
    g.setColour (accentColour);
    g.strokePath (path, juce::PathStrokeType (getLineThickness (*this)));

    // Closing down to the bottom corners turns the curve into the area that fillLevel clips to.
    path.lineTo (w, h);
    path.lineTo (0.0f, h);
    path.closeSubPath();
    drawOutline (g, juce::Colours::white);

    // Worked: level 100 gives S 0 and a full fill; level 60 gives (1 - 0.5) * 1.5 = 0.75, filling
    // a quarter; levels at or below about 46.7 give S 1 and no fill.
    const auto S = juce::jlimit (0.0f, 1.0f, (1.0f - (level - 20.0f) / 80.0f) * 1.5f);
    fillLevel (g, path, 1.0f - S, juce::Colours::white);
}

void CompressorWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    beginMouseEdit (state);
    dragging = true;
    dragStart = e.getPosition();
    // Start values are normalised; absent parameters default to 0 and 1.
    risingStart = risingAxisParameter != nullptr ? risingAxisParameter->getValue() : 0.0f;
    fallingStart = fallingAxisParameter != nullptr ? fallingAxisParameter->getValue() : 1.0f;
}

void CompressorWindow::mouseDrag (const juce::MouseEvent& e)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Moves are scaled by the diagonal, so the same fraction of a drag gives the same change at
    // any window size.
    const auto diagonal = std::sqrt (w * w + h * h);

    if (e.mods.isRightButtonDown() || ! dragging || diagonal <= 0.0f)
        return;

    // Offsets are measured from the press point, so each drag event sets values from the start
    // values rather than adding to the previous event.
    const auto dx = (float) (e.getPosition().x - dragStart.x);
    const auto dy = (float) (e.getPosition().y - dragStart.y);

    if (risingAxisParameter != nullptr)
        writeIfPresent (risingAxisParameter, plainAtPosition (*risingAxisParameter, risingStart + 0.7071f * (dx - dy) / diagonal));

    if (fallingAxisParameter != nullptr)
        writeIfPresent (fallingAxisParameter, plainAtPosition (*fallingAxisParameter, fallingStart + 0.7071f * (dx + dy) / (diagonal / 2.0f)));
}

void CompressorWindow::mouseUp (const juce::MouseEvent&)
{
    // Only a press that began an edit ends one.
    if (dragging)
        endMouseEdit (state);

    dragging = false;
}

//==============================================================================
CompressorViewContainer::CompressorViewContainer (ParameterUI* p, std::string n, Parameter* rising, Parameter* falling)
    : UIContainer (p, std::move (n)), risingAxisSource (rising), fallingAxisSource (falling)
{
    addAndMakeVisible (window);
    wantsRefresh = true;
}

void CompressorViewContainer::resized()
{
    UIContainer::resized();
    window.setBounds (getContentArea());
}

void CompressorViewContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    window.state = &s;

    // Only the entries the parameter has: a shorter display array leaves the rest out.
    const auto source = DisplayValueSource::of (s, parameter);

    for (int i = 0; i < CompressorWindow::entryCount; ++i)
        window.feedback[(size_t) i] = DisplayEntry::of (source, i);

    // A null source, or an id the state lacks, gives a null parameter, which the drag skips.
    auto find = [&s] (const Parameter* p) { return p != nullptr ? s.getParameter (juce::String (p->id)) : nullptr; };
    window.risingAxisParameter = find (risingAxisSource);
    window.fallingAxisParameter = find (fallingAxisSource);
}

void CompressorViewContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    window.accentColour = colour;
}

void CompressorViewContainer::refresh()
{
    // The container repaints every tick; the window repaints only when a display value changed.
    repaint();

    if (window.takeDisplayValues())
        window.repaint();
}

//==============================================================================
bool DoubleCompressorWindow::takeValues()
{
    changed = false;

    // Non-finite values are ignored so the last good value stays drawn.
    auto take = [this] (float& last, float value)
    {
        if (std::isfinite (value) && value != last)
        {
            last = value;
            changed = true;
        }
    };

    // Without a parameter the last value is passed back, which counts as no change.
    take (lastUpperThreshold, plainOr (upperThresholdParameter, lastUpperThreshold));
    take (lastUpperSlope, upperSlope);
    take (lastLowerThreshold, plainOr (lowerThresholdParameter, lastLowerThreshold));
    take (lastLowerSlope, lowerSlope);
    // An unset level entry likewise keeps the last level.
    take (lastLevel, levelFeedback.isSet() ? levelFeedback.get() : lastLevel);
    take (lastKnee, knee);

    if (lowerEnabled != lastLowerEnabled)
    {
        lastLowerEnabled = lowerEnabled;
        changed = true;
    }

    return changed;
}

juce::Path DoubleCompressorWindow::transferPath (float w, float h) const
{
    const auto u = fractionOf (lastUpperThreshold);
    const auto e = lastKnee / decibelSpan;
    const auto ru = lastUpperSlope;
    const auto l = lastLowerEnabled ? fractionOf (lastLowerThreshold) : 0.0f;
    const auto rl = lastLowerEnabled ? lastLowerSlope : 1.0f;
    // mx, my is the point on the diagonal midway between the two thresholds. The min and max calls
    // stop each knee from passing it when the thresholds are closer together than a knee.
    const auto mx = (u + l) * w / 2.0f;
    const auto my = (1.0f - (u + l) / 2.0f) * h;

    juce::Path path;
    // Below the lower threshold the curve leaves the diagonal by the lower slope; with the lower
    // section off, l 0 and rl 1 start this segment at the bottom-left corner.
    path.startNewSubPath (0.0f, h - l * (1.0f - rl) * h);
    path.lineTo ((l - e) * w, (1.0f - l + e * rl) * h);
    path.quadraticTo (l * w, (1.0f - l) * h, std::min ((l + e) * w, mx), std::max ((1.0f - l - e) * h, my));
    path.lineTo (std::max ((u - e) * w, mx), std::min ((1.0f - u + e) * h, my));
    path.quadraticTo (u * w, (1.0f - u) * h, (u + e) * w, (1.0f - u - e * ru) * h);
    path.lineTo (w, (1.0f - u) * (1.0f - ru) * h);
    return path;
}

void DoubleCompressorWindow::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    const auto white = juce::Colours::white.withAlpha (dimmed ? dimmedAlpha : (juce::uint8) 0xff);
    drawGuide (g, white);

    // A disabled lower section is drawn with slope 1. Because the stored slope is reset, the next
    // takeValues reports a change whenever the incoming slope differs.
    if (! lastLowerEnabled)
        lastLowerSlope = 1.0f;

    auto path = transferPath (w, h);
    g.setColour (dimmed ? accentColour.withAlpha ((juce::uint8) 0x80) : accentColour);
    g.strokePath (path, juce::PathStrokeType (getLineThickness (*this)));
    path.lineTo (w, h);
    path.lineTo (0.0f, h);
    path.closeSubPath();

    drawOutline (g, white);
    // A null showLevel pointer means the level is always shown.
    const bool levelShown = showLevel == nullptr || *showLevel;
    fillLevel (g, path, levelShown ? juce::jlimit (0.0f, 1.0f, fractionOf (lastLevel)) : 0.0f, white);
}

void DoubleCompressorWindow::mouseDown (const juce::MouseEvent& e)
{
    drag.upper = upperThresholdParameter;
    drag.lower = lowerThresholdParameter;
    // Press, drag and release all go to the drag member with the same state and window height.
    drag.press (e, (float) getHeight(), state, { upperThresholdParameter, lowerThresholdParameter });
}

void DoubleCompressorWindow::mouseDrag (const juce::MouseEvent& e)
{
    drag.drag (e, (float) getHeight());
}

void DoubleCompressorWindow::mouseUp (const juce::MouseEvent&)
{
    drag.release (state);
}

//==============================================================================
DoubleCompressorViewContainer::DoubleCompressorViewContainer (ParameterUI* p, std::string n, Parameter* upper, Parameter* lower)
    : UIContainer (p, std::move (n)), upperThresholdSource (upper), lowerThresholdSource (lower)
{
    // The window reads the container's flag through a pointer, so later changes to showLevel take
    // effect at the next paint.
    window.showLevel = &showLevel;
    addAndMakeVisible (window);
    wantsRefresh = true;
}

void DoubleCompressorViewContainer::mouseDown (const juce::MouseEvent& e)
{
    requestValueEditorRows (*this, e, { upperThresholdSource, lowerThresholdSource });
}

void DoubleCompressorViewContainer::resized()
{
    UIContainer::resized();
    window.setBounds (getContentArea());
}

void DoubleCompressorViewContainer::attachToState (juce::AudioProcessorValueTreeState& s)
{
    state = &s;
    window.state = &s;

    auto find = [&s] (const Parameter* p) { return p != nullptr ? s.getParameter (juce::String (p->id)) : nullptr; };
    window.upperThresholdParameter = find (upperThresholdSource);
    window.lowerThresholdParameter = find (lowerThresholdSource);
    // The level comes from the first entry of the container parameter's display values.
    window.levelFeedback = DisplayEntry::of (DisplayValueSource::of (s, parameter), 0);
}

void DoubleCompressorViewContainer::setAccentColour (juce::Colour colour)
{
    UIContainer::setAccentColour (colour);
    window.accentColour = colour;
}

void DoubleCompressorViewContainer::setDimmed (bool shouldBeDimmed)
{
    UIContainer::setDimmed (shouldBeDimmed);
    window.dimmed = shouldBeDimmed;
}

void DoubleCompressorViewContainer::refresh()
{
    // The window repaints only when takeValues saw a change.
    if (window.takeValues())
        window.repaint();
}
