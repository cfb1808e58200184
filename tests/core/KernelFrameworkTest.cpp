/*
 * Tests drive a RecordingKernel with raw MIDI bytes and parameter calls, then read its recorded
 * fields to check how controllers, bends, pressure and slides are mapped. The NotesState tests
 * check note replacement, holding by the sustain pedal, and that event storage never moves. The
 * parameter tests check that frequency parameters ramp in note space, that values are clamped and
 * scaled, that non-finite input is ignored, and that rendered parameter blocks stay right across
 * block lengths, buffer lists and per-voice copies. Each test builds its own kernel, so no state
 * carries between tests.
 */
#include "support/TestKernel.h"

#include "engine/NoteConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    // Copies the bytes into a zero-filled three-byte array, so a two-byte message such as channel
    // pressure arrives with a trailing 0; both arguments after the data are passed as 0.
    void send (MidiKernel& kernel, const std::vector<uint8_t>& bytes)
    {
        uint8_t data[3] {};
        std::copy (bytes.begin(), bytes.end(), data);
        kernel.handleMidiMessage (data, 0, 0);
    }
}

TEST (MidiKernel, ControllerTable)
{
    // One table row: messages are sent in order to a fresh kernel, then read pulls out the single
    // value compared with expected.
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> messages;
        std::function<float (const RecordingKernel&)> read;
        float expected;
    };

    // Worked values: channel 1 bend maps the coarse byte 0, 64 and 127 to -1, 0 and +1; pressure
    // 64 gives (64/127)^2 ≈ 0.254; controller 113 at 0 gives -1, so its range is bipolar.
    const std::vector<Case> cases {
        { "sustain at 63 is up", { { 0xb0, 64, 63 } }, [] (auto& k) { return (float) k.notesState.sustain; }, 0.0f },
        { "sustain at 64 is down", { { 0xb0, 64, 64 } }, [] (auto& k) { return (float) k.notesState.sustain; }, 1.0f },
        { "mod wheel", { { 0xb0, 1, 127 } }, [] (auto& k) { return k.modWheel; }, 1.0f },
        { "channel 1 bend uses the coarse byte: 0 is -1", { { 0xe0, 127, 0 } }, [] (auto& k) { return k.pitchBend; }, -1.0f },
        { "channel 1 bend uses the coarse byte: 127 is +1", { { 0xe0, 0, 127 } }, [] (auto& k) { return k.pitchBend; }, 1.0f },
        { "channel 1 bend centre", { { 0xe0, 0, 64 } }, [] (auto& k) { return k.pitchBend; }, 0.0f },
        { "channel 2 bend 0x2000 is 0 semitones", { { 0xe1, 0x00, 0x40 } }, [] (auto& k) { return k.channelPitchBends[1]; }, 0.0f },
        { "channel 2 bend 0x3fff is about +48", { { 0xe1, 0x7f, 0x7f } }, [] (auto& k) { return std::round (k.channelPitchBends[1]); }, 48.0f },
        { "pressure is squared", { { 0xd3, 64 } }, [] (auto& k) { return k.channelPressures[3]; }, (64.0f / 127.0f) * (64.0f / 127.0f) },
        { "a data byte of 128 is ignored", { { 0xb0, 1, 128 } }, [] (auto& k) { return k.modWheel; }, 0.0f },
        { "controller 75 without a held note changes nothing", { { 0xb0, 75, 127 } }, [] (auto& k) { return k.channelController75[0]; }, 0.0f },
        { "controller 75 with a held note on its channel", { { 0x90, 60, 100 }, { 0xb0, 75, 127 } }, [] (auto& k) { return k.channelController75[0]; }, 1.0f },
        { "a note-on resets controller 75", { { 0x90, 60, 100 }, { 0xb0, 75, 127 }, { 0x90, 62, 100 } }, [] (auto& k) { return k.channelController75[0]; }, 0.0f },
        { "note-off release velocity", { { 0x90, 60, 100 }, { 0x80, 60, 127 } }, [] (auto& k) { return k.releaseVelocities[0]; }, 1.0f },
        { "velocity-0 note-on leaves the release velocity at 0", { { 0x90, 60, 100 }, { 0x90, 60, 0 } }, [] (auto& k) { return k.releaseVelocities[0]; }, 0.0f },
        { "controller 113 is bipolar", { { 0xb5, 113, 0 } }, [] (auto& k) { return k.controller113; }, -1.0f },
    };

    // A new kernel per case keeps a held note or a controller value from one case out of the next.
    for (const auto& c : cases)
    {
        RecordingKernel kernel;

        for (const auto& m : c.messages)
            send (kernel, m);

        EXPECT_NEAR (c.read (kernel), c.expected, 1.0e-5f) << c.what;
    }
}

