#pragma once

#include <juce_graphics/juce_graphics.h>

// The USER folder's image in the preset browser's pack view: a figure in the accent colour
// on a dark tile, 480 x 480 pixels. Every call returns the same pixels (drawn once): only
// read them.
juce::Image makeUserPresetsImage();
