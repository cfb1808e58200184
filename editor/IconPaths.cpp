/*
 * Builds the header's icon shapes as paths in a width by height box, mirrors a path left to right,
 * and strokes a path into a square white-on-clear image. A caller makes a path with createPath,
 * may flip it with mirroredInWidth, then passes it to makeIconImage at the pixel size wanted.
 */
#include "editor/IconPaths.h"

juce::Path UndoPath::createPath (float, float, float width, float height) const
{
    // The radius follows the height alone: at 30 by 30 the circle has radius 6 about (15, 15), so
    // the shaft starts at (9, 9).
    const auto r = 0.2f * height;
    const auto cx = 0.5f * width;
    const auto cy = 0.5f * height;
    const auto left = cx - r;
    const auto top = cy - r;

    juce::Path p;

    // Arrowhead, pointing left.
    p.startNewSubPath (left, top);
    // The back corners lie 0.12 x height right of the tip and 0.06 x height above and below it: at
    // height 30, (12.6, 7.2) and (12.6, 10.8).
    p.lineTo (left + 0.12f * height, top - 0.06f * height);
    p.lineTo (left + 0.12f * height, top + 0.06f * height);
    p.closeSubPath();

    // Shaft, then the turn down the right half of a circle, then back to the left.
    p.startNewSubPath (left, top);
    p.lineTo (cx, top);
    // Angles run clockwise from twelve o'clock, so 0 to pi starts at (cx, top), where the shaft
    // ends, and sweeps through the right side to (cx, cy + r).
    p.addCentredArc (cx, cy, r, r, 0.0f, 0.0f, juce::MathConstants<float>::pi, false);
    p.lineTo (left + 0.06f * height, cy + r);
    return p;
}

juce::Path DicePath::createPath (float, float, float width, float height) const
{
    // At height 50 the face is 32 wide, the corner pips sit 8 from the centre on each axis and
    // each pip has radius 1.
    const auto e = 0.64f * height;
    const auto cx = 0.5f * width;
    const auto cy = 0.5f * height;
    const auto d = 0.02f * height;
    const auto q = 0.25f * e;

    juce::Path p;
    p.addRoundedRectangle ((width - e) / 2.0f, (height - e) / 2.0f, e, e, 0.1f * e, 0.1f * e);

    const juce::Point<float> pips[] = { { cx, cy }, { cx - q, cy - q }, { cx - q, cy + q }, { cx + q, cy - q }, { cx + q, cy + q } };

    for (auto pip : pips)
    {
        // Each pip begins its own sub-path, so no stroke joins it to the square or to the pip
        // before.
        p.startNewSubPath (pip);
        p.addCentredArc (pip.x, pip.y, d, d, 0.0f, 0.0f, juce::MathConstants<float>::twoPi, false);
    }

    return p;
}

juce::Path mirroredInWidth (const juce::Path& path, float width)
{
    auto mirrored = path;
    // Maps x to width - x and keeps y: at width 30, x 9 lands at 21.
    mirrored.applyTransform (juce::AffineTransform (-1.0f, 0.0f, width, 0.0f, 1.0f, 0.0f));
    return mirrored;
}

juce::Image makeIconImage (const juce::Path& path, float size, float strokeFactor)
{
    // The size is cut to whole pixels; anything under 1 returns a null image.
    if ((int) size <= 0)
        return {};

    juce::Image image (juce::Image::ARGB, (int) size, (int) size, true);

    if (! path.isEmpty())
    {
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xffffffff));
        // The path isn't scaled, so it must already fit a size by size box; size 30 with
        // strokeFactor 1.5 gives a 1.5-pixel line.
        g.strokePath (path, juce::PathStrokeType (size / 30.0f * strokeFactor, juce::PathStrokeType::mitered,
                                                  juce::PathStrokeType::butt));
    }

    return image;
}
