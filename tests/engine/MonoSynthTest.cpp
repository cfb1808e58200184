/*
 * Tests how a MonoSynth voice handles note events, with no sound involved. A fixture passes
 * NoteEvents to takeNoteEvents and calls renderEvents once per sub-block. It then appends the
 * voice's gate, velocity, pitch and trigger arrays to one Signals record per render. SignalVoice
 * overrides isIdle, renderChannel and updateActive with fixed results, so only the event path is
 * exercised. Glide times come from the fixture's glide vector through glideBlock, so setGlide must
 * run before the render it should affect.
 */
#include "engine/ChannelExpressionState.h"
#include "engine/MonoSynth.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

// The voice's note handling on its own: events in, gate, velocity, pitch and trigger out.
namespace
{
    // Writes silence, never reports idle and always reports itself active.
    class SignalVoice : public MonoSynth
    {
    public:
        bool isIdle() const override { return false; }
        void renderChannel (float* output, int n, int) override { std::fill (output, output + n, 0.0f); }
        bool updateActive() override { return true; }
    };

    struct Signals
    {
        std::vector<float> gate, velocity, pitch, trigger;
    };

    class MonoSynthTest : public ::testing::Test
    {
    protected:
        MonoSynthTest()
        {
            voice.prepare (2, 48000.0);
            // The voice reads the fixture's vector in place, so a later setGlide takes effect on
            // the next render without handing the pointer over again.
            voice.glideBlock = glide.data();
        }

        // A velocity of 0 serves as the note-off throughout these tests, and offset is the sample
        // at which the event falls due.
        NoteEvent note (int number, int velocity, int offset, uint64_t id, int channel = 0)
        {
            NoteEvent e;
            e.note = number;
            e.velocity = velocity;
            e.sampleOffset = offset;
            e.noteId = id;
            e.channel = channel;
            return e;
        }

        void give (const NoteEvent& e) { voice.takeNoteEvents (&e, 1); }

        // Renders sub-blocks of n samples and appends the signals.
        Signals render (int n, int count = 1)
        {
            Signals s;

            for (int b = 0; b < count; ++b)
            {
                // Each call consumes one sub-block, and only the first n entries of each array are
                // copied, so render (64, 4) yields 256 samples per signal.
                voice.renderEvents (n);
                s.gate.insert (s.gate.end(), voice.gate.data, voice.gate.data + n);
                s.velocity.insert (s.velocity.end(), voice.velocity.data, voice.velocity.data + n);
                s.pitch.insert (s.pitch.end(), voice.pitch.data, voice.pitch.data + n);
                s.trigger.insert (s.trigger.end(), voice.trigger.data, voice.trigger.data + n);
            }

            return s;
        }

        void setGlide (float ms) { std::fill (glide.begin(), glide.end(), ms); }

        SignalVoice voice;
        std::vector<float> glide = std::vector<float> (maxBlockSize, 0.0f);
    };

    // Positions count across the whole joined render, so 200 in a render (64, 4) is sample 8 of
    // the fourth sub-block.
    std::vector<int> triggerPositions (const Signals& s)
    {
        std::vector<int> positions;

        for (size_t i = 0; i < s.trigger.size(); ++i)
            if (s.trigger[i] != 0.0f)
                positions.push_back ((int) i);

        return positions;
    }
}

TEST_F (MonoSynthTest, NoteOnAndOffInOneBlockShapeTheGateAndKeepTheVelocity)
{
    give (note (64, 127, 100, 1));
    give (note (64, 0, 300, 1));
    const auto s = render (512);

    // With the note on at 100 and off at 300, the gate is 1 only over samples 100 to 299, and
    // velocity 127 reads as 1.0.
    EXPECT_EQ (s.gate[99], 0.0f);
    EXPECT_EQ (s.gate[100], 1.0f);
    EXPECT_EQ (s.gate[299], 1.0f);
    EXPECT_EQ (s.gate[300], 0.0f);
    EXPECT_EQ (s.gate[511], 0.0f);
    EXPECT_FLOAT_EQ (s.velocity[200], 1.0f);
    EXPECT_FLOAT_EQ (s.velocity[511], 1.0f) << "a note-off keeps the note-on's velocity";
    EXPECT_EQ (triggerPositions (s), std::vector<int> { 100 });
    EXPECT_FLOAT_EQ (s.pitch[400], 64.0f);
}

