/*
 * Tests feed juce::MidiBuffer events to MidiSegmenter and compare each segment's sample range and
 * message positions against a table. In the table, note-ons and note-offs (a velocity-0 note-on
 * counts as one) start a segment at their position, other channel messages stay in the current
 * segment, and system messages are dropped. Events past the block end land in a final segment of
 * zero length at the block end. A second test checks that a two-byte message keeps its bytes and
 * is padded to three.
 */
#include "core/MidiSegments.h"

#include <gtest/gtest.h>

namespace
{
    struct Event
    {
        int position;
        std::vector<uint8_t> bytes;
    };

    struct ExpectedSegment
    {
        int64_t start, end;
        // Sample position of each message in the segment, in order; events beyond the block show
        // up as the block length.
        std::vector<int> messagePositions;
    };

    struct SegmentCase
    {
        const char* name;
        int blockLength;
        std::vector<Event> events;
        std::vector<ExpectedSegment> expected;
    };

    // Lets gtest print a failing case by its name rather than by its bytes.
    void PrintTo (const SegmentCase& c, std::ostream* os) { *os << c.name; }

    // Example: notes at 0 and 100 with a controller at 50 give 0–100 holding positions 0 and 50,
    // then 100–512 holding both notes at 100, since equal positions split only once.
    const std::vector<SegmentCase> segmentCases {
        { "no MIDI is one segment", 512, {}, { { 0, 512, {} } } },
        { "notes at 0, 100, 100 with a controller between", 512,
          { { 0, { 0x90, 60, 100 } }, { 50, { 0xb0, 1, 64 } }, { 100, { 0x90, 64, 100 } }, { 100, { 0x90, 67, 100 } } },
          { { 0, 100, { 0, 50 } }, { 100, 512, { 100, 100 } } } },
        { "velocity-0 note-on splits like a note-off", 256,
          { { 10, { 0x90, 60, 0 } } },
          { { 0, 10, {} }, { 10, 256, { 10 } } } },
        { "note-off splits", 256,
          { { 200, { 0x80, 60, 0 } } },
          { { 0, 200, {} }, { 200, 256, { 200 } } } },
        { "controllers and bends never split", 256,
          { { 10, { 0xb0, 64, 127 } }, { 20, { 0xe0, 0, 64 } }, { 30, { 0xd0, 50 } } },
          { { 0, 256, { 10, 20, 30 } } } },
        { "a note past the block end leaves an empty segment at the end", 128,
          { { 64, { 0x90, 60, 100 } }, { 300, { 0x80, 60, 0 } }, { 400, { 0x90, 62, 100 } } },
          { { 0, 64, {} }, { 64, 128, { 64 } }, { 128, 128, { 128, 128 } } } },
        { "system messages are not handed on", 128,
          { { 5, { 0xf8 } }, { 6, { 0xf0, 0x7e, 0xf7 } }, { 7, { 0xb0, 7, 100 } } },
          { { 0, 128, { 7 } } } },
    };
}

class MidiSegmenterCases : public ::testing::TestWithParam<SegmentCase> {};

TEST_P (MidiSegmenterCases, CutsBlocksAtNoteEvents)
{
    const auto& c = GetParam();
    juce::MidiBuffer midi;

    for (const auto& e : c.events)
        midi.addEvent (e.bytes.data(), (int) e.bytes.size(), e.position);

    MidiSegmenter segmenter;
    segmenter.segment (midi, c.blockLength);
    const auto& segments = segmenter.getSegments();

    ASSERT_EQ (segments.size(), c.expected.size());

    for (size_t i = 0; i < segments.size(); ++i)
    {
        EXPECT_EQ (segments[i].startSample, c.expected[i].start) << "segment " << i;
        EXPECT_EQ (segments[i].endSample, c.expected[i].end) << "segment " << i;

        std::vector<int> positions;
        for (const auto& m : segments[i])
            positions.push_back (m.samplePosition);

        EXPECT_EQ (positions, c.expected[i].messagePositions) << "segment " << i;
    }
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P (Table, MidiSegmenterCases, ::testing::ValuesIn (segmentCases),
                          [] (const auto& info)
                          {
                              std::string name = info.param.name;
                              for (auto& ch : name)
                                  if (! std::isalnum ((unsigned char) ch))
                                      ch = '_';
                              return name;
                          });

TEST (MidiSegmenter, KeepsMessageBytesAndPadsShortMessages)
{
    juce::MidiBuffer midi;
    // JUCE channels count from 1, so channel 3 gives status byte 0xd2.
    midi.addEvent (juce::MidiMessage::channelPressureChange (3, 90), 0);

    MidiSegmenter segmenter;
    segmenter.segment (midi, 64);
    const auto& m = *segmenter.getSegments()[0].begin();

    EXPECT_EQ (m.data[0], 0xd2);
    EXPECT_EQ (m.data[1], 90);
    EXPECT_EQ (m.data[2], 0);
    EXPECT_EQ (m.size, 2);
}
