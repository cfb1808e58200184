#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// Reading the files of the preset and pack folders, which anyone can put there: only a
// regular file (after following links) is ever opened, never in a way that can block, and
// never read further than its reader's limit. A FIFO, device or socket named like a
// preset, a pack's information or its image is treated as missing; JUCE's own streams
// would wait in open() for a FIFO's writer, or read a device without end. Files under
// /proc and /sys are regular files that say their size is 0, and some never end
// (/proc/self/pagemap streams hundreds of gigabytes): only the bytes a read has taken
// bound it, never the size a file reports. Such a file, once read past the size it reported
// up to a reader's limit, is refused to every later reader in the process while it stays
// as it was: every instance lists the same folders, and each would read it to the limit.
// A reader may keep a list of its own of files it found unfit (RememberedFiles), which it
// then refuses without opening them.

// Whether the path names a regular file, following links.
bool isRegularFile (const juce::File& file);

// A regular file's bytes, at most a limit of them in all: past it the stream reads as
// ended. Its length is the size the file reported when it was opened: a first look, no
// bound.
class RegularFileStream final : public juce::InputStream
{
public:
    // What tells a file as it was apart from any other, and from itself changed since.
    struct Version
    {
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modifiedNs = 0, changedNs = 0;

        bool operator== (const Version& other) const;
    };

    RegularFileStream (int descriptorToOwn, Version version, juce::int64 maxBytes);

    // Remembers the file as one without end when it was read past its reported size to the
    // limit.
    ~RegularFileStream() override;

    // A reader that has found what it reads may be allowed more than it took to find it.
    void setLimit (juce::int64 maxBytes) { limit = maxBytes; }

    // Allows that many bytes more than the stream has delivered so far.
    void allowFurther (juce::int64 bytes) { limit = delivered + bytes; }

    const Version& getVersion() const noexcept { return version; }

    juce::int64 getTotalLength() override { return version.size; }
    bool isExhausted() override { return ended || delivered >= limit; }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

private:
    const int fd;
    const Version version;
    juce::int64 limit, position = 0, furthest = 0, delivered = 0;
    bool ended = false;
};

// Files remembered by version, shared by every reader and instance in the process (any
// thread but the audio thread): the latest 256. A file changed since, or another file put in
// its place, is not among them; links to one file are one.
class RememberedFiles
{
public:
    bool contains (const RegularFileStream::Version& version) const;
    void add (const RegularFileStream::Version& version);

private:
    mutable std::mutex mutex;
    std::deque<RegularFileStream::Version> files;
};

// A stream over a regular file that delivers at most maxBytes bytes, or null for anything
// else, for a file that can't be opened, for one known not to end and for one in `refused`,
// which is refused without being opened.
std::unique_ptr<RegularFileStream> openRegularFile (const juce::File& file, juce::int64 maxBytes,
                                                    const RememberedFiles* refused = nullptr);

// The largest chunk readRegularFile and readWholeFile read at once: they read at most that
// much past their maxSize.
constexpr juce::int64 regularFileChunk = 16384;

// The whole of a regular file, as read, when that is no more than maxSize bytes; none for
// anything else (a file without end is read to maxSize and a chunk, once).
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, juce::int64 maxSize);

// The same through a stream already open, from the file's start whatever it has read: a
// reader that looked at a file's head reads the whole file without opening it again.
std::optional<juce::MemoryBlock> readWholeFile (RegularFileStream& stream, juce::int64 maxSize);
