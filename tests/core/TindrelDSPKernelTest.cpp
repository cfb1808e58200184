#include "support/KernelRig.h"

#include "core/Random.h"
#include "core/Vector.h"

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    bool allVoicesIdle (KernelRig& rig)
    {
        for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
            if (! rig.voice (v).isIdle() || rig.voice (v).active)
                return false;

        return true;
    }

    float displayValue (const TindrelDSPKernel& kernel, int index, int entry = 0)
    {
        return kernel.getDisplayValues (index)[entry].load();
    }
}

TEST (TindrelDSPKernel, RendersAPieceAsTheLargestPowerOfTwoThenTheRest)
{
    for (auto [n, first, last] : { std::tuple { 1000, 512, 488 }, { 3, 2, 1 }, { 4096, 4096, 4096 }, { 1, 1, 1 }, { 64, 64, 64 } })
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (TindrelDSPKernel::firstSubBlockLength (n), first);

        KernelRig rig;
        rig.render (n, n);
        EXPECT_EQ (rig.kernel.parameterBuffers.blockLength, (uint64_t) last);
    }
}

TEST (TindrelDSPKernel, AtRestEveryVoiceStaysIdleAndTheOutputIsExactlyZero)
{
    KernelRig rig;
    const auto out = rig.render (44100);

    EXPECT_EQ (peakOf (out), 0.0f);
    EXPECT_TRUE (allVoicesIdle (rig));
}

TEST (TindrelDSPKernel, ANoteSoundsThenItsVoiceFallsIdleAgain)
{
    KernelRig rig;
    rig.set (AmpRelease, 50.0f);
    rig.noteOn (60);
    const auto held = rig.render (4410);
    rig.noteOff (60);
    rig.render (44100);

    EXPECT_GT (rmsOf (held[0], 1000), 0.05);
    EXPECT_TRUE (allVoicesIdle (rig));
    EXPECT_EQ (peakOf (rig.render (512)), 0.0f);
}

TEST (TindrelDSPKernel, TheOutputNeverLeavesFullScale)
{
    KernelRig rig;
    rig.set (Volume, 12.0f);
    rig.set (SampleGain, 24.0f);

    for (int note = 48; note < 62; ++note)
        rig.noteOn (note, 127);

    const auto out = rig.render (22050);

    EXPECT_EQ (peakOf (out), 1.0f);

    for (const auto& channel : out)
        EXPECT_TRUE (vec::allFinite (channel.data(), (int) channel.size()));
}

TEST (TindrelDSPKernel, VolumeMinusSixDecibelsHalvesTheLevel)
{
    const auto levelAt = [] (float decibels)
    {
        KernelRig rig;
        rig.set (Volume, decibels);
        rig.noteOn (60);
        return rmsOf (rig.render (8820)[0], 4410);
    };

    const auto full = levelAt (0.0f);
    ASSERT_GT (full, 0.05);
    EXPECT_NEAR (levelAt (-6.0f) / full, 0.5012, 1.0e-3);
}

TEST (TindrelDSPKernel, AMonoOutputHearsBothSidesOfTheSum)
{
    KernelRig stereo;
    KernelRig mono (44100.0, 1);

    for (auto* rig : { &stereo, &mono })
    {
        rig->set (Lfo1Destination1, 2.0f);   // "Pan", so the sides differ
        rig->set (Lfo1Amount1, 100.0f);
        rig->noteOn (60);
    }

    const auto both = stereo.render (8192);
    const auto one = mono.render (8192);

    for (size_t i = 0; i < one[0].size(); ++i)
        ASSERT_NEAR (one[0][i], 0.5f * (both[0][i] + both[1][i]), 1.0e-6f) << i;
}

