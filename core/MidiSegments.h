#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

// A channel message of at most three bytes (unused bytes are 0) at its position in
// the host block.
struct SegmentMessage
{
    uint8_t data[3] {};
    int size = 0;
    int samplePosition = 0;

    uint8_t status() const noexcept { return data[0] & 0xf0; }
    int channel() const noexcept { return data[0] & 0x0f; }
    bool isNoteEvent() const noexcept { return status() == 0x80 || status() == 0x90; }
};

// A piece of a host block between note events: [startSample, endSample).
struct MidiSegment
{
    int64_t startSample = 0;
    int64_t endSample = 0;
    const SegmentMessage* messages = nullptr;
    int numMessages = 0;

    const SegmentMessage* begin() const noexcept { return messages; }
    const SegmentMessage* end() const noexcept { return messages + numMessages; }
    int64_t length() const noexcept { return endSample - startSample; }
};

// Cuts a host block into segments so that every note starts at the first sample of a
// segment; controllers act from the start of the segment they fall in. Storage is
// reserved up front and reused block after block.
class MidiSegmenter
{
public:
    MidiSegmenter();

    void segment (const juce::MidiBuffer& midi, int numSamples);

    const std::vector<MidiSegment>& getSegments() const noexcept { return segments; }

    // Copies a channel message of up to three bytes; false for anything else (system
    // messages and sysex, which nothing here consumes).
    static bool toSegmentMessage (const uint8_t* data, int size, int position, SegmentMessage& out) noexcept;

private:
    std::vector<SegmentMessage> messages;
    std::vector<MidiSegment> segments;
    std::vector<int> firstMessage;
};