TEST (MidiKernel, RelativeSlideMeasuresFromTheNoteStart)
{
    RecordingKernel kernel;
    // With relative slide, a CC74 before any note sets no start; the first CC74 after the note-on
    // (50) becomes the start, so the slide reads 0.
    kernel.slideRelative = true;

    send (kernel, { 0xb0, 74, 50 });
    send (kernel, { 0x90, 60, 100 });
    send (kernel, { 0xb0, 74, 50 });
    EXPECT_NEAR (kernel.channelSlides[0], 0.0f, 1.0e-6f);

    send (kernel, { 0xb0, 74, (uint8_t) (50 + 38) });   // about 0.3 above the start
    EXPECT_NEAR (kernel.channelSlides[0], 2.0f * 38.0f / 127.0f, 1.0e-5f);

    // 127 is 77 above the start, 2 * 77 / 127 ≈ 1.21, which is clamped to 1; 0 is 50 below, giving
    // -100/127 ≈ -0.787, inside the range.
    send (kernel, { 0xb0, 74, 127 });
    EXPECT_EQ (kernel.channelSlides[0], 1.0f);
    send (kernel, { 0xb0, 74, 0 });
    EXPECT_NEAR (kernel.channelSlides[0], -100.0f / 127.0f, 1.0e-5f);
}

// Notes are matched by number and sample offset: a repeat at the same offset replaces the event,
// another offset adds one with a larger noteId.
TEST (NotesState, HeldNotesAndTheSustainPedal)
{
    NotesState notes;

    notes.noteOn (60, 100, 0, 0);
    notes.noteOn (60, 90, 0, 0);
    EXPECT_EQ (notes.events.size(), 1u) << "same note at the same offset replaces";

    notes.noteOn (60, 80, 0, 12);
    EXPECT_EQ (notes.events.size(), 2u) << "same note at another offset stays";
    EXPECT_LT (notes.events[0].noteId, notes.events[1].noteId);

    notes.setSustain (true);
    // Cleared here so the later check proves that releasing the pedal, not the earlier note-ons,
    // set it.
    notes.changed = false;
    notes.noteOff (60, false);
    EXPECT_EQ (notes.events.size(), 2u);
    EXPECT_TRUE (notes.events[0].heldBySustain);
    EXPECT_TRUE (notes.heldNotes.contains (60));

    notes.setSustain (false);
    EXPECT_TRUE (notes.events.empty());
    EXPECT_FALSE (notes.heldNotes.contains (60));
    EXPECT_TRUE (notes.changed);
    EXPECT_EQ (notes.lastNote, 60);
}

// Each pass uses a new offset (i % 2000 equals i below 2000), so replacement never applies and
// only the storage cap keeps the size bounded.
TEST (NotesState, NeverGrowsPastItsReservedStorage)
{
    NotesState notes;
    notes.setSustain (true);

    // The data pointer taken before the loop must still match after it, which shows the vector was
    // never reallocated.
    const auto* storage = notes.events.data();

    for (int i = 0; i < 1000; ++i)
    {
        notes.noteOn (60, 100, 0, i % 2000);
        notes.noteOff (60, false);
    }

    EXPECT_LE (notes.events.size(), NotesState::maxEvents);
    EXPECT_EQ (notes.events.data(), storage);
}

