#include "tools/MidiSources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{
    HostPath pathOf (const juce::File& file)
    {
        return HostPath (file.getFullPathName().toStdString());
    }

    struct Event
    {
        double time;
        bool on;
        int note;

        bool operator== (const Event& other) const { return time == other.time && on == other.on && note == other.note; }
    };

    std::ostream& operator<< (std::ostream& s, const Event& e)
    {
        return s << (e.on ? "on " : "off ") << e.note << " at " << e.time;
    }

    // Writes the tracks (480 ticks per quarter note) into a MIDI file and reads it back.
    juce::Result writeAndRead (std::initializer_list<const juce::MidiMessageSequence*> tracks,
                               juce::MidiMessageSequence& sequence, double& bpm)
    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);

        for (const auto* track : tracks)
            file.addTrack (*track);

        const juce::TemporaryFile temporary (".mid");
        {
            juce::FileOutputStream out (temporary.getFile());

            if (! file.writeTo (out))
                return juce::Result::fail ("cannot write " + temporary.getFile().getFullPathName());
        }

        return readMidiFile (pathOf (temporary.getFile()), sequence, bpm);
    }

    std::vector<Event> eventsOf (const juce::MidiMessageSequence& sequence)
    {
        std::vector<Event> events;

        for (const auto* e : sequence)
            events.push_back ({ e->message.getTimeStamp(), e->message.isNoteOn(), e->message.getNoteNumber() });

        return events;
    }
}

TEST (NoteList, ReadsNotesCommentsAndSeparators)
{
    juce::MidiMessageSequence sequence;
    const auto result = parseNoteList ("# a comment\n"
                                       "\n"
                                       "0.5, 64, 90, 0.25   # trailing comment\n"
                                       "0\t60\t100\t0.5\n"
                                       "0.5 60 70 1e-1\n",
                                       sequence);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    // The repeated middle C ends before it starts again.
    EXPECT_THAT (eventsOf (sequence), ::testing::ElementsAre (Event { 0.0, true, 60 },
                                                              Event { 0.5, false, 60 },
                                                              Event { 0.5, true, 64 },
                                                              Event { 0.5, true, 60 },
                                                              Event { 0.6, false, 60 },
                                                              Event { 0.75, false, 64 }));

    EXPECT_EQ (sequence.getEventPointer (0)->message.getVelocity(), 100);
    EXPECT_EQ (sequence.getEventPointer (0)->message.getChannel(), 1);
}

TEST (NoteList, NamesTheLineOfAMistake)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "0 60 100", "line 2: expected" },
        { "0 60 100 1 5", "line 2: expected" },
        { "-1 60 100 1", "line 2: start" },
        { "x 60 100 1", "line 2: start" },
        { "0 128 100 1", "line 2: note" },
        { "0 C4 100 1", "line 2: note" },
        { "0 60 0 1", "line 2: velocity" },
        { "0 60 100.5 1", "line 2: velocity" },
        { "0 60 100 0", "line 2: duration" },
        { "0 60 100 inf", "line 2: duration" },
    };

    for (const auto& [line, expected] : cases)
    {
        juce::MidiMessageSequence sequence;
        const auto result = parseNoteList (juce::String ("0 48 100 1\n") + line, sequence);

        EXPECT_TRUE (result.failed()) << line;
        EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::StartsWith (expected)) << line;
    }
}

TEST (NoteList, TheDemoReads)
{
    juce::MidiMessageSequence sequence;
    const auto demo = juce::File (TINDREL_SOURCE_DIR).getChildFile ("tools/demo/demo.notes");

    ASSERT_TRUE (parseNoteList (demo.loadFileAsString(), sequence).wasOk());
    EXPECT_GT (sequence.getNumEvents(), 0);
    EXPECT_NEAR (sequence.getEndTime(), 8.5, 0.5);
}

