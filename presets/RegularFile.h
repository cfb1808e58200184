#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Reading the files of the preset and pack folders, which anyone can put there: only a
// regular file (after following links) is ever opened, and never in a way that can block.
// A FIFO, device or socket named like a preset, a pack's information or its image is
// treated as missing; JUCE's own streams would wait in open() for a FIFO's writer, or read
// a device without end.

// Whether the path names a regular file, following links.
bool isRegularFile (const juce::File& file);

// A stream over a regular file, or null for anything else and for a file that can't be
// opened. Its length is the file's size when it was opened.
std::unique_ptr<juce::InputStream> openRegularFile (const juce::File& file);

// The whole of a regular file no larger than maxSize bytes; none for anything else.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxSize);
