#include "support/KernelRig.h"

#include "engine/Arpeggiator.h"
#include "engine/NoteConversions.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;
using testing_signals::amplitudeAt;

// The voice allocator, driven as the kernel drives it: host notes through the held-note state,
// and a note generator's output handed over directly.
namespace
{
    int voicePlaying (KernelRig& rig, int note)
    {
        for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
            if (rig.voice (v).currentNote.note == note && rig.voice (v).currentNote.velocity != 0)
                return v;

        return -1;
    }

    int countSounding (KernelRig& rig)
    {
        int count = 0;

        for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
            count += rig.voice (v).currentNote.velocity != 0 ? 1 : 0;

        return count;
    }

    // The pitch heard over each period of a tone made from the rig's sine, from its rising zero
    // crossings: (sample at the period's middle, note number).
    std::vector<std::pair<double, double>> pitchTrack (const std::vector<float>& x, double rate)
    {
        std::vector<std::pair<double, double>> track;
        double last = -1.0;

        for (size_t i = 1; i < x.size(); ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const double t = (double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);

                if (last >= 0.0)
                    track.emplace_back (0.5 * (t + last), frequencyToNote ((float) (rate / (t - last))));

                last = t;
            }
        }

        return track;
    }
}

TEST (PolySynth, FifteenNotesInOneBlockTakeTheFourteenVoicesLowestFirst)
{
    KernelRig rig;

    for (int note = 40; note < 55; ++note)
        rig.noteOn (note);

    rig.render (512);

    for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
    {
        EXPECT_EQ (rig.voice (v).currentNote.note, 40 + v);
        EXPECT_NE (rig.voice (v).currentNote.velocity, 0);
        EXPECT_FALSE (rig.voice (v).isIdle());
    }

    // The highest stays held without a voice.
    EXPECT_EQ (voicePlaying (rig, 54), -1);
    EXPECT_TRUE (rig.kernel.notesState.heldNotes.contains (54));
}

// Fourteen keys held, all pressed in one block: a fifteenth key pressed later takes the voice
// of the oldest note, which gives way, and sounds from the start of that pass.
TEST (PolySynth, AKeyPressedWhileEveryVoiceHoldsAKeySoundsAtOnce)
{
    KernelRig rig;

    for (int note = 40; note < 54; ++note)
        rig.noteOn (note);

    rig.render (44100);

    rig.noteOn (84);
    const auto out = rig.render (4096)[0];

    EXPECT_EQ (voicePlaying (rig, 84), 0);
    EXPECT_EQ (voicePlaying (rig, 40), -1);
    EXPECT_FALSE (rig.kernel.notesState.heldNotes.contains (40));

    // Two octaves above the tone: nothing else sounds there.
    const auto frequency = KernelRig::toneFrequency * 4.0;
    const std::vector<float> start (out.begin(), out.begin() + 1024);
    EXPECT_GT (amplitudeAt (start, frequency, 44100.0, 0), 0.5 * amplitudeAt (out, frequency, 44100.0, 2048));
    EXPECT_GT (amplitudeAt (out, frequency, 44100.0, 2048), 0.02);
}

TEST (PolySynth, WithElevenVoicesBusyTheOldestNoteFadesAndIsDropped)
{
    KernelRig rig;

    for (int note = 40; note < 55; ++note)
        rig.noteOn (note);

    rig.render (512);

    // Any later change of the notes: the oldest sounding note gives way, and the note that had
    // no voice takes its voice in the same pass.
    rig.noteOff (30);
    rig.render (8192);

    EXPECT_EQ (voicePlaying (rig, 40), -1);
    EXPECT_FALSE (rig.kernel.notesState.heldNotes.contains (40));
    EXPECT_EQ (voicePlaying (rig, 54), 0);
    EXPECT_EQ (countSounding (rig), 14);

    // With no note waiting, the voice of the next oldest note fades out and stays free.
    rig.noteOff (31);
    rig.render (8192);

    EXPECT_EQ (voicePlaying (rig, 41), -1);
    EXPECT_FALSE (rig.kernel.notesState.heldNotes.contains (41));
    EXPECT_TRUE (rig.voice (1).isIdle());
    EXPECT_EQ (countSounding (rig), 13);
}