TEST (MidiFile, AppliesTheTempoMapAndKeepsChannelMessages)
{
    // 480 ticks per quarter; 90 BPM for the first beat, then 120 BPM.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (666667), 0.0);
    track.addEvent (juce::MidiMessage::textMetaEvent (1, "intro"), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 480.0);
    track.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 80), 480.0);
    track.addEvent (juce::MidiMessage::controllerEvent (2, 1, 64), 720.0);
    track.addEvent (juce::MidiMessage::noteOff (2, 62), 960.0);

    juce::MidiMessageSequence sequence;
    double bpm = 0.0;
    ASSERT_TRUE (writeAndRead ({ &track }, sequence, bpm).wasOk());

    EXPECT_NEAR (bpm, 90.0, 1.0e-3);
    ASSERT_EQ (sequence.getNumEvents(), 3);
    EXPECT_NEAR (sequence.getEventTime (0), 0.666667, 1.0e-6);
    EXPECT_TRUE (sequence.getEventPointer (1)->message.isController());
    EXPECT_NEAR (sequence.getEventTime (1), 0.916667, 1.0e-6);
    EXPECT_NEAR (sequence.getEventTime (2), 1.166667, 1.0e-6);
}

TEST (MidiFile, MergesTracksInTimeOrderThroughOneTempoMap)
{
    // 480 ticks per quarter; the first track's tempo map (120, then 240 BPM from 1 s)
    // holds for every track.
    juce::MidiMessageSequence conductor, first, second;
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    conductor.addEvent (juce::MidiMessage::tempoMetaEvent (250000), 960.0);
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480.0);
    first.addEvent (juce::MidiMessage::noteOff (1, 60), 1440.0);
    second.addEvent (juce::MidiMessage::controllerEvent (1, 7, 90), 0.0);
    second.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 80), 1440.0);
    second.addEvent (juce::MidiMessage::noteOff (1, 60), 1920.0);

    juce::MidiMessageSequence sequence;
    double bpm = 0.0;
    ASSERT_TRUE (writeAndRead ({ &conductor, &second, &first }, sequence, bpm).wasOk());

    EXPECT_EQ (bpm, 120.0);
    ASSERT_EQ (sequence.getNumEvents(), 5);
    EXPECT_TRUE (sequence.getEventPointer (0)->message.isController());

    // The note ending in one track ends before the same note starts in the other.
    std::vector<Event> notes;

    for (int i = 1; i < sequence.getNumEvents(); ++i)
        notes.push_back (eventsOf (sequence)[(size_t) i]);

    EXPECT_THAT (notes, ::testing::ElementsAre (Event { 0.5, true, 60 }, Event { 1.25, false, 60 },
                                                Event { 1.25, true, 60 }, Event { 1.5, false, 60 }));
}

