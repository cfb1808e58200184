/*
 * Animates decorative sine curves. update takes the elapsed milliseconds and, unless a click has
 * paused the view, adds them to a running time kept within one period. resized caches the mid line
 * and the per-segment steps. paint then strokes each row and curve from back to front through
 * curvePath, which combines a fixed phase offset with the time offset. The container only lays out
 * the curves and repaints once for each time repaintPending is set.
 */
#include "ui/views/MultiOscilloscopeView.h"

#include "ui/controls/UIMetrics.h"

#include <algorithm>
#include <cmath>

MultiCurvesComponent::MultiCurvesComponent() : ShowingAnimation (60)
{
    for (auto colour : { 0xff00b8f8u, 0xff54bd61u, 0xffffa600u, 0xffff6759u })
        curveColours.push_back ({ juce::Colour (colour), juce::Colour (colour).darker (0.4f) });
}

void MultiCurvesComponent::mouseDown (const juce::MouseEvent&)
{
    paused = ! paused;
}

void MultiCurvesComponent::update()
{
    const auto elapsed = takeElapsedMilliseconds();

    if (! paused)
        advance ((float) elapsed);
}

float MultiCurvesComponent::getPeriodMs() const noexcept
{
    // The curves span two sine periods over `segments`, so they repeat every half of it.
    const auto segmentsPerMs = std::sqrt (speed) / 30.0f * 0.4f;
    // With speed 5 the curves move about 0.0298 segments per ms, so with 70 segments the picture
    // repeats every 35 / 0.0298 ≈ 1174 ms.
    return segmentsPerMs > 0.0f && std::isfinite (segmentsPerMs) ? segments / 2.0f / segmentsPerMs : 0.0f;
}

void MultiCurvesComponent::advance (float milliseconds)
{
    const auto period = getPeriodMs();
    elapsedMs += milliseconds;

    // Keeping the time below one period leaves the picture unchanged, since it repeats every
    // period.
    if (period > 0.0f && std::isfinite (period))
        elapsedMs = std::fmod (elapsedMs, period);
    else
        elapsedMs = 0.0f;
}

float MultiCurvesComponent::getTimeOffset() const noexcept
{
    const auto t = std::sqrt (speed) / 30.0f * elapsedMs * 0.4f;
    return std::isfinite (t) ? t : 0.0f;
}

void MultiCurvesComponent::resized()
{
    midY = (float) (getHeight() / 2);
    xStep = (float) getWidth() / segments;
    // 4π over all the segments puts two full sine periods across the width: 4π / 70 per segment.
    phaseStep = 4.0f * halfTurn / segments;
}

float MultiCurvesComponent::phaseOffset (int r, int c) const noexcept
{
    // With the defaults, row 1 is shifted by -0.6π and each curve by a further -0.1π.
    return 2.0f * halfTurn * (-rowSpread * (float) r * 0.5f - curveSpread * (float) c * 0.5f / (float) curveCount);
}

juce::Colour MultiCurvesComponent::getBackgroundColour() const
{
    // At brightnessLevel 1 the tint is brightened by 2.9; at 30 or more it is not brightened.
    // Either way it is nearly transparent.
    return juce::Colour (defaultAccentColour).darker (0.4f).brighter (std::max (0.0f, (30.0f - brightnessLevel) / 10.0f))
               .withAlpha ((juce::uint8) 0x0d);
}

juce::Path MultiCurvesComponent::curvePath (int r, int c) const
{
    // Row 1 (drawn first, behind) swings the full half height; row 0 swings 0.4 of it unless
    // sameAmplitude is set.
    const auto amplitude = r == 1 || sameAmplitude ? backAmplitude : frontAmplitude;
    const auto t = getTimeOffset();
    const auto offset = phaseOffset (r, c);

    juce::Path path;
    path.startNewSubPath (0.0f, midY);

    // The loop makes 71 points for 70 segments. The path starts and ends on the mid line.
    for (int k = 0; (float) k <= segments; ++k)
    {
        const auto phase = offset + ((float) k - t) * phaseStep;
        path.lineTo ((float) k * xStep, midY + std::sin (phase) * midY * amplitude);
    }

    path.lineTo ((float) getWidth(), midY);
    return path;
}

void MultiCurvesComponent::paint (juce::Graphics& g)
{
    const auto line = getLineThickness (*this);

    g.fillAll (getBackgroundColour());

    // Drawing in reverse leaves row 0 and curve 0 on top.
    for (int r = rowCount - 1; r >= 0; --r)
    {
        for (int c = curveCount - 1; c >= 0; --c)
        {
            // A curve or row without a colour is skipped.
            if ((size_t) c >= curveColours.size() || (size_t) r >= curveColours[(size_t) c].size())
                continue;

            g.setColour (curveColours[(size_t) c][(size_t) r]);
            g.strokePath (curvePath (r, c), juce::PathStrokeType ((1.0f + extraStrokeWidth) * line));
        }
    }

    g.setColour (juce::Colours::white);
    g.drawRect (getLocalBounds(), (int) line);
}

//==============================================================================
MultiOscilloscopeContainer::MultiOscilloscopeContainer (ParameterUI* p, std::string n) : UIContainer (p, std::move (n))
{
    addAndMakeVisible (curvesComponent);
    wantsRefresh = true;
}

void MultiOscilloscopeContainer::resized()
{
    // No title band: the curves take the whole area inside the paddings.
    const auto left = getPaddingLeft();
    const auto top = getPaddingTop();
    curvesComponent.setBounds ((int) left, (int) top, (int) ((float) getWidth() - left - getPaddingRight()),
                               (int) ((float) getHeight() - top - getPaddingBottom()));
}

void MultiOscilloscopeContainer::refresh()
{
    // Clearing the flag after the repaint means one request causes one repaint, however many
    // refreshes follow.
    if (repaintPending)
    {
        repaint();
        repaintPending = false;
    }
}
