/*
 * Paints the USER folder's picture: a dark rounded tile with a diagonal gradient, a
 * head-and-shoulders figure in the accent colour and a faint border. It is cached in a
 * function-local static, and its copies share its pixels.
 */
#include "presets/UserPresetsImage.h"

namespace
{
    juce::Image drawUserPresetsImage()
    {
        constexpr int size = 480;
        const juce::Colour accent (0xff00b8f8);

        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);

        const juce::Rectangle<float> tile (0.0f, 0.0f, (float) size, (float) size);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2d31), tile.getTopLeft(),
                                                 juce::Colour (0xff151719), tile.getBottomRight(), false));
        g.fillRoundedRectangle (tile, 36.0f);

        // Head and shoulders.
        g.setColour (accent);
        g.fillEllipse (juce::Rectangle<float> (150.0f, 150.0f).withCentre ({ 240.0f, 175.0f }));

        juce::Path shoulders;
        // Upper half of an ellipse centred at (240, 400), from 9 o'clock over the top to 3
        // o'clock, with its top at y 270; closing it gives a flat base along y 400.
        shoulders.addCentredArc (240.0f, 400.0f, 140.0f, 130.0f, 0.0f,
                                 -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
        shoulders.closeSubPath();
        g.fillPath (shoulders);

        g.setColour (accent.withAlpha (0.5f));
        // Inset by 6 so the 4-pixel stroke stays inside the tile, with a radius of 30 that follows
        // the tile's 36 corner.
        g.drawRoundedRectangle (tile.reduced (6.0f), 30.0f, 4.0f);

        return image;
    }
}

// Every instance shows the same picture, which nothing draws into: drawn once per process, its
// pixels shared.
juce::Image makeUserPresetsImage()
{
    static const juce::Image image = drawUserPresetsImage();
    return image;
}