// An event due exactly at the end of a sub-block belongs to the next one: it must neither be
// applied late nor lose its trigger.
TEST_F (MonoSynthTest, EventsAtOrPastTheEndOfASubBlockStartInALaterOne)
{
    struct Case
    {
        int offset, n, expectedBlock, expectedPosition;
    };

    // Offset 5000 in 4096-sample sub-blocks lands in block 1 at 5000 - 4096 = 904, and 9000 lands
    // in block 2 at 9000 - 8192 = 808. An offset equal to n starts block 1 at 0, while 63 stays in
    // block 0.
    for (const auto c : { Case { 64, 64, 1, 0 }, Case { 441, 441, 1, 0 }, Case { 5000, 4096, 1, 904 },
                          Case { 9000, 4096, 2, 808 }, Case { 63, 64, 0, 63 } })
    {
        SCOPED_TRACE (testing::Message() << "offset " << c.offset << " in sub-blocks of " << c.n);
        SignalVoice fresh;
        fresh.prepare (2, 48000.0);
        NoteEvent e = note (70, 100, c.offset, 7);
        fresh.takeNoteEvents (&e, 1);

        for (int block = 0; block < 3; ++block)
        {
            fresh.renderEvents (c.n);
            const bool here = block == c.expectedBlock;

            for (int i = 0; i < c.n; ++i)
            {
                // Once started, the gate stays on for the rest of that block and all later ones,
                // and the trigger fires at that single sample only.
                const bool started = here ? i >= c.expectedPosition : block > c.expectedBlock;
                ASSERT_EQ (fresh.gate[i], started ? 1.0f : 0.0f) << "block " << block << " sample " << i;
                ASSERT_EQ (fresh.trigger[i], here && i == c.expectedPosition ? 1.0f : 0.0f) << "block " << block << " sample " << i;
            }
        }

        EXPECT_FALSE (fresh.hasPendingEvents());
    }
}

TEST_F (MonoSynthTest, EventsLeftForLaterAllMoveOnWithTheSubBlocks)
{
    give (note (60, 100, 100, 1));
    give (note (62, 100, 200, 2));
    const auto first = render (64, 4);

    // Both events fall beyond the first 64-sample sub-block, yet their triggers land at their
    // absolute offsets, so pending offsets move back with each sub-block passed.
    EXPECT_EQ (triggerPositions (first), (std::vector<int> { 100, 200 }));
    EXPECT_FLOAT_EQ (first.pitch[150], 60.0f);
    EXPECT_FLOAT_EQ (first.pitch[250], 62.0f);
}

TEST_F (MonoSynthTest, TheSameNoteGivenAgainSetsNoTrigger)
{
    give (note (60, 100, 10, 5));
    auto s = render (256);
    EXPECT_EQ (triggerPositions (s), std::vector<int> { 10 });

    // The same note with the same noteId 5 sets no trigger and keeps the gate open; noteId 6 with
    // the same note triggers again.
    give (note (60, 100, 20, 5));
    s = render (256);
    EXPECT_TRUE (triggerPositions (s).empty());
    EXPECT_EQ (s.gate[100], 1.0f);

    give (note (60, 100, 30, 6));
    s = render (256);
    EXPECT_EQ (triggerPositions (s), std::vector<int> { 30 });
}

TEST_F (MonoSynthTest, WithoutGlideThePitchJumpsAtEachNote)
{
    give (note (60, 100, 0, 1));
    give (note (67, 100, 100, 2));
    give (note (55, 100, 300, 3));
    const auto s = render (512);

    EXPECT_FLOAT_EQ (s.pitch[99], 60.0f);
    EXPECT_FLOAT_EQ (s.pitch[100], 67.0f);
    EXPECT_FLOAT_EQ (s.pitch[299], 67.0f);
    EXPECT_FLOAT_EQ (s.pitch[300], 55.0f);
}