TEST (MidiFile, CountsTimeByTheHeadersDivision)
{
    struct Case
    {
        juce::uint8 high, low;
        double secondsAtTick1500;       // negative: the header is refused
    };

    // Ticks per quarter note at 120 BPM, SMPTE frames of ticks, and divisions without a
    // length for a tick.
    const std::vector<Case> cases {
        { 0x01, 0xe0, 1.5625 },         // 480 ticks per quarter note
        { 0xe7, 40, 1.5 },              // 25 frames per second, 40 ticks per frame
        { 0xe8, 50, 1.25 },             // 24 frames per second, 50 ticks per frame
        { 0xe3, 40, 1.25125 },          // 30 frames with drops (29.97 a second), 40 ticks per frame
        { 0xe2, 50, 1.0 },              // 30 frames per second, 50 ticks per frame
        { 0x00, 0x00, -1.0 },           // no ticks per quarter note
        { 0xe7, 0x00, -1.0 },           // no ticks per frame
        { 0xe9, 40, -1.0 },             // 23 frames per second
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.high) + " " + juce::String::toHexString (c.low));

        juce::MemoryOutputStream bytes;
        bytes.write ("MThd", 4);
        bytes.writeIntBigEndian (6);
        bytes.writeShortBigEndian (0);
        bytes.writeShortBigEndian (1);
        bytes.writeByte ((char) c.high);
        bytes.writeByte ((char) c.low);
        bytes.write ("MTrk", 4);
        bytes.writeIntBigEndian (13);

        // A note from tick 1500 (delta 0x8b 0x5c) for one tick, then the end of the track.
        for (int b : { 0x8b, 0x5c, 0x90, 60, 100, 0x01, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00 })
            bytes.writeByte ((char) b);

        const juce::TemporaryFile temporary (".mid");
        ASSERT_TRUE (temporary.getFile().replaceWithData (bytes.getData(), bytes.getDataSize()));

        juce::MidiMessageSequence sequence;
        double bpm = 120.0;
        const auto result = readMidiFile (pathOf (temporary.getFile()), sequence, bpm);

        if (c.secondsAtTick1500 < 0.0)
        {
            EXPECT_TRUE (result.failed());
            EXPECT_THAT (result.getErrorMessage().toStdString(), ::testing::HasSubstr ("malformed header"));
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        ASSERT_GT (sequence.getNumEvents(), 0);
        EXPECT_NEAR (sequence.getEventTime (0), c.secondsAtTick1500, 1.0e-9);
    }
}

TEST (MidiFile, RefusesWhatIsNoMidiFile)
{
    const juce::TemporaryFile temporary (".mid");
    ASSERT_TRUE (temporary.getFile().replaceWithText ("not MIDI"));

    juce::MidiMessageSequence sequence;
    double bpm = 120.0;

    EXPECT_TRUE (readMidiFile (pathOf (temporary.getFile()), sequence, bpm).failed());
    EXPECT_TRUE (readMidiFile (HostPath ("/nonexistent/x.mid"), sequence, bpm).failed());
    EXPECT_EQ (bpm, 120.0);
}

