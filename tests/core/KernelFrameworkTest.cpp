#include "support/TestKernel.h"

#include "engine/NoteConversions.h"

#include <gtest/gtest.h>

namespace
{
    void send (MidiKernel& kernel, const std::vector<uint8_t>& bytes)
    {
        uint8_t data[3] {};
        std::copy (bytes.begin(), bytes.end(), data);
        kernel.handleMidiMessage (data, 0, 0);
    }
}

TEST (MidiKernel, ControllerTable)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> messages;
        std::function<float (const RecordingKernel&)> read;
        float expected;
    };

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
    kernel.slideRelative = true;

    send (kernel, { 0xb0, 74, 50 });
    send (kernel, { 0x90, 60, 100 });
    send (kernel, { 0xb0, 74, 50 });
    EXPECT_NEAR (kernel.channelSlides[0], 0.0f, 1.0e-6f);

    send (kernel, { 0xb0, 74, (uint8_t) (50 + 38) });   // about 0.3 above the start
    EXPECT_NEAR (kernel.channelSlides[0], 2.0f * 38.0f / 127.0f, 1.0e-5f);

    send (kernel, { 0xb0, 74, 127 });
    EXPECT_EQ (kernel.channelSlides[0], 1.0f);
    send (kernel, { 0xb0, 74, 0 });
    EXPECT_NEAR (kernel.channelSlides[0], -100.0f / 127.0f, 1.0e-5f);
}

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

TEST (NotesState, NeverGrowsPastItsReservedStorage)
{
    NotesState notes;
    notes.setSustain (true);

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
    kernel.smoothingSamples = 100;
    auto& cutoff = *kernel.getParameterList().getParameter (TestParameterList::cutoff);

    kernel.setParameter (TestParameterList::cutoff, 100.0f, 0);
    cutoff.smoother.ramp->snapToTarget();
    kernel.setParameter (TestParameterList::cutoff, 10000.0f, 0);   // 0 ramp samples still ramps

    EXPECT_NEAR (kernel.getCurrentValue (TestParameterList::cutoff), 10000.0f, 1.0f);
    EXPECT_NEAR (cutoff.smoother.getCurrentValue(), frequencyToNote (10000.0f), 1.0e-3f);

    bool changed = false;
    const auto* block = cutoff.smoother.ramp->renderBlock (100, changed);

    // Half way in time is half way in pitch: the geometric middle, 1 kHz.
    EXPECT_NEAR (noteToFrequency (block[0]), 100.0f, 0.5f);
    EXPECT_NEAR (noteToFrequency (block[50]), 1000.0f, 5.0f);

    block = cutoff.smoother.ramp->renderBlock (16, changed);
    EXPECT_NEAR (noteToFrequency (block[0]), 10000.0f, 1.0f);
}

TEST (DSPKernel, SetParameterClampsScalesAndNotifiesSteppedChanges)
{
    RecordingKernel kernel;

    kernel.setParameter (TestParameterList::level, 150.0f, 0);
    EXPECT_NEAR (kernel.getParameterList().getCurrentValue (TestParameterList::level), 1.0f, 1.0e-6f);
    EXPECT_NEAR (kernel.getCurrentValue (TestParameterList::level), 100.0f, 1.0e-4f);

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

    for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity() })
    {
        kernel.setParameter (TestParameterList::level, bad, 0);
        kernel.setParameter (TestParameterList::cutoff, bad, 0);
        EXPECT_NEAR (kernel.getCurrentValue (TestParameterList::level), 40.0f, 1.0e-4f);
        EXPECT_TRUE (std::isfinite (kernel.getCurrentValue (TestParameterList::cutoff)));
    }
}