TEST (PolySynth, AVoiceJustGivenANoteIsNeverTheOneThatGivesWay)
{
    KernelRig rig;

    for (int note = 40; note < 54; ++note)
        rig.noteOn (note);

    rig.render (4096);

    // In one pass: the oldest key is released and a new one pressed. The new note can only take
    // the released note's voice, whose last sounding note is the oldest of all.
    rig.noteOff (40);
    rig.noteOn (70);
    rig.render (8192);

    const int v = voicePlaying (rig, 70);
    ASSERT_GE (v, 0);
    EXPECT_FALSE (rig.voice (v).isIdle());
    EXPECT_GT (rmsOf (rig.render (2048)[0]), 0.01);

    // The next oldest gave way instead.
    EXPECT_EQ (voicePlaying (rig, 41), -1);
}

TEST (PolySynth, ReleasingAKeyEndsOnlyItsVoiceAndStampsTheRelease)
{
    KernelRig rig;
    rig.noteOn (60);
    rig.noteOn (64);
    rig.render (1024);

    const int released = voicePlaying (rig, 60);
    const int kept = voicePlaying (rig, 64);
    ASSERT_GE (released, 0);
    ASSERT_GE (kept, 0);

    const auto stampBefore = MonoSynth::nextReleaseStamp();
    rig.noteOff (60);
    rig.render (64);

    EXPECT_EQ (rig.voice (released).currentNote.velocity, 0);
    EXPECT_GT (rig.voice (released).releaseStamp, stampBefore);
    EXPECT_EQ (rig.voice (released).gate[0], 0.0f);
    EXPECT_EQ (voicePlaying (rig, 64), kept);
    EXPECT_EQ (rig.voice (kept).gate[0], 1.0f);
}

// Two keys in their release tails, a third let go in the same pass as three new keys arrive,
// and only two voices free (each change of the notes with eleven voices busy made the oldest
// held note give way): the third new key takes the voice released longest ago, which is not
// that of the older note. The newer tail, and that of the key let go with the new keys, sound
// on, as a listener hears each at its own pitch.
TEST (PolySynth, ANewKeyTakesTheOldestReleaseAndAKeyLetGoWithItKeepsItsTail)
{
    constexpr double rate = 44100.0;
    constexpr int window = 16384;   // bins of 2.7 Hz: the whole tones below lie 12 bins apart or more

    KernelRig rig;
    rig.writeTone (60.0);
    rig.set (Volume, -24.0f);
    rig.set (AmpRelease, 16000.0f);

    // Fourteen keys, a whole tone apart; released first 72, then 70 (the older note).
    for (int note = 60; note < 88; note += 2)
        rig.noteOn (note);

    rig.render (4096);
    rig.noteOff (72);
    rig.render (4096);
    rig.noteOff (70);
    rig.render (4096);

    rig.noteOff (80);

    for (const int note : { 88, 90, 92 })
        rig.noteOn (note);

    const auto out = rig.render (4096 + window)[0];

    const auto levelOf = [&] (int note)
    {
        return testing_signals::windowedAmplitudeAt (out, noteToFrequency ((float) note), rate, 4096, 4096 + window);
    };

    const auto heard = levelOf (92);
    ASSERT_GT (heard, 0.001);
    EXPECT_LT (levelOf (72), 0.02 * heard) << "the oldest release goes first";
    EXPECT_GT (levelOf (70), 0.5 * heard) << "a newer release sounds on";
    EXPECT_GT (levelOf (80), 0.5 * heard) << "a key let go with the new keys sounds on";
}

// Every change of the held notes assigns them all again: a note already playing must not be
// handed to its voice again (which would restart or delay it).
TEST (PolySynth, ALaterAssignmentLeavesSoundingNotesAlone)
{
    KernelRig rig;
    rig.noteOn (60);
    rig.render (2048);

    const int v = voicePlaying (rig, 60);
    const auto id = rig.voice (v).soundingNoteId;

    rig.noteOn (67);
    rig.kernel.onNotesChanged();

    EXPECT_FALSE (rig.voice (v).hasPendingEvents());

    rig.render (512);
    EXPECT_EQ (rig.voice (v).soundingNoteId, id);
    EXPECT_EQ (rig.voice (v).currentNote.note, 60);
    EXPECT_EQ (rig.voice (v).gate[0], 1.0f);
}