//==============================================================================
// The host keeps the sample positions as it set them (so a saved state holds what it was
// given), and the voices hear them in order, whatever order they arrived in.
TEST (TindrelDSPKernel, SamplePositionsPlayTheSameInAnyOrder)
{
    const std::vector<std::pair<int, float>> positions { { SampleStart, 30.0f }, { SampleEnd, 60.0f }, { LoopStart, 45.0f } };
    std::vector<std::vector<float>> reference;

    std::vector<int> order { 0, 1, 2 };

    do
    {
        KernelRig rig;

        // Start from far-off positions, as a session that restores another's state would.
        rig.set (SampleStart, 80.0f);
        rig.set (LoopStart, 90.0f);
        rig.set (SampleEnd, 10.0f);
        rig.set (LoopMode, 1.0f);

        for (auto i : order)
            rig.set (positions[(size_t) i].first, positions[(size_t) i].second);

        for (const auto& [index, value] : positions)
            EXPECT_EQ (rig.kernel.getCurrentValue (index), value);

        EXPECT_EQ (rig.voice (0).sampler.start, 30.0f);
        EXPECT_EQ (rig.voice (0).sampler.end, 60.0f);
        EXPECT_EQ (rig.voice (0).sampler.loopStart, 45.0f);

        rig.noteOn (60);
        const auto out = rig.render (8192);

        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ (out, reference);
    }
    while (std::next_permutation (order.begin(), order.end()));
}

TEST (TindrelDSPKernel, CrossedSamplePositionsAreHeardInOrder)
{
    KernelRig rig;
    rig.set (SampleStart, 70.0f);
    rig.set (SampleEnd, 40.0f);
    rig.set (LoopStart, 90.0f);

    // The host keeps what it set; the voices play from the end's position.
    EXPECT_EQ (rig.kernel.getCurrentValue (SampleStart), 70.0f);
    EXPECT_EQ (rig.voice (5).sampler.start, 40.0f);
    EXPECT_EQ (rig.voice (5).sampler.end, 40.0f);
    EXPECT_EQ (rig.voice (5).sampler.loopStart, 40.0f);
}

//==============================================================================
TEST (TindrelDSPKernel, RandomisingKeepsTheFilterAndTheArpeggiatorUsable)
{
    TindrelDSPKernel kernel;
    Random::seed (7);
    int lowPassesWithTypeOne = 0;

    for (int round = 0; round < 200; ++round)
    {
        float type = -1.0f, cutoff = -1.0f;

        for (const auto& [parameter, value] : kernel.createRandomParameterValues())
        {
            if (parameter->index == ArpeggiatorSyncMode)
                EXPECT_EQ (value, 0.0f);
            else if (parameter->index == FilterType)
                type = value;
            else if (parameter->index == FilterCutoff)
                cutoff = value;
        }

        ASSERT_TRUE (type == 0.0f || type == 1.0f) << type;

        if (type == 1.0f)
        {
            ++lowPassesWithTypeOne;
            EXPECT_GE (cutoff, 20.0f);
            EXPECT_LE (cutoff, 300.0f);
        }
        else
        {
            EXPECT_GE (cutoff, 1500.0f);
        }
    }

    EXPECT_GT (lowPassesWithTypeOne, 50);
}

//==============================================================================
TEST (TindrelDSPKernel, PolyModeOffReleasesEveryVoiceButTheFirst)
{
    KernelRig rig;

    for (int note : { 60, 64, 67 })
        rig.noteOn (note);

    rig.render (1024);
    rig.set (PolyMode, 0.0f);
    rig.render (64);

    EXPECT_EQ (rig.voice (0).currentNote.note, 60);
    EXPECT_EQ (rig.voice (0).gate[63], 1.0f);

    for (int v = 1; v < SamplerPolySynth::numVoices; ++v)
        EXPECT_EQ (rig.voice (v).gate[0], 0.0f) << v;
}

// Switched off while it plays, the arpeggiator leaves no note behind: the held keys sound.
TEST (TindrelDSPKernel, TurningTheArpeggiatorOffHandsTheKeysBackToTheVoices)
{
    KernelRig rig;
    rig.set (ArpeggiatorFreeRate, 50.0f);
    rig.noteOn (60);
    rig.noteOn (67);
    rig.render (512);
    rig.set (ArpeggiatorState, 1.0f);
    rig.render (4410);
    rig.set (ArpeggiatorState, 0.0f);
    rig.render (64);

    int sounding = 0;

    for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
    {
        const auto& note = rig.voice (v).currentNote;

        if (note.velocity != 0)
        {
            EXPECT_TRUE (note.note == 60 || note.note == 67) << note.note;
            ++sounding;
        }
    }

    EXPECT_EQ (sounding, 2);
}

