#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Writes an image as a PNG file (creating its folder); true on success.
inline bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Whether two images have the same size and the same pixels.
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// The folder that look-at-it renders go to: the one TINDREL_UI_PNG names ("1" or an
// empty name means /tmp/ui-png); none when it is not set.
inline juce::File uiPngFolder()
{
    const auto setting = juce::SystemStats::getEnvironmentVariable ("TINDREL_UI_PNG", {});

    if (setting.isEmpty())
        return {};

    return setting == "1" ? juce::File ("/tmp/ui-png") : juce::File (setting);
}