// 100 ms at 48 kHz: 4,800 samples from the previous pitch to the new one, whatever the
// sub-blocks.
TEST_F (MonoSynthTest, GlideTakesTheGlideTime)
{
    for (const int n : { 64, 441, 4096 })
    {
        SCOPED_TRACE (testing::Message() << "sub-blocks of " << n);
        SignalVoice fresh;
        fresh.prepare (2, 48000.0);
        fresh.glideBlock = glide.data();
        setGlide (0.0f);

        NoteEvent first = note (48, 100, 0, 1);
        fresh.takeNoteEvents (&first, 1);
        fresh.renderEvents (n);

        // Glide is set only after the first note, so the voice starts at 48 without gliding.
        setGlide (100.0f);
        NoteEvent second = note (60, 100, 0, 2);
        fresh.takeNoteEvents (&second, 1);

        std::vector<float> pitch;

        while (pitch.size() < 6000)
        {
            fresh.renderEvents (n);
            pitch.insert (pitch.end(), fresh.pitch.data, fresh.pitch.data + n);
        }

        EXPECT_FLOAT_EQ (pitch[0], 48.0f);
        // At 2400 samples the pitch is midway from 48 to 60, consistent with a straight line in
        // note numbers. Ten samples before the end it is 12 × 10 / 4800 = 0.025 below 60, inside
        // the 0.05 tolerance.
        EXPECT_NEAR (pitch[2400], 54.0f, 0.01f);
        EXPECT_LT (pitch[4790], 60.0f);
        EXPECT_NEAR (pitch[4790], 60.0f, 0.05f);
        EXPECT_NEAR (pitch[4800], 60.0f, 1.0e-4f);
        EXPECT_FLOAT_EQ (pitch[5999], 60.0f);
        EXPECT_FLOAT_EQ (fresh.glidePitch, 60.0f);
    }
}

TEST_F (MonoSynthTest, AFreshVoiceGlidesFromMiddleCNotFromTheBottomOfTheRange)
{
    setGlide (10.0f);
    give (note (62, 100, 0, 1));
    const auto s = render (64);

    // With a 10 ms glide, the first sample of a fresh voice already lies between 60 and 62.
    EXPECT_GE (s.pitch[0], 60.0f);
    EXPECT_LE (s.pitch[0], 62.0f);
}

TEST_F (MonoSynthTest, AHandedOverGlidePitchIsWhereTheNextGlideStarts)
{
    setGlide (100.0f);
    voice.setGlidePitch (50.0f);
    give (note (60, 100, 0, 1));
    const auto s = render (4096, 2);

    // Gliding from the handed-over 50 to 60 over 4800 samples passes 55 at sample 2400.
    EXPECT_FLOAT_EQ (s.pitch[0], 50.0f);
    EXPECT_NEAR (s.pitch[2400], 55.0f, 0.01f);
    EXPECT_NEAR (s.pitch[4800], 60.0f, 1.0e-4f);
}

TEST_F (MonoSynthTest, ANoteOffEndsTheGateAtItsOffsetAndStampsTheRelease)
{
    give (note (60, 100, 0, 1));
    render (256);

    // nextReleaseStamp reads a counter shared by all voices, so the test compares against its
    // value just before the note-off.
    const auto before = MonoSynth::nextReleaseStamp();
    voice.queueNoteOff (40);
    EXPECT_EQ (voice.currentNote.velocity, 0);
    EXPECT_EQ (voice.releaseStamp, before + 1) << "the stamp is the counter's next value";

    const auto s = render (256);
    EXPECT_EQ (s.gate[39], 1.0f);
    EXPECT_EQ (s.gate[40], 0.0f);
    // A note-off moves the gate alone and sets no trigger.
    EXPECT_TRUE (triggerPositions (s).empty());
}

TEST_F (MonoSynthTest, TheChannelsPitchBendMovesThePitchFromEachNotesOffset)
{
    ChannelExpressionState expression;
    expression.prepare (2, 48000.0);
    voice.channelExpression = &expression;

    float bends[16] {};
    bends[3] = 5.0f;
    // The bend array has one value per MIDI channel, and only channel 3 is set, to 5 semitones.
    expression.setPitchBends (bends, 0.0f);

    give (note (60, 100, 0, 1, 0));

    // Long enough for channel 3's ramp to end.
    for (int i = 0; i < 4; ++i)
    {
        expression.beginSubBlock();
        expression.readPitchBend (3, 256);
        render (256);
    }

    give (note (62, 100, 100, 2, 3));
    expression.beginSubBlock();
    auto s = render (256);

    EXPECT_FLOAT_EQ (s.pitch[99], 60.0f) << "channel 0 has no bend";
    // Note 62 on channel 3 plus its bend of 5 gives 67 from the note's offset on. Before it, the
    // channel 0 note stays unbent.
    EXPECT_FLOAT_EQ (s.pitch[100], 67.0f);
    EXPECT_EQ (voice.midiChannel, 3);

    expression.beginSubBlock();
    s = render (256);
    EXPECT_FLOAT_EQ (s.pitch[0], 67.0f) << "the next sub-block reads the note's channel throughout";
}