TEST (TindrelDSPKernel, TheArpeggiatorRestartsWhenAllKeysWereReleased)
{
    KernelRig rig;
    rig.set (ArpeggiatorState, 1.0f);
    rig.set (ArpeggiatorPlayMode, 1.0f);     // "Up"
    rig.set (ArpeggiatorFreeRate, 100.0f);
    rig.set (MotionSeqState, 1.0f);
    rig.set (MotionSeqArpReset, 1.0f);

    const auto firstNotes = [&rig]
    {
        std::vector<int> notes;

        for (int block = 0; block < 40 && notes.size() < 2; ++block)
        {
            rig.render (256);

            for (int v = 0; v < SamplerPolySynth::numVoices; ++v)
                if (rig.voice (v).currentNote.velocity != 0 && (notes.empty() || notes.back() != rig.voice (v).currentNote.note))
                    notes.push_back (rig.voice (v).currentNote.note);
        }

        return notes;
    };

    for (int note : { 60, 64, 67 })
        rig.noteOn (note);

    EXPECT_EQ (firstNotes(), (std::vector<int> { 60, 64 }));
    EXPECT_EQ (displayValue (rig.kernel, MotionSeqCurrentStep), 1.0f);

    for (int note : { 60, 64, 67 })
        rig.noteOff (note);

    rig.render (8192);

    // From the first step again, and the sequencer with it.
    for (int note : { 60, 64, 67 })
        rig.noteOn (note);

    EXPECT_EQ (firstNotes(), (std::vector<int> { 60, 64 }));
    EXPECT_EQ (displayValue (rig.kernel, MotionSeqCurrentStep), 1.0f);
}

// Notes that start in the same piece move the note-triggered sequencer on by one step.
TEST (TindrelDSPKernel, NotesStartedTogetherAdvanceTheMotionSequencerOnce)
{
    KernelRig rig;
    rig.set (MotionSeqState, 1.0f);

    for (int chord : { 0, 1 })
    {
        rig.noteOn (60 + chord);
        rig.noteOn (64 + chord);
        rig.render (512);
        EXPECT_EQ (displayValue (rig.kernel, MotionSeqCurrentStep), (float) chord);
    }
}

// The motion sequencer on the host's beat (4 steps a beat, 6,000 samples at 120 BPM and 48 kHz)
// turning the volume up by its first step and down to nothing by the others: a note held while
// the host stands stopped at the song start is heard at the first step's level from the first
// sample the host plays, for host blocks shorter and longer than a tick of the clock (250
// samples), and silent from the second step on.
TEST (TindrelDSPKernel, TheMotionSequencerOnTheBeatIsHeardFromTheFirstSampleTheHostPlays)
{
    constexpr int stepLength = 6000;

    for (int blockSize : { 32, 100, 512, 4096 })
    {
        SCOPED_TRACE (blockSize);
        const auto standing = (9600 / blockSize + 1) * blockSize;

        const auto render = [&] (bool sequenced)
        {
            KernelRig rig (48000.0);
            rig.set (MotionSeqState, sequenced ? 1.0f : 0.0f);
            rig.set (MotionSeqMode, 1.0f);
            rig.set (MotionSeqDestination1, 1.0f);   // "Volume"
            rig.set (MotionSeqAmount1, 100.0f);

            for (int step = 0; step < Sequencer::numSteps; ++step)
                rig.set (MotionSeqStep01 + step, step == 0 ? 1.0f : 0.0f);

            rig.kernel.transport.isPlaying = false;
            rig.noteOn (60);
            auto out = rig.render (standing, blockSize)[0];

            rig.kernel.transport.isPlaying = true;
            const auto played = rig.render (2 * stepLength, blockSize)[0];
            out.insert (out.end(), played.begin(), played.end());
            return out;
        };

        const auto heard = render (true);
        const auto plain = render (false);
        const auto gain = [&] (int from, int length)
        {
            const auto start = (size_t) (standing + from);
            return rmsOf (heard, start, start + (size_t) length) / rmsOf (plain, start, start + (size_t) length);
        };

        ASSERT_GT (rmsOf (plain, (size_t) standing - 2400, (size_t) standing), 0.05);
        EXPECT_NEAR (gain (-2400, 2400), 1.0, 1.0e-3) << "unchanged while the host stands";
        EXPECT_NEAR (gain (0, 250), 2.0, 0.02) << "the first step from the first sample";
        EXPECT_NEAR (gain (0, stepLength), 2.0, 0.02) << "for the whole step";
        EXPECT_LT (gain (stepLength, stepLength), 0.01) << "then the second step";
    }
}

