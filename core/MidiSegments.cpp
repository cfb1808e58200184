/*
 * Cuts one host block's MIDI into segments, each starting at a note event, and copies channel
 * messages into vectors reused from block to block. segment() clears all three vectors and opens
 * one segment that covers the whole block. A note-on or note-off at a later sample closes the
 * current segment and opens a new one; other messages join the segment they fall in. The segments
 * get their message pointers only after every message is stored, because growing the message
 * vector can move its storage.
 */
#include "core/MidiSegments.h"

#include "core/Vector.h"

#include <algorithm>

namespace
{
    constexpr size_t reservedMessages = 4096;
    constexpr size_t reservedSegments = 1024;
}

MidiSegmenter::MidiSegmenter()
{
    vec::reserveWritten (messages, reservedMessages);
    vec::reserveWritten (segments, reservedSegments);
    vec::reserveWritten (firstMessage, reservedSegments);
}

bool MidiSegmenter::toSegmentMessage (const uint8_t* data, int size, int position, SegmentMessage& out) noexcept
{
    if (size < 1 || size > 3 || data[0] < 0x80 || data[0] >= 0xf0)
        return false;

    out = {};
    std::copy (data, data + size, out.data);
    out.size = size;
    out.samplePosition = position;
    return true;
}

void MidiSegmenter::segment (const juce::MidiBuffer& midi, int numSamples)
{
    messages.clear();
    segments.clear();
    firstMessage.clear();

    const int64_t blockEnd = std::max (numSamples, 0);
    segments.push_back ({ 0, blockEnd, nullptr, 0 });
    firstMessage.push_back (0);

    for (const auto metadata : midi)
    {
        SegmentMessage m;
        // Positions outside the block are clamped into it: with 512 samples, a message at 600
        // lands at 512 and one at -3 lands at 0.
        const int position = (int) std::clamp<int64_t> (metadata.samplePosition, 0, blockEnd);

        if (! toSegmentMessage (metadata.data, metadata.numBytes, position, m))
            continue;

        auto& current = segments.back();

        if (m.isNoteEvent() && position != current.startSample)
        {
            current.endSample = position;
            segments.push_back ({ position, blockEnd, nullptr, 0 });
            firstMessage.push_back ((int) messages.size());
        }

        messages.push_back (m);
        ++segments.back().numMessages;
    }

    // Point the segments at their messages once the message storage is final.
    for (size_t i = 0; i < segments.size(); ++i)
        segments[i].messages = messages.data() + firstMessage[i];
}
