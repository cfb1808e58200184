#pragma once

#include "tools/HostPath.h"

#include <juce_core/juce_core.h>

// Reads what a user hands the host, whatever kind of file it is. Opening never waits (a
// named pipe without a writer reads as empty); a pipe is read to its end, as its writer
// gives it. No more than the limit is read: a larger file, or a device or pipe that never
// ends, is refused at the limit plus one byte, with the limit in the message
// ("<path> is larger than 32 MB, <why that is enough>").
juce::Result readInputFile (const HostPath& path, juce::int64 maxBytes, const juce::String& whyEnough,
                            juce::MemoryBlock& data);

// A text read as above: UTF-16 with its byte-order mark, or else UTF-8 whose other bytes
// are kept (textFromBytes). A NUL character, which would end the text there, is refused
// with its line.
juce::Result readTextFile (const HostPath& path, juce::int64 maxBytes, const juce::String& whyEnough,
                           juce::String& text);