//==============================================================================
// While an editor is attached (and before the first one opens) every display value follows
// the engine; with none attached only the meter and the sequencer step do.
TEST (TindrelDSPKernel, DisplayValuesFollowTheEngineWhileAnEditorMayShowThem)
{
    KernelRig rig;
    rig.set (MotionSeqState, 1.0f);
    rig.set (MotionSeqMode, 1.0f);
    rig.set (AmpRelease, 20.0f);
    rig.kernel.transport.isPlaying = true;

    rig.midi (0xb0, 1, 127);
    rig.noteOn (60);
    rig.render (4410);

    EXPECT_NEAR (displayValue (rig.kernel, ModWheelFeedback), 1.0f, 1.0e-6f);
    EXPECT_GT (displayValue (rig.kernel, Peak, 0), 0.0f);
    EXPECT_GE (displayValue (rig.kernel, MotionSeqCurrentStep), 0.0f);
    EXPECT_NEAR (displayValue (rig.kernel, AmpSustain), 0.85f, 1.0e-6f);

    rig.kernel.editorAttached = false;
    rig.midi (0xb0, 1, 0);
    rig.noteOff (60);
    rig.set (AmpSustain, 0.25f);
    const auto step = displayValue (rig.kernel, MotionSeqCurrentStep);
    rig.render (44100);

    EXPECT_NEAR (displayValue (rig.kernel, ModWheelFeedback), 1.0f, 1.0e-6f);
    EXPECT_NEAR (displayValue (rig.kernel, AmpSustain), 0.85f, 1.0e-6f);
    EXPECT_NE (displayValue (rig.kernel, MotionSeqCurrentStep), step);
    EXPECT_EQ (displayValue (rig.kernel, Peak, 0), 0.0f);   // silence, offset mode

    rig.kernel.editorAttached = true;
    rig.render (64);

    EXPECT_EQ (displayValue (rig.kernel, ModWheelFeedback), 0.0f);
    EXPECT_NEAR (displayValue (rig.kernel, AmpSustain), 0.25f, 1.0e-6f);
}

// A destination's display shows the newest voice's modulated value, and the plain value again
// once nothing modulates it, though no parameter moved in between.
TEST (TindrelDSPKernel, ADisplayedDestinationReturnsToItsValueWhenModulationStops)
{
    KernelRig rig;
    rig.set (ModWheelDestination1, 27.0f);   // "AmpSustain"
    rig.set (ModWheelAmount1, 50.0f);
    rig.noteOn (60);
    rig.render (4410);

    const float plain = displayValue (rig.kernel, AmpSustain);

    rig.midi (0xb0, 1, 127);
    rig.render (4410);
    EXPECT_GT (displayValue (rig.kernel, AmpSustain), plain + 0.1f);

    // The wheel's own ramp settles at 0: from then on no voice copies the sustain.
    rig.midi (0xb0, 1, 0);
    rig.render (4410);
    EXPECT_EQ (displayValue (rig.kernel, AmpSustain), plain);
}