TEST (PolySynth, MonoWithoutRetriggerGlidesOnOneVoiceWithoutRestartingTheSample)
{
    KernelRig rig;
    rig.set (PolyMode, 0.0f);
    rig.set (Retrigger, 0.0f);
    rig.set (Glide, 100.0f);

    rig.noteOn (60);
    rig.render (4410);
    const int v = voicePlaying (rig, 60);
    ASSERT_GE (v, 0);
    const auto headBefore = rig.voice (v).getReadHeads();
    ASSERT_FALSE (headBefore.empty());

    rig.noteOn (67);
    rig.render (64);

    // Same voice, still rising, the read head carried on.
    EXPECT_EQ (voicePlaying (rig, 67), v);
    EXPECT_EQ (countSounding (rig), 1);
    EXPECT_GT (rig.voice (v).pitch[63], 60.0f);
    EXPECT_LT (rig.voice (v).pitch[63], 61.0f);
    EXPECT_GT (rig.voice (v).getReadHeads()[0].position, headBefore[0].position);

    rig.render (4410 * 2);
    EXPECT_NEAR (rig.voice (v).pitch[0], 67.0f, 1.0e-3f);

    // Releasing the newer key returns to the held one on the same voice.
    rig.noteOff (67);
    rig.render (4410 * 2);
    EXPECT_EQ (voicePlaying (rig, 60), v);
    EXPECT_NEAR (rig.voice (v).pitch[0], 60.0f, 1.0e-3f);
}

TEST (PolySynth, MonoWithRetriggerMovesEachNewPitchToTheNextVoice)
{
    KernelRig rig;
    rig.set (PolyMode, 0.0f);
    rig.set (Retrigger, 1.0f);

    rig.noteOn (60);
    rig.render (512);
    const int first = voicePlaying (rig, 60);

    rig.noteOn (64);
    rig.render (512);
    const int second = voicePlaying (rig, 64);

    EXPECT_EQ (second, (first + 1) % SamplerPolySynth::numVoices);
    EXPECT_EQ (countSounding (rig), 1);
}

TEST (PolySynth, MonoWithNoKeysLeftEndsTheLastNote)
{
    KernelRig rig;
    rig.set (PolyMode, 0.0f);

    rig.noteOn (60);
    rig.render (512);
    const int v = voicePlaying (rig, 60);

    rig.noteOff (60);
    rig.render (64);

    EXPECT_EQ (countSounding (rig), 0);
    EXPECT_EQ (rig.voice (v).gate[0], 0.0f);
}

TEST (PolySynth, LegatoIsMonoWithRetrigger)
{
    KernelRig rig;

    for (auto [poly, retrigger, legato] : { std::tuple { 1.0f, 1.0f, false }, { 1.0f, 0.0f, false },
                                            { 0.0f, 1.0f, true }, { 0.0f, 0.0f, false } })
    {
        rig.set (PolyMode, poly);
        rig.set (Retrigger, retrigger);

        for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
            EXPECT_EQ (rig.voice (v).legato, legato);
    }
}

//==============================================================================
// A note generator's output holds only the current block's events: a note that ends in a later
// block ends at the note-off's own offset, whatever the block size.
TEST (PolySynth, AGeneratorsNoteOffEndsItsVoiceAtItsOwnOffset)
{
    KernelRig rig;
    rig.render (64);
    NotesStateArpeggiatorOut generated;

    generated.noteOn (60, 100, 0, 10);
    const auto id = generated.events.back().noteId;
    rig.synth().assignVoices (generated);
    rig.render (64);

    const int v = voicePlaying (rig, 60);
    ASSERT_GE (v, 0);
    EXPECT_EQ (rig.voice (v).gate[9], 0.0f);
    EXPECT_EQ (rig.voice (v).gate[10], 1.0f);

    // Another note starts in the next block, before the first one ends: that one keeps on.
    generated.noteOn (64, 100, 0, 5);
    rig.synth().assignVoices (generated);
    rig.render (64);
    EXPECT_EQ (rig.voice (v).gate[63], 1.0f);

    generated.addNoteOff (NoteEvent {}, 60, 30, id);
    rig.synth().assignVoices (generated);
    rig.render (64);

    EXPECT_EQ (rig.voice (v).gate[29], 1.0f);
    EXPECT_EQ (rig.voice (v).gate[30], 0.0f);
    EXPECT_EQ (countSounding (rig), 1);
}