TEST (DSPKernel, FrequencyParametersRampInNoteSpace)
{
    RecordingKernel kernel;
    // 100 smoothing samples: the test renders exactly that many to reach the target.
    kernel.smoothingSamples = 100;
    auto& cutoff = *kernel.getParameterList().getParameter (TestParameterList::cutoff);

    kernel.setParameter (TestParameterList::cutoff, 100.0f, 0);
    // Snapping first makes the ramp start exactly at 100 Hz.
    cutoff.smoother.ramp->snapToTarget();
    kernel.setParameter (TestParameterList::cutoff, 10000.0f, 0);   // 0 ramp samples still ramps

    // The kernel reports the target in hertz, while the smoother holds it as a note number.
    EXPECT_NEAR (kernel.getCurrentValue (TestParameterList::cutoff), 10000.0f, 1.0f);
    EXPECT_NEAR (cutoff.smoother.getCurrentValue(), frequencyToNote (10000.0f), 1.0e-3f);

    bool changed = false;
    const auto* block = cutoff.smoother.ramp->renderBlock (100, changed);

    // Half way in time is half way in pitch: the geometric middle, 1 kHz.
    EXPECT_NEAR (noteToFrequency (block[0]), 100.0f, 0.5f);
    EXPECT_NEAR (noteToFrequency (block[50]), 1000.0f, 5.0f);

    // The first 100 samples used up the ramp, so the next block starts at the target.
    block = cutoff.smoother.ramp->renderBlock (16, changed);
    EXPECT_NEAR (noteToFrequency (block[0]), 10000.0f, 1.0f);
}

TEST (DSPKernel, SetParameterClampsScalesAndNotifiesSteppedChanges)
{
    RecordingKernel kernel;

    // 150 is above the range: the list holds 1.0 normalised and the kernel reports the top plain
    // value, 100.
    kernel.setParameter (TestParameterList::level, 150.0f, 0);
    EXPECT_NEAR (kernel.getParameterList().getCurrentValue (TestParameterList::level), 1.0f, 1.0e-6f);
    EXPECT_NEAR (kernel.getCurrentValue (TestParameterList::level), 100.0f, 1.0e-4f);

    // Cleared so that only notifications caused by the toggle are counted.
    kernel.calls.clear();
    kernel.setParameter (TestParameterList::toggle, 1.0f, 0);
    ASSERT_EQ (kernel.calls.size(), 1u);
    EXPECT_EQ (kernel.calls[0].kind, RecordingKernel::Call::parameterChange);
    EXPECT_EQ (kernel.calls[0].index, (int) TestParameterList::toggle);
    EXPECT_EQ (kernel.getCurrentValue (TestParameterList::toggle), 1.0f);
}

TEST (DSPKernel, NonFiniteValuesKeepTheCurrentValue)
{
    RecordingKernel kernel;
    kernel.setParameter (TestParameterList::level, 40.0f, 0);

    // Each non-finite value is sent to a linear and a frequency parameter; level must keep 40 and
    // cutoff must stay finite.
    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity() })
    {
        kernel.setParameter (TestParameterList::level, bad, 0);
        kernel.setParameter (TestParameterList::cutoff, bad, 0);
        EXPECT_NEAR (kernel.getCurrentValue (TestParameterList::level), 40.0f, 1.0e-4f);
        EXPECT_TRUE (std::isfinite (kernel.getCurrentValue (TestParameterList::cutoff)));
    }
}