// A file from outside whose track holds an event that can't be read is refused, naming
// where, rather than read up to there (what follows such a byte can't be placed); the
// standard's shorthands are read, and a track ends at its End of Track event, whatever
// its chunk holds after it.
TEST (MidiFile, RefusesADamagedTrackNamingWhere)
{
    struct Case
    {
        std::vector<int> track;         // follows the 22 bytes of header and track header
        const char* refusal;            // what follows the file's name; null: read, with notes 60 and 62 each played
    };

    const std::vector<Case> cases {
        // Damaged: a data byte before any status, a status byte inside a note, an event cut
        // short by the end of the track, a delta time of five bytes, a system-exclusive
        // message without its F7, one in packets, a meta event longer than the track.
        { { 0x00, 0x40, 0x00, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 },
          " is damaged at offset 23 (0x17): a data byte with no status byte before it" },
        { { 0x00, 0x90, 60, 0x90, 0x60, 0x80, 60, 0 }, " is damaged at offset 25 (0x19): a status byte where a data byte belongs" },
        { { 0x00, 0x90, 60, 100, 0x60, 0x80, 60 }, " is damaged at offset 27 (0x1b): an event cut short by the end of its track" },
        { { 0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100 }, " is damaged at offset 22 (0x16): a variable-length number longer than four bytes" },
        { { 0x00, 0xf0, 0x02, 0x43, 0x12, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 },
          " is damaged at offset 23 (0x17): a system-exclusive message that does not end with F7" },
        { { 0x00, 0x90, 60, 100, 0x00, 0xf7, 0x02, 62, 100, 0x60, 0x80, 60, 0 },
          " is damaged at offset 27 (0x1b): a system-exclusive packet (F7), which is not read" },
        { { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x01, 0x10, 'a' },
          " is damaged at offset 31 (0x1f): an event cut short by the end of its track" },

        // A track cut short right after a delta time (its note-off lost), and the last meta
        // event cut short before its type or its length.
        { { 0x00, 0x90, 60, 100, 0x60 }, " is damaged at offset 26 (0x1a): an event cut short by the end of its track" },
        { { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xff },
          " is damaged at offset 31 (0x1f): an event cut short by the end of its track" },
        { { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f },
          " is damaged at offset 31 (0x1f): an event cut short by the end of its track" },

        // Tempo events whose data is not the three bytes of a tempo (JUCE would read past
        // the event), or a tempo of no time, or one faster than the play head runs.
        { { 0x00, 0xff, 0x51, 0x00, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 },
          " is damaged at offset 23 (0x17): a tempo event of 0 bytes, where a tempo takes 3" },
        { { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x51, 0x02, 0x07, 0xa1 },
          " is damaged at offset 31 (0x1f): a tempo event of 2 bytes, where a tempo takes 3" },
        { { 0x00, 0xff, 0x51, 0x04, 0x07, 0xa1, 0x20, 0x00, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 },
          " is damaged at offset 23 (0x17): a tempo event of 4 bytes, where a tempo takes 3" },
        { { 0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 },
          " is damaged at offset 23 (0x17): a tempo of no time per quarter note" },
        { { 0x00, 0x90, 60, 100, 0x00, 0xff, 0x51, 0x03, 0x00, 0x00, 0x01, 0x60, 0x80, 60, 0 },
          " has a tempo of 60000000 bpm at offset 27 (0x1b); the play head runs at 1 to 999 bpm" },
        { { 0x00, 0xff, 0x51, 0x03, 0x00, 0xea, 0x9c, 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0 },
          " has a tempo of 999.001 bpm at offset 23 (0x17); the play head runs at 1 to 999 bpm" },

        // Read: running status after a note and on across a meta event and a
        // system-exclusive message (as JUCE reads it), and a note-on of velocity 0 as its end.
        { { 0x00, 0x90, 60, 100, 0x60, 60, 0, 0x00, 0xff, 0x01, 0x01, 'x', 0x00, 62, 100,
            0x00, 0xf0, 0x03, 0x43, 0x12, 0xf7, 0x60, 62, 0, 0x00, 0xff, 0x2f, 0x00 }, nullptr },

        // Whatever follows End of Track is no part of the track: a byte of padding, and a
        // note that JUCE alone would play.
        { { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x60, 0x80, 62, 0,
            0x00, 0xff, 0x2f, 0x00, 0x00 }, nullptr },
        { { 0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x60, 0x80, 62, 0,
            0x00, 0xff, 0x2f, 0x00, 0x00, 0x90, 64, 100 }, nullptr },

        // Damage before End of Track is still damage.
        { { 0x00, 0x90, 60, 0x90, 0x60, 0x80, 60, 0, 0x00, 0xff, 0x2f, 0x00, 0x00 },
          " is damaged at offset 25 (0x19): a status byte where a data byte belongs" },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream bytes;
        bytes.write ("MThd", 4);
        bytes.writeIntBigEndian (6);
        bytes.writeShortBigEndian (0);
        bytes.writeShortBigEndian (1);
        bytes.writeShortBigEndian (480);
        bytes.write ("MTrk", 4);
        bytes.writeIntBigEndian ((int) c.track.size());

        for (auto b : c.track)
            bytes.writeByte ((char) b);

        const juce::TemporaryFile temporary (".mid");
        ASSERT_TRUE (temporary.getFile().replaceWithData (bytes.getData(), bytes.getDataSize()));
        SCOPED_TRACE ("case " + std::to_string (&c - cases.data()));

        juce::MidiMessageSequence sequence;
        double bpm = 120.0;
        const auto result = readMidiFile (pathOf (temporary.getFile()), sequence, bpm);

        if (c.refusal != nullptr)
        {
            EXPECT_EQ (result.getErrorMessage().toStdString(), pathOf (temporary.getFile()).describe().toStdString() + c.refusal);
            continue;
        }

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        const std::vector<Event> expected { { 0.0, true, 60 }, { 0.1, false, 60 }, { 0.1, true, 62 }, { 0.2, false, 62 } };
        const auto events = eventsOf (sequence);
        ASSERT_EQ (events.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_NEAR (events[i].time, expected[i].time, 1.0e-9);
            EXPECT_EQ (Event ({ expected[i].time, events[i].on, events[i].note }), expected[i]);
        }
    }
}