TEST (PolySynth, KeysHeldWhenAGeneratorTakesOverAreReleased)
{
    KernelRig rig;
    rig.noteOn (60);
    rig.render (512);
    const int v = voicePlaying (rig, 60);

    NotesStateArpeggiatorOut generated;
    generated.changed = true;
    rig.synth().assignVoices (generated);
    rig.render (64);

    EXPECT_EQ (rig.voice (v).gate[0], 0.0f);
}

//==============================================================================
// The sustain pedal down and more notes than the voices can hold: the oldest notes give way, and
// a note taken away stays silent for good. No later pass of the allocator brings it back: not
// another key, not keys let go under the pedal, not the pedal lifted, not a key played once the
// voices have fallen free.
TEST (PolySynth, ANoteTakenAwayUnderTheSustainPedalNeverComesBack)
{
    constexpr double rate = 44100.0;
    constexpr int window = 16384;   // bins of 2.7 Hz: the whole tones below lie 12 bins apart or more

    // The sine lasts a minute, so the highest note plays throughout; -24 dB keeps ten of them
    // together far below full scale.
    const auto prepare = [] (KernelRig& rig)
    {
        rig.writeTone (60.0);
        rig.set (Volume, -24.0f);
    };

    KernelRig alone;
    prepare (alone);
    alone.noteOn (72);
    const auto single = testing_signals::windowedAmplitudeAt (alone.render (8192 + window)[0], noteToFrequency (72.0f), rate, 8192, 8192 + window);
    ASSERT_GT (single, 0.005);

    KernelRig rig;
    prepare (rig);
    std::vector<float> heard;

    const auto play = [&] (int length)
    {
        const auto from = heard.size();
        const auto out = rig.render (length)[0];
        heard.insert (heard.end(), out.begin(), out.end());
        return from;
    };

    const auto levelOf = [&] (int note, size_t from)
    {
        return testing_signals::windowedAmplitudeAt (heard, noteToFrequency ((float) note), rate, from, from + window) / single;
    };

    // Two keys held down throughout, then sixteen struck one after another, all under the pedal.
    rig.midi (0xb0, 64, 127);
    rig.noteOn (60);
    rig.noteOn (62);
    play (2048);
    std::vector<int> notes { 60, 62 };

    for (int note = 64; note <= 94; note += 2)
    {
        rig.noteOn (note);
        play (1024);
        rig.noteOff (note);
        play (1024);
        notes.push_back (note);
    }

    // Each note either sounds or has been taken away, the oldest first.
    const auto settled = play (window);
    std::vector<int> taken, sounding;

    for (int note : notes)
    {
        const auto level = levelOf (note, settled);

        if (level < 0.01)
            taken.push_back (note);
        else if (level > 0.5)
            sounding.push_back (note);
        else
            ADD_FAILURE() << "note " << note << " at " << level << " of a note's level";
    }

    ASSERT_GE (taken.size(), 4u);
    ASSERT_FALSE (sounding.empty());
    EXPECT_LT (taken.back(), sounding.front());

    const auto expectTakenSilent = [&] (const char* after, size_t from)
    {
        for (int note : taken)
            EXPECT_LT (levelOf (note, from), 0.01) << "note " << note << " came back after " << after;
    };

    rig.noteOn (96);
    play (1024);
    rig.noteOff (96);
    expectTakenSilent ("another key under the pedal", play (window));

    rig.noteOff (60);
    rig.noteOff (62);
    expectTakenSilent ("the held keys let go under the pedal", play (window));

    // Lifting the pedal ends every note: the voices fall free.
    rig.midi (0xb0, 64, 0);
    expectTakenSilent ("the pedal lifted", play (window));
    play (44100);

    rig.noteOn (58);
    const auto last = play (window);
    expectTakenSilent ("a key played on free voices", last);
    EXPECT_GT (levelOf (58, last), 0.5);
}

