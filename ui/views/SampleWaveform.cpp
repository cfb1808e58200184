#include "ui/views/SampleWaveform.h"

#include "core/Vector.h"
#include "ui/controls/UIMetrics.h"

#include <algorithm>
#include <cmath>

SampleWaveform::SampleWaveform()
    : positions (defaultPointCount), upperPeaks (defaultPointCount), lowerPeaks (defaultPointCount)
{
    setInterceptsMouseClicks (false, false);
}

void SampleWaveform::resized()
{
    pathDirty = true;
    repaint();
}

void SampleWaveform::computePeaks()
{
    if (pointCount == 0)
        return;

    if (positions.size() != pointCount)
    {
        positions.assign (pointCount, 0.0f);
        upperPeaks.assign (pointCount, 0.0f);
        lowerPeaks.assign (pointCount, 0.0f);
    }

    // Nothing to show: the flat line, never the peaks of a sample that is gone.
    if (data == nullptr || length == 0)
    {
        std::fill (upperPeaks.begin(), upperPeaks.end(), 0.0f);
        std::fill (lowerPeaks.begin(), lowerPeaks.end(), 0.0f);
        interpolated = false;
        return;
    }

    const auto count = (int) pointCount;
    const auto frames = (float) length;
    const auto perPoint = (visibleEnd - visibleStart) * frames / (float) pointCount;

    if (! std::isfinite (perPoint) || ! std::isfinite (visibleStart))
        return;

    if (reversed)
        vec::slope (positions.data(), frames * (1.0f - visibleStart), -perPoint, count);
    else
        vec::slope (positions.data(), frames * visibleStart, perPoint, count);

    if (perPoint < 2.0f)
    {
        interpolated = true;
        vec::interpolatedRead (positions.data(), data, (size_t) length, upperPeaks.data(), count);
        return;
    }

    interpolated = false;

    // A window is the n samples from a point's position (before it, reversed). Positions
    // computed in single precision can land a frame outside the sample at either end, so
    // every window is clamped into it and keeps at least one frame.
    const auto n = (double) (int64_t) perPoint;
    const auto last = (double) length - 1.0;

    for (int i = 0; i < count; ++i)
    {
        const auto windowStart = std::floor ((double) positions[(size_t) i]) - (reversed ? n : 0.0);
        const auto first = (int64_t) std::clamp (windowStart, 0.0, last);
        const auto end = (int64_t) std::clamp (windowStart + n, (double) first + 1.0, (double) length);
        const auto size = (int) (end - first);

        upperPeaks[(size_t) i] = vec::findMaximum (data + first, size);
        lowerPeaks[(size_t) i] = vec::findMinimum (data + first, size);
    }
}

void SampleWaveform::rebuildOutline()
{
    outline.clear();

    const auto count = std::min<size_t> ((size_t) pointCount, upperPeaks.size());

    if (count == 0)
        return;

    const auto width = (float) getWidth();
    const auto mid = (float) getHeight() * 0.5f;
    const auto amplitude = mid * gain;
    const auto left = width * visibleStart;
    const auto step = (visibleEnd - visibleStart) * width / (float) pointCount;
    auto x = [&] (size_t i) { return left + (float) i * step; };

    // Peaks beyond the row are drawn a row's height beyond its edges at most: still clipped
    // by the row, while huge sample values can't overflow the integer bounds the renderer
    // gives the outline.
    const auto top = -2.0f * mid, bottom = 4.0f * mid;
    auto y = [&] (float peak)
    {
        const auto position = mid - amplitude * peak;
        return position >= top ? std::min (position, bottom) : top;
    };

    outline.startNewSubPath (x (0), y (upperPeaks[0]));

    for (size_t i = 1; i < count; ++i)
        outline.lineTo (x (i), y (upperPeaks[i]));

    if (! interpolated)
    {
        for (size_t i = count; i-- > 0;)
            outline.lineTo (x (i), y (lowerPeaks[i]));

        outline.closeSubPath();
    }
}

void SampleWaveform::paint (juce::Graphics& g)
{
    if (pathDirty)
    {
        pathDirty = false;
        rebuildOutline();
    }

    if (outline.isEmpty())
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto mid = height * 0.5f;
    const juce::PathStrokeType stroke (getLineThickness (*this), juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    g.setColour (juce::Colour (outsideColour));

    if (! interpolated)
        g.fillPath (outline);

    g.strokePath (outline, stroke);

    g.reduceClipRegion ((int) (width * selectionStart), 0, (int) (width * std::max (selectionEnd - selectionStart, 0.0f)),
                        (int) height);

    if (g.isClipEmpty())
        return;

    juce::ColourGradient gradient (juce::Colour (gradientEdgeColour), 0.0f, mid - 0.2f * height,
                                   juce::Colour (gradientEdgeColour), 0.0f, mid + 0.2f * height, false);
    gradient.addColour (0.5, juce::Colour (gradientCentreColour));
    g.setGradientFill (gradient);

    if (! interpolated)
        g.fillPath (outline);

    g.strokePath (outline, stroke);
}