// Settled ramps are not rendered again: their blocks must still serve every later length, a
// change made any way must render, and the voices' copies must go stale every sub-block.
TEST (DSPKernel, SettledRampsServeEveryLengthAndChangedRampsRenderAgain)
{
    RecordingKernel kernel;
    ParameterBufferList buffers;
    buffers.ensureBuffer (TestParameterList::numSlots);
    const auto level = (uint64_t) TestParameterList::level;
    auto& ramp = *kernel.getParameterList().getParameter (TestParameterList::level)->smoother.ramp;

    // Renders n samples and is true only if every sample is within 1e-6 of expected and the buffer
    // is flagged constant.
    const auto holds = [&] (int n, float expected)
    {
        kernel.renderParameterBlocks (buffers, n);
        const auto* block = buffers.getBuffer (0, level);
        const bool all = std::all_of (block, block + n, [expected] (float v) { return std::abs (v - expected) < 1.0e-6f; });
        return all && buffers.isConstant (0, level);
    };

    // Level 20 on this range is 0.2 in the rendered block.
    kernel.setParameterAtOnce (TestParameterList::level, 20.0f);
    EXPECT_TRUE (holds (16, 0.2f));
    EXPECT_TRUE (holds (16, 0.2f));
    // The settled block was filled for 16 samples; it must still hold 0.2 across a full
    // maxBlockSize block.
    EXPECT_TRUE (holds (maxBlockSize, 0.2f)) << "a longer block after shorter ones";

    // A ramp renders block by block, then settles at its end.
    kernel.setParameter (TestParameterList::level, 80.0f, 64);
    // Half of a 64-sample ramp from 0.2 to 0.8: sample 31 is 0.2 + 0.6 * 31 / 64 ≈ 0.4906.
    kernel.renderParameterBlocks (buffers, 32);
    EXPECT_FALSE (buffers.isConstant (0, level));
    EXPECT_NEAR (buffers.getBuffer (0, level)[0], 0.2f, 1.0e-6f);
    EXPECT_NEAR (buffers.getBuffer (0, level)[31], 0.2f + 0.6f * 31.0f / 64.0f, 1.0e-5f);
    // The second 32 samples finish the ramp, so later blocks of any length are constant at 0.8.
    kernel.renderParameterBlocks (buffers, 32);
    EXPECT_TRUE (holds (8, 0.8f));
    EXPECT_TRUE (holds (1000, 0.8f));

    // A snap from outside the kernel, and another list of records.
    kernel.setParameter (TestParameterList::level, 40.0f, 1000);
    // The target 40 would take 1000 samples; snapping it outside the kernel must still make the
    // next render show 0.4.
    ramp.snapToTarget();
    EXPECT_TRUE (holds (8, 0.4f));

    // A second buffer list rendered only once must also receive the settled value.
    ParameterBufferList other;
    other.ensureBuffer (TestParameterList::numSlots);
    kernel.renderParameterBlocks (other, 8);
    ASSERT_NE (other.getBuffer (0, level), nullptr);
    EXPECT_FLOAT_EQ (other.getBuffer (0, level)[7], 0.4f);

    // Copies go stale at every sub-block, also copies cleared and made again in between.
    buffers.getRecord (level)->perVoice = true;
    // Makes level per-voice with two voice blocks, so index 1 reads voice 1's own copy.
    buffers.getRecord (level)->allocateVoiceBlocks (2);

    // Each round writes 5 into voice 1's copy, clears it, writes 5 again, then renders; the render
    // must replace the copy with 0.4 again every time.
    for (int round = 0; round < 100; ++round)
    {
        EXPECT_TRUE (holds (8, 0.4f));
        buffers.getWritableVoiceBuffer (1, level)[0] = 5.0f;
        buffers.clearVoiceCopies (level);
        buffers.getWritableVoiceBuffer (1, level)[0] = 5.0f;
        EXPECT_EQ (buffers.getBuffer (1, level)[0], 5.0f);
        kernel.renderParameterBlocks (buffers, 8);
        EXPECT_FLOAT_EQ (buffers.getBuffer (1, level)[0], 0.4f);
    }
}
