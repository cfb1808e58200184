#pragma once

#include <juce_graphics/juce_graphics.h>

// The pictograms of the header and the preset browser. Each lays its shape out in the box
// from (0, 0) to (width, height); x and y are not used (callers pass 0, 0).
class IconPath
{
public:
    virtual ~IconPath() = default;
    virtual juce::Path createPath (float x, float y, float width, float height) const = 0;
};

// An arrow turning back to the left (undo; mirrored, redo).
class UndoPath : public IconPath
{
public:
    juce::Path createPath (float x, float y, float width, float height) const override;
};

// A die face showing five.
class DicePath : public IconPath
{
public:
    juce::Path createPath (float x, float y, float width, float height) const override;
};

// The path mirrored left to right inside a box of that width (undo into redo).
juce::Path mirroredInWidth (const juce::Path& path, float width);

// A size x size image, clear, with the path stroked in white, size / 30 x strokeFactor
// wide, mitered joints and butt ends.
juce::Image makeIconImage (const juce::Path& path, float size, float strokeFactor);
