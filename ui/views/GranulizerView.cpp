/*
 * Draws a granular engine as a perspective scene. projectToView maps scene points to pixels. The
 * background caches a floor grid built through it, and the grains layer strokes each GrainRecord
 * as a streak in depth. The container gives both layers the same content area and adds the
 * background first, so grains draw over the grid.
 */
#include "ui/views/GranulizerView.h"

#include "ui/controls/UIMetrics.h"

#include <cmath>

juce::Point<float> projectToView (float x, float y, float z, float width, float height) noexcept
{
    // A point at z = 0 would divide by zero.
    if (z == 0.0f)
        return { -1.0f, -1.0f };

    // At z = 1, x = 0 lands at width / 2 and x = 1 at the right edge. Doubling z halves the
    // distance from the centre.
    const auto px = (x / z + 1.0f) * 0.5f * width;
    const auto py = (1.0f - (y / z + 1.0f) * 0.5f) * height;

    if (std::isnan (px) || std::isnan (py))
        return { -1.0f, -1.0f };

    return { px, py };
}

void GranulizerViewBackground::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The grid is built only on the first paint after each resize, because resized clears it.
    if (floorGrid.isEmpty())
    {
        auto line = [&] (juce::Point<float> a, juce::Point<float> b)
        {
            floorGrid.startNewSubPath (a);
            floorGrid.lineTo (b);
        };

        // Lines run at x = -24..24 in steps of 3 along the floor plane y = -4, from depth 0.1 to
        // 14.
        for (int i = -8; i <= 8; ++i)
            line (projectToView (3.0f * (float) i, -4.0f, 0.1f, w, h), projectToView (3.0f * (float) i, -4.0f, 14.0f, w, h));

        // The crossing lines sit at depths 2, 4 … 14.
        for (int d = 2; d <= 14; d += 2)
            line (projectToView (-24.0f, -4.0f, (float) d, w, h), projectToView (24.0f, -4.0f, (float) d, w, h));
    }

    g.setColour (juce::Colour (defaultAccentColour).darker (0.4f));
    g.strokePath (floorGrid, juce::PathStrokeType (0.5f));
}

//==============================================================================
GrainsComponent::GrainsComponent() : ShowingAnimation (30)
{
}

float GrainsComponent::swell (const GrainRecord& grain) noexcept
{
    const auto pi = juce::MathConstants<float>::pi;
    const auto I = 1.0f / ((grain.sharpness * std::min (std::sqrt (grain.speed / 2000.0f), 1.0f) * 10.0f + 1.0f) * 2.0f);
    float J = 1.0f;

    if (grain.progress < I)
        J = std::cos (grain.progress * pi / I + pi);
    else if (grain.progress > 1.0f - I)
        J = std::cos ((1.0f - grain.progress) * pi / I + pi);

    return J + 1.0f;
}

float GrainsComponent::depthAlpha (const GrainRecord& grain) noexcept
{
    const auto e = grain.depth / 10000.0f + 0.1f;
    // This comes to 1 - depth / 100000: depth 50000 gives 0.5.
    return 1.0f - (e - 0.1f) / 10.0f;
}

void GrainsComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto line = getLineThickness (*this);

    for (const auto& grain : grains)
    {
        if (grain.colourIndex < 0 || (size_t) grain.colourIndex >= grainColours.size())
            continue;

        const auto e = grain.depth / 10000.0f + 0.1f;
        // The streak grows with progress and reaches speed / 10000 scene units at the end of the
        // grain's life.
        const auto length = grain.speed / 10000.0f * grain.progress;
        const auto e2 = grain.towardViewer ? e - length : e + length;
        const auto x = grain.x * 0.1f;
        const auto y = (grain.y - 0.5f) * 0.2f + 0.01f;
        const auto strokeWidth = swell (grain) * grain.width * 3.0f * line;

        // A grain whose width or depth gives no finite, positive stroke is skipped.
        if (! std::isfinite (strokeWidth) || strokeWidth <= 0.0f || ! std::isfinite (e) || ! std::isfinite (e2))
            continue;

        juce::Path streak;
        streak.startNewSubPath (projectToView (x, y, e, w, h));
        streak.lineTo (projectToView (x, y, e2, w, h));

        g.setColour (grainColours[(size_t) grain.colourIndex].withAlpha (depthAlpha (grain)));
        g.strokePath (streak, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (juce::Colours::white);
    g.drawRect (getLocalBounds(), (int) line);
}

//==============================================================================
GranulizerViewContainer::GranulizerViewContainer (ParameterUI* p, std::string n) : UIContainer (p, std::move (n))
{
    addAndMakeVisible (granulizerBackground);
    addAndMakeVisible (grainsLayer);
}

void GranulizerViewContainer::resized()
{
    UIContainer::resized();
    granulizerBackground.setBounds (getContentArea());
    grainsLayer.setBounds (getContentArea());
}
