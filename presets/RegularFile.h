#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

// Reading the files of the preset and pack folders, which anyone can put there: only a
// regular file (after following links) is ever opened, never in a way that can block, and
// never read further than its reader's limit. A FIFO, device or socket named like a
// preset, a pack's information or its image is treated as missing; JUCE's own streams
// would wait in open() for a FIFO's writer, or read a device without end. Files under
// /proc and /sys are regular files that say their size is 0, and some never end
// (/proc/self/pagemap streams hundreds of gigabytes): only the bytes a read has taken
// bound it, never the size a file reports.

// Whether the path names a regular file, following links.
bool isRegularFile (const juce::File& file);

// A regular file's bytes, at most a limit of them in all: past it the stream reads as
// ended. Its length is the size the file reported when it was opened: a first look, no
// bound.
class RegularFileStream final : public juce::InputStream
{
public:
    RegularFileStream (int descriptorToOwn, juce::int64 reportedSize, juce::int64 maxBytes);
    ~RegularFileStream() override;

    // A reader that has found what it reads may be allowed more than it took to find it.
    void setLimit (juce::int64 maxBytes) { limit = maxBytes; }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return ended || delivered >= limit; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

private:
    const int fd;
    const juce::int64 size;
    juce::int64 limit, position = 0, delivered = 0;
    bool ended = false;
};

// A stream over a regular file that delivers at most maxBytes bytes, or null for anything
// else and for a file that can't be opened.
std::unique_ptr<RegularFileStream> openRegularFile (const juce::File& file, juce::int64 maxBytes);

// The whole of a regular file, as read, when that is no more than maxSize bytes; none for
// anything else.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxSize);