// Tempi from the slowest a file can hold to the fastest the play head runs at: the first
// is the play head's, and each times the notes after it.
TEST (MidiFile, TakesTempiUpToTheFastestThePlayHeadRunsAt)
{
    // 480 ticks per quarter note; 3.58 BPM (16.8 s a quarter note) for a quarter note,
    // then 998.98 BPM.
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (0xffffff), 0.0);
    track.addEvent (juce::MidiMessage::tempoMetaEvent (60061), 480.0);
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);

    juce::MidiMessageSequence sequence;
    double bpm = 0.0;
    const auto result = writeAndRead ({ &track }, sequence, bpm);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_NEAR (bpm, 60.0e6 / 0xffffff, 1.0e-9);
    ASSERT_EQ (sequence.getNumEvents(), 2);
    EXPECT_NEAR (sequence.getEventTime (0), 16.777215, 1.0e-9);
    EXPECT_NEAR (sequence.getEventTime (1), 16.777215 + 0.060061, 1.0e-9);
}

TEST (SampleSchedule, HandsOutEachEventOnceAtItsNearestSample)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.5);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 60), 1.0 + 0.6 / 48000.0);
    sequence.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 1.0 + 0.6 / 48000.0);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 62), 2.0);

    SampleSchedule schedule (sequence, 48000.0);
    EXPECT_EQ (schedule.getEndPosition(), 96001);

    // In stretches that split the events unevenly; each stretch counts from its start.
    std::vector<juce::int64> positions;

    for (juce::int64 start = 0; start < 100000; start += 30000)
    {
        juce::MidiBuffer events;
        schedule.take (start, 30000, events);

        for (const auto event : events)
            positions.push_back (start + event.samplePosition);
    }

    EXPECT_THAT (positions, ::testing::ElementsAre (24000, 48001, 48001, 96000));
}

TEST (SampleSchedule, EndsAStretchBeforeAPositionWhoseEventsWouldNotFit)
{
    // 3 events at sample 0, 2 at 5, 1 at 9 and 4 at 20.
    juce::MidiMessageSequence sequence;

    for (const auto& [position, count] : { std::pair { 0, 3 }, { 5, 2 }, { 9, 1 }, { 20, 4 } })
        for (int i = 0; i < count; ++i)
            sequence.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), position / 1000.0);

    SampleSchedule schedule (sequence, 1000.0);
    EXPECT_EQ (schedule.findBusiestPosition(), (std::pair<juce::int64, int> { 20, 4 }));

    struct Stretch
    {
        juce::int64 start;
        int maxEvents, length;
        std::vector<juce::int64> positions;
    };

    // Stretches of 30 asked for; each ends where the next position's events would pass the
    // limit, except that the events at its start all come, however many.
    const std::vector<Stretch> stretches {
        { 0, 4, 5, { 0, 0, 0 } },
        { 5, 4, 15, { 5, 5, 9 } },
        { 20, 2, 30, { 20, 20, 20, 20 } },
    };

    for (const auto& s : stretches)
    {
        juce::MidiBuffer events;
        EXPECT_EQ (schedule.take (s.start, 30, events, s.maxEvents), s.length) << s.start;

        std::vector<juce::int64> positions;

        for (const auto event : events)
            positions.push_back (s.start + event.samplePosition);

        EXPECT_EQ (positions, s.positions) << s.start;
    }
}
