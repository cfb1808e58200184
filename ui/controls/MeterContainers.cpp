/*
 * Draws peak meters and LED lamps from display values the kernel publishes. Each container's
 * refresh compares the new readings with the last ones and repaints its view only when something
 * changed. A peak meter shows one bar, or two when stereo, in unipolar, bipolar, from-bottom or
 * decibel scaling. LED lamps either follow their readings or, when decaying, light on a positive
 * trigger and then fade over later refreshes.
 */
#include "ui/controls/MeterContainers.h"

#include "ui/controls/UIMetrics.h"
#include "ui/controls/ValueIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // NaN marks a missing reading; a bar with this value draws only its track.
    constexpr float none = std::numeric_limits<float>::quiet_NaN();

    // Two display readings count as the same when equal or both none.
    bool sameReading (float a, float b) noexcept
    {
        return a == b || (std::isnan (a) && std::isnan (b));
    }
}

//==============================================================================
float PeakMeterView::barValue (float u) const noexcept
{
    if (! std::isfinite (u))
        return none;

    if (decibels)
        return (float) juce::jlimit (0.0, 1.0, (1.0 - ((double) u - 20.0) / 80.0) * 1.5);

    // Clamped to 0..1, or to -1..1 when bipolar.
    return std::min (std::max (u, bipolar ? -1.0f : 0.0f), 1.0f);
}

juce::Rectangle<float> PeakMeterView::litArea (float x, float w, float h, float v) const noexcept
{
    // Bipolar bars grow from the middle, up for positive values and down for negative ones. With v
    // = 0.5 and h = 100, the lit area runs from y 25 to 50.
    if (bipolar)
        return v > 0.0f ? juce::Rectangle<float> (x, h / 2.0f - h / 2.0f * v, w, h / 2.0f * v)
                        : juce::Rectangle<float> (x, h / 2.0f, w, h / 2.0f * -v);

    // Lit from h * v down to the bottom, so v = 0.25 lights the lower three quarters.
    if (fromBottom)
        return { x, h * v, w, h * (1.0f - v) };

    return { x, 0.0f, w, h * v };
}

void PeakMeterView::paint (juce::Graphics& g)
{
    const int n = stereo ? 2 : 1;
    const int width = getWidth();
    const auto h = (float) getHeight();
    // A narrow meter uses the middle 60% of the width.
    const int barArea = narrow ? (int) ((float) width * 0.6f) : width;
    const auto gap = 2.0f * uiMetricsOf (*this).getLineThickness();
    // For example, width 100, gap 2 and stereo give two bars of 49 each.
    const auto w = ((float) barArea - (float) (n - 1) * gap) / (float) n;

    for (int i = 0; i < n; ++i)
    {
        const auto x = (w + gap) * (float) i + (float) ((width - barArea) / 2);

        // Each bar's track is drawn at alpha 0x26 whether or not a reading exists.
        g.setColour (accentColour.withAlpha ((juce::uint8) 0x26));
        g.fillRect (x, 0.0f, w, h);

        if (! displayValue.has (i))
            continue;

        const auto v = barValue (displayValue.get (i));

        if (std::isnan (v))
            continue;

        g.setColour (accentColour);
        g.fillRect (litArea (x, w, h, v));
    }
}

void PeakMeterContainer::refresh()
{
    bool changed = false;

    // Switching between mono and stereo changes the bar count, so it repaints even when no reading
    // changed.
    if (view.stereo != view.lastStereo)
    {
        view.lastStereo = view.stereo;
        changed = true;
    }

    for (int i = 0; i < (view.stereo ? 2 : 1); ++i)
    {
        if (! view.displayValue.has (i))
            continue;

        const auto u = finiteOr (view.displayValue.get (i), none);

        // sameReading treats two NaNs as equal, so a reading stuck at none does not repaint every
        // tick.
        if (! sameReading (u, view.lastValues[i]))
        {
            view.lastValues[i] = u;
            changed = true;
        }
    }

    if (changed)
        view.repaint();
}

//==============================================================================
LEDView::LEDView()
{
    setLampCount (1);
}

void LEDView::setLampCount (int count)
{
    lampCount = count;
    // A negative count stores no levels; paint and refresh skip such a view.
    levels.assign ((size_t) std::max (count, 0), 0.0f);
}

void LEDView::paint (juce::Graphics& g)
{
    if (lampCount < 1)
        return;

    const auto w = (float) getWidth();
    const auto cell = (float) getHeight() / (float) lampCount;
    // Lamps are stacked top to bottom, one per cell; the diameter is the smaller of 60% of the
    // width and the cell height.
    const auto d = std::min (0.6f * w, cell);

    for (int i = 0; i < lampCount; ++i)
    {
        const auto level = finiteOr (levels[(size_t) i], 0.0f);
        // Level 0 draws at alpha 0.4 and level 1 at full; higher levels clamp.
        g.setColour (accentColour.withAlpha (juce::jlimit (0.0f, 1.0f, 0.6f * level + 0.4f)));
        g.fillEllipse ((w - d) / 2.0f, (float) i * cell + (cell - d) / 2.0f, d, d);
    }
}

void LEDContainer::refresh()
{
    auto& source = view.displayValue;

    if (view.lampCount < 1 || source.values == nullptr)
        return;

    bool changed = false;

    // The loop stops at the first entry the source lacks; lamps past it keep their levels.
    for (int i = 0; i < view.lampCount && source.has (i); ++i)
    {
        auto& level = view.levels[(size_t) i];

        if (view.decaying)
        {
            // Only a positive value is a trigger; taking it and writing 0 is one step.
            auto trigger = source.get (i);

            // The exchange's result is checked again, because the reading may have changed since
            // the plain load.
            if (trigger > 0.0f)
                trigger = source.values[i].exchange (0.0f, std::memory_order_relaxed);

            if (trigger > 0.0f && std::isfinite (trigger))
            {
                level = trigger;
                changed = true;
            }
            else if (level > 0.0f)
            {
                // One decay step per refresh. Level 1 drops to 0.88, while 0.5 falls below zero
                // and stops at 0, so bright lamps fade slowly and dim ones go out fast.
                level = std::max (level - (1.2f - level * level * level * level) * 0.6f, 0.0f);
                changed = true;
            }
        }
        else
        {
            // A following lamp takes the reading each refresh, and one difference is enough to
            // repaint.
            const auto value = finiteOr (source.get (i), 0.0f);
            changed = changed || value != level;
            level = value;
        }
    }

    if (changed)
        view.repaint();
}