// Lifting the pedal ends the notes whose keys are up; a key still held keeps sounding.
TEST (PolySynth, LiftingThePedalEndsOnlyTheNotesWhoseKeysAreUp)
{
    KernelRig rig;
    rig.set (AmpRelease, 20.0f);
    rig.midi (0xb0, 64, 127);
    rig.noteOn (60);
    rig.noteOn (72);
    rig.noteOff (72);
    rig.render (4096);

    rig.midi (0xb0, 64, 0);
    const auto out = rig.render (16384)[0];

    const auto levelOf = [&] (int note)
    {
        return testing_signals::windowedAmplitudeAt (out, noteToFrequency ((float) note), 44100.0, 8192, 16384);
    };

    EXPECT_GT (levelOf (60), 0.1);
    EXPECT_LT (levelOf (72), 1.0e-3);
}

//==============================================================================
// Smoothed moves of the pitch, each new value arriving while the pitch is still on its way to the
// last (every 10 or 20 ms; the pitch bend is smoothed over 45 ms, the glide here takes 100 ms):
// the pitch heard goes on from where it is, towards the newest value and never faster than the
// values themselves move, so it never jumps back or ahead; and it settles on the last value.
TEST (PolySynth, APitchMoveInterruptedByANewValueGoesOnFromWhereItIs)
{
    constexpr double rate = 44100.0;

    struct Case
    {
        const char* what;
        bool glide;               // mono, gliding from note to note; else the pitch bend over 12 semitones
        int firstNote;
        int interval;             // samples between new values
        std::vector<int> values;  // the pitch bend's MSBs, or the notes pressed in turn
        double rampSeconds;
    };

    const auto sweep = [] (int to)
    {
        std::vector<int> values;

        for (int k = 1; k <= 20; ++k)
            values.push_back (64 + (int) std::lround ((to - 64) * k / 20.0));

        return values;
    };

    const Case cases[] {
        { "a pitch-bend sweep up", false, 72, 441, sweep (127), 0.045 },
        { "a pitch-bend sweep down", false, 72, 441, sweep (0), 0.045 },
        { "a glide on to ever higher notes", true, 60, 882, { 64, 67, 72, 76 }, 0.1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Each value as the pitch it leads to.
        std::vector<double> targets { (double) c.firstNote };

        for (int value : c.values)
            targets.push_back (c.glide ? value : c.firstNote + 12.0 * (value - 64) / (value < 64 ? 64.0 : 63.0));

        KernelRig rig;
        rig.writeTone (20.0);
        rig.set (PitchBend, 12.0f);

        if (c.glide)
        {
            rig.set (PolyMode, 0.0f);
            rig.set (Retrigger, 0.0f);
            rig.set (Glide, (float) c.rampSeconds * 1000.0f);
        }

        rig.noteOn (c.firstNote);
        rig.render (2205);
        auto heard = rig.render (2205)[0];

        for (int value : c.values)
        {
            if (c.glide)
                rig.noteOn (value);
            else
                rig.midi (0xe0, 0, value);

            const auto out = rig.render (c.interval, c.interval)[0];
            heard.insert (heard.end(), out.begin(), out.end());
        }

        const auto settled = rig.render (8820)[0];
        heard.insert (heard.end(), settled.begin(), settled.end());

        const auto track = pitchTrack (heard, rate);
        ASSERT_GT (track.size(), 100u);

        // The fastest the pitch may move: the whole way over the ramp's time, and no faster than
        // the largest step between two values over the time between them.
        const double direction = targets.back() > targets.front() ? 1.0 : -1.0;
        double largestStep = 0.0;

        for (size_t k = 1; k < targets.size(); ++k)
            largestStep = std::max (largestStep, std::abs (targets[k] - targets[k - 1]));

        const double fastest = std::min (std::abs (targets.back() - targets.front()) / (c.rampSeconds * rate),
                                         largestStep / c.interval);
        double largestBack = 0.0;

        for (size_t k = 0; k + 2 < track.size(); ++k)
        {
            const auto [t0, n0] = track[k];
            const auto [t2, n2] = track[k + 2];
            largestBack = std::max (largestBack, -direction * (track[k + 1].second - n0));
            EXPECT_LE (direction * (n2 - n0), fastest * (t2 - t0) * 1.2 + 0.02) << "a leap at sample " << t0;
        }

        EXPECT_LT (largestBack, 0.01) << "the pitch went back";
        EXPECT_NEAR (track.front().second, targets.front(), 0.01);
        EXPECT_NEAR (track.back().second, targets.back(), 0.01);
    }
}
