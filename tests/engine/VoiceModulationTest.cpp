/*
 * Tests how VoiceModulation routes each source (mod wheel, pressure, slide, motion sequence,
 * envelope and two LFOs) to a voice's pitch, volume, pan and sample offset signals, to its own
 * parameter copies and to settings shared by all voices. VoiceRig puts fourteen TestVoices over
 * one ParameterKernel and ParameterBufferList. The kernel's onChange forwards every parameter
 * change to each voice. A sub-block first renders the kernel's ramps, then resets each voice's
 * pitch and active flag and runs SamplerPolySynth::renderModulationPass. valueAt then reads the
 * last sample of the sub-block from either a voice's signal vector or its parameter copy.
 */
#include "core/ModulationTargets.h"
#include "core/ParameterBufferList.h"
#include "core/ParameterIndex.h"
#include "core/TindrelDSPKernel.h"
#include "core/TindrelParameterList.h"
#include "engine/NoteConversions.h"
#include "engine/SamplerPolySynth.h"
#include "engine/VoiceModulation.h"
#include "support/AllocationCounter.h"
#include "support/ModulationDestinations.h"
#include "support/ParameterKernel.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace ParameterIndex;

namespace
{
    // Holds the blocks a voice reads its sources from and writes its signals to, each maxBlockSize
    // long. Gate and velocity start at 1.
    struct TestVoice
    {
        // The first four vectors are outputs handed out through signals(). The rest are per-voice
        // source inputs.
        std::vector<float> pitch, volume, pan, sampleOffset, gate, trigger, velocity, pressure, slide;
        VoiceModulation modulation;

        TestVoice()
            : pitch (maxBlockSize), volume (maxBlockSize), pan (maxBlockSize), sampleOffset (maxBlockSize),
              gate (maxBlockSize, 1.0f), trigger (maxBlockSize), velocity (maxBlockSize, 1.0f),
              pressure (maxBlockSize), slide (maxBlockSize)
        {
        }

        // renderModulation later writes through these pointers, and valueAt reads the results back
        // from the vectors, so the vectors must never be resized after buildModulationTargets.
        VoiceSignals signals() { return { pitch.data(), volume.data(), pan.data(), sampleOffset.data() }; }

        // What the poly synth's modulation pass asks of a voice.
        void renderModulation (int n, const float* modWheel, const float* motion, VornixDSP::DecayBatch* batch = nullptr)
        {
            // The brace list must keep this order: mod wheel, pressure, slide, motion, gate,
            // trigger, velocity.
            modulation.renderModulation (n, { modWheel, pressure.data(), slide.data(), motion, gate.data(), trigger.data(), velocity.data() }, batch);
        }

        void applyEnvelopeModulation (int n) { modulation.applyEnvelopeModulation (n); }
        void renderLfo (int n, int lfo, Lfo::SharedRender* shared) { modulation.renderLfo (n, lfo, trigger.data(), shared); }

        // No amplitude or filter envelopes of its own.
        void renderEnvelopes (int, VornixDSP::DecayBatch*) {}
        // With both envelope hooks empty, only VoiceModulation's own envelope and LFOs produce
        // modulation.
        void finishEnvelopes (int, Lfo::SharedRender*) {}

        // Rewritten by renderSubBlock before every pass.
        bool active = true;
    };

    // dispatchedMotion is not a slot of its own. It shares motion's slot and differs only in how
    // setSource feeds it.
    enum Source { wheel, pressure, slide, motion, dispatchedMotion, envelope, lfo1, lfo2 };

    struct SourceSlot
    {
        // level is the first argument given to destinationIndex along with the destination's name.
        // Motion and dispatched motion both use 3.
        int destinationParameter, amountParameter, level;
    };

    SourceSlot slotOf (Source source)
    {
        switch (source)
        {
            case wheel:            return { ModWheelDestination1, ModWheelAmount1, 4 };
            case pressure:         return { PressureDestination1, PressureAmount1, 4 };
            case slide:            return { SlideDestination1, SlideAmount1, 4 };
            case motion:
            case dispatchedMotion: return { MotionSeqDestination1, MotionSeqAmount1, 3 };
            case envelope:         return { EnvelopeDestination1, EnvelopeAmount1, 2 };
            case lfo1:             return { Lfo1Destination1, Lfo1Amount1, 0 };
            case lfo2:             return { Lfo2Destination1, Lfo2Amount1, 1 };
        }

        // Reached only by a value outside the enum, which gives a slot of zeros.
        return {};
    }

}

// Fourteen voices over the instrument's parameters, driven per sub-block as the poly synth
// drives them: voices 0 .. activeVoices - 1 render, then one voice drives the shared settings.
class VoiceRig
{
public:
    static constexpr int numVoices = 14;

    // The order matters. Buffers exist for every host parameter before voice blocks are allocated,
    // and the voices build their targets only after that. onChange is installed before the
    // defaults are set, so every voice receives each default through setParameter.
    VoiceRig()
    {
        auto& parameters = kernel.getParameterList();

        for (auto* p : parameters.hostParameters)
            buffers.ensureBuffer ((uint64_t) p->index);

        TindrelDSPKernel::allocateVoiceBlocks (buffers);

        for (int v = 0; v < numVoices; ++v)
        {
            voices.push_back (std::make_unique<TestVoice>());
            voices.back()->modulation.prepare (44100.0);
            // The voice index v selects that voice's copies in the buffers.
            voices.back()->modulation.buildModulationTargets (parameters, buffers, (uint64_t) v, voices.back()->signals());
        }

        kernel.onChange = [this] (int index, float value)
        {
            for (auto& voice : voices)
                voice->modulation.setParameter (index, value);
        };

        for (auto* p : parameters.hostParameters)
            set (p->index, p->defaultValue);
    }

    void set (int index, float value) { kernel.setParameter (index, value, 0); }

    // Both parameters go through the kernel, so every voice gets the new destination and amount at
    // once.
    void route (Source source, const std::string& destination, float amount)
    {
        const auto slot = slotOf (source);
        set (slot.destinationParameter, destinationIndex (slot.level, destination));
        set (slot.amountParameter, amount);
    }

    // The wheel and motion blocks are shared by all voices, while pressure and slide are filled
    // for every voice. The envelope and the LFOs ignore value and are set up to rest at 1.
    void setSource (Source source, float value)
    {
        switch (source)
        {
            case wheel:    std::fill (modWheel.begin(), modWheel.end(), value); break;
            case motion:   std::fill (motionBlock.begin(), motionBlock.end(), value); break;
            case pressure: for (auto& v : voices) std::fill (v->pressure.begin(), v->pressure.end(), value); break;
            case slide:    for (auto& v : voices) std::fill (v->slide.begin(), v->slide.end(), value); break;

            case dispatchedMotion:
                // The block holds 0.9 while each voice holds value. A result that follows value
                // therefore shows the voice's dispatched value is read, not the block.
                std::fill (motionBlock.begin(), motionBlock.end(), 0.9f);

                for (auto& v : voices)
                {
                    v->modulation.motionDispatch = true;
                    v->modulation.dispatchedMotion = value;
                }
                break;

            // A gate held from the start and full sustain: the envelope rests at 1.
            case envelope: set (EnvelopeSustain, 1.0f); break;

            // Square LFOs rest at +1 for the first half of their cycle.
            case lfo1: set (Lfo1Waveform, 4.0f); break;
            case lfo2: set (Lfo2Waveform, 4.0f); break;
        }
    }

    // The kernel's part of a sub-block: every ramp renders and the voices' copies go stale.
    void renderParameters (int n)
    {
        kernel.renderParameterBlocks (buffers, n);

        // valueAt and unmodulated read sample lastLength - 1 of this sub-block.
        lastLength = n;
    }

    // The poly synth's modulation pass over the voices that sound, each at note 60.
    void renderSubBlock (int n)
    {
        renderParameters (n);

        for (int v = 0; v < numVoices; ++v)
        {
            auto& voice = *voices[(size_t) v];
            // The flag is reset every sub-block, so a change to activeVoices between renders takes
            // effect at the next one.
            voice.active = v < activeVoices;
            // Only the first n samples are reset to note 60. Modulation added in the previous
            // sub-block does not carry over.
            std::fill (voice.pitch.begin(), voice.pitch.begin() + n, 60.0f);
        }

        // newestVoice and publishedLfo are handed to the pass unchanged. Tests change newestVoice
        // to choose which voice drives the shared settings.
        SamplerPolySynth::renderModulationPass (voices, n, modWheel.data(), motionBlock.data(), newestVoice, publishedLfo);
    }

    void renderSubBlocks (int count, int n = 256)
    {
        for (int i = 0; i < count; ++i)
            renderSubBlock (n);
    }

    // The last value of the sub-block at a destination, as the voice will read it.
    float valueAt (int voice, const std::string& destination)
    {
        auto& v = *voices[(size_t) voice];
        // A sub-block must be rendered first: with lastLength at 0 the subtraction wraps to the
        // largest size_t.
        const auto last = (size_t) lastLength - 1;

        if (destination == "Pitch")        return v.pitch[last];
        if (destination == "Volume")       return v.volume[last];
        if (destination == "Pan")          return v.pan[last];
        if (destination == "SampleOffset") return v.sampleOffset[last];

        // Any other name must be a parameter, because the result of findParameter is used without
        // a null check.
        const auto* p = kernel.getParameterList().findParameter (destination);
        return buffers.getBuffer ((uint64_t) voice, (uint64_t) p->index)[last];
    }

    // Reads the kernel's rendered value before any voice modulates it.
    float unmodulated (int index) { return buffers.getRecord ((uint64_t) index)->data[lastLength - 1]; }

    ParameterKernel kernel;
    ParameterBufferList buffers;
    std::vector<std::unique_ptr<TestVoice>> voices;
    std::vector<float> modWheel = std::vector<float> (maxBlockSize);
    std::vector<float> motionBlock = std::vector<float> (maxBlockSize);
    // Voices 0 .. activeVoices - 1 count as sounding in each sub-block.
    int activeVoices = 1;
    int newestVoice = 0;
    SamplerPolySynth::PublishedLfoValues publishedLfo {};
    int lastLength = 0;
};

TEST (VoiceModulation, EachSourceMovesItsDestinationByItsAmount)
{
    struct Case
    {
        Source source;
        float sourceValue;
        const char* destination;
        float amount;
        float expected;
        float tolerance;
        const char* why;
    };

    // For example, the envelope row starts from 20 x 1000^0.5, about 632 Hz, and expects 20 x
    // 1000^0.75, about 3557 Hz.
    const Case cases[] = {
        { wheel, 1.0f, "Pitch", 100, 72.0f, 1e-4f, "a full wheel adds an octave" },
        { wheel, 0.0f, "Pitch", 100, 60.0f, 0.0f, "a wheel at 0 adds nothing to a one-sided destination" },
        { wheel, 0.0f, "Pan", 100, -1.0f, 1e-6f, "on a two-sided destination the wheel spans -1..1" },
        { wheel, 0.75f, "Volume", 50, 1.25f, 1e-6f, "three quarters of the wheel: a quarter up at half amount" },
        { pressure, 0.5f, "SampleOffset", 40, 20.0f, 1e-4f, "percent of the sample" },
        { slide, -0.5f, "FilterResonance", 100, -22.2f, 1e-3f, "-3 dB, down 0.4 of its 48 dB" },
        { motion, 0.25f, "CloudPosition", 100, 0.7f, 1e-6f, "50 % up by 0.8 x 0.25 of the range" },
        { dispatchedMotion, -0.5f, "Tune", 100, -10.0f, 0.0f, "the note's dispatched value, -9.6 in whole semitones" },
        { envelope, 1.0f, "FilterCutoff", 25, frequencyToNote (20.0f * std::pow (1000.0f, 0.75f)), 0.01f,
          "from the geometric middle of 20..20000 Hz a quarter of the pitch range up" },
        { envelope, 1.0f, "FilterCutoff", -100, frequencyToNote (20.0f), 0.01f, "down to 20 Hz, not beyond" },
        { lfo1, 1.0f, "AmpAttack", 50, 2001.75f, 2.0f, "halfway along the cubic curve from 2 ms (the LFO's smoothing "
                                                       "leaves it a hair below 1)" },
        { lfo2, 1.0f, "Lfo1FreeRate", 100, 40.0f, 1e-3f, "LFO 2 reaches LFO 1's rate" },
        { wheel, 0.5f, "GranularSpeed", 50, 0.5f, 1e-4f, "from 0 a quarter along the two-sided cubic curve" },
        { wheel, 1.0f, "Octave", 100, 2.0f, 0.0f, "3.2 octaves up stops at the top step" },
        { wheel, 1.0f, "Octave", 20, 1.0f, 0.0f, "0.64 of an octave is a whole one" },
        { wheel, 0.5f, "DelayMix", 50, 70.0f, 1e-4f, "a shared setting" },
        { pressure, 1.0f, "ReverbLowCut", -50, frequencyToNote (20.0f), 0.01f, "a shared frequency at its floor" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // A fresh rig per case, so no routing from an earlier case survives.
        VoiceRig rig;
        // sqrt (20 x 20000) is about 632.5 Hz.
        rig.set (FilterCutoff, std::sqrt (20.0f * 20000.0f)); // the geometric middle of its range
        rig.set (GranularSpeed, 0.0f);
        rig.activeVoices = 4;
        rig.newestVoice = 3;

        rig.setSource (c.source, c.sourceValue);
        rig.route (c.source, c.destination, c.amount);
        // Forty sub-blocks of 256 samples are 10240 samples, about 0.23 s at 44100 Hz, which gives
        // smoothing and the envelope time to settle.
        rig.renderSubBlocks (40);

        // Every sounding voice must show the same result, including voices other than the newest.
        for (int v = 0; v < rig.activeVoices; ++v)
            EXPECT_NEAR (rig.valueAt (v, c.destination), c.expected, c.tolerance) << c.destination << ", voice " << v;
    }
}

TEST (VoiceModulation, NoneOrANullAmountChangesNothing)
{
    VoiceRig rig;
    rig.setSource (wheel, 0.7f);
    rig.setSource (pressure, 1.0f);
    rig.route (wheel, "None", 100);
    // An amount of 0 on a real destination must change as little as the "None" destination does.
    rig.route (pressure, "FilterCutoff", 0);
    rig.renderSubBlocks (2);

    EXPECT_EQ (rig.valueAt (0, "Pitch"), 60.0f);
    EXPECT_EQ (rig.valueAt (0, "Volume"), 1.0f);
    EXPECT_EQ (rig.valueAt (0, "Pan"), 0.0f);
    EXPECT_EQ (rig.valueAt (0, "SampleOffset"), 0.0f);

    // Sample 0 of voice 0's copy is compared with the last unmodulated sample. This holds only
    // because the defaults stay constant.
    for (const auto& entry : TindrelDSPKernel::getPerVoiceParameterTable())
        EXPECT_EQ (rig.buffers.getBuffer (0, entry.first)[0], rig.unmodulated ((int) entry.first)) << "parameter " << entry.first;
}

TEST (VoiceModulation, ChoosingAnotherDestinationMovesTheModulation)
{
    VoiceRig rig;
    rig.setSource (wheel, 0.0f);
    rig.route (wheel, "Pan", 100);
    rig.renderSubBlock (256);
    EXPECT_FLOAT_EQ (rig.valueAt (0, "Pan"), -1.0f);

    rig.route (wheel, "FilterCutoff", 100);
    rig.setSource (wheel, 0.5f);
    rig.renderSubBlock (256);
    // Moving the wheel away from Pan returns Pan to its unmodulated 0 in the very next sub-block.
    EXPECT_EQ (rig.valueAt (0, "Pan"), 0.0f);
    EXPECT_GT (rig.valueAt (0, "FilterCutoff"), rig.unmodulated (FilterCutoff) + 12.0f) << "an octave up at least";

    rig.route (wheel, "DelayMix", 100);
    rig.renderSubBlock (256);
    // Likewise, cutoff drops back exactly to its unmodulated value once the wheel moves on.
    EXPECT_EQ (rig.valueAt (0, "FilterCutoff"), rig.unmodulated (FilterCutoff));
    EXPECT_FLOAT_EQ (rig.valueAt (0, "DelayMix"), 90.0f);
}

// Every source of a voice has its own choice: LFO 1's list ends before LFO 2's settings, so an
// index beyond it (which its parameter's range never gives) modulates nothing.
TEST (VoiceModulation, AnIndexBeyondTheSourcesListChoosesNone)
{
    VoiceRig rig;
    rig.setSource (lfo1, 1.0f);
    rig.set (Lfo1Amount1, 100.0f);

    // The index is set on the voices directly, bypassing the kernel, so only the voices ever see
    // it.
    for (auto& voice : rig.voices)
        voice->modulation.setParameter (Lfo1Destination1, destinationIndex (2, "Lfo2FreeRate"));

    rig.renderSubBlocks (4);
    EXPECT_EQ (rig.valueAt (0, "Lfo2FreeRate"), rig.unmodulated (Lfo2FreeRate));
}

TEST (VoiceModulation, LfoTwoChangesLfoOnesRateInTheSameSubBlock)
{
    VoiceRig rig;
    rig.set (Lfo2Waveform, 4.0f);         // square: +1 for the first half of its cycle
    rig.set (Lfo2FreeRate, 0.0625f);      // a half cycle of 8 s
    // LFO 2 stays at +1 for the first 8 s, so every measured second sits in that half of its
    // cycle.
    rig.route (lfo2, "Lfo1FreeRate", 100);

    const auto crossingsInOneSecond = [&rig]
    {
        int crossings = 0;
        float previous = 0.0f;

        // 172 sub-blocks of 256 samples are 44032 samples, about one second at 44100 Hz.
        for (int block = 0; block < 172; ++block)
        {
            rig.renderSubBlock (256);
            const auto* lfo = rig.voices[0]->modulation.getLfoOutput (VoiceModulation::lfo1);

            for (int i = 0; i < 256; ++i)
            {
                // Counts sign changes. previous restarts at 0 with each call, so the first sample
                // can count as one.
                crossings += (previous < 0.0f) != (lfo[i] < 0.0f) ? 1 : 0;
                previous = lfo[i];
            }
        }

        return crossings;
    };

    // A 40 Hz square changes sign twice per cycle, which is about 80 times in the second.
    EXPECT_NEAR (crossingsInOneSecond(), 80, 2) << "LFO 1 runs at 40 Hz";

    rig.set (Lfo2Amount1, 0.0f);
    // With LFO 2's amount at 0, LFO 1 returns to its own rate, and 1 Hz gives two sign changes in
    // a second.
    EXPECT_NEAR (crossingsInOneSecond(), 2, 1) << "LFO 1 back at 1 Hz";
}

// A setting shared by all voices is modulated once per sub-block, so its depth does not depend
// on how many voices sound.
TEST (VoiceModulation, SharedSettingsAreModulatedOnceWhateverTheVoiceCount)
{
    std::vector<float> results[2];

    for (int pass = 0; pass < 2; ++pass)
    {
        VoiceRig rig;
        // The first pass has one voice sounding and the second has all fourteen. Each time the
        // newest voice is the last sounding one.
        rig.activeVoices = pass == 0 ? 1 : VoiceRig::numVoices;
        rig.newestVoice = rig.activeVoices - 1;
        rig.setSource (wheel, 0.5f);
        rig.setSource (envelope, 1.0f);
        rig.setSource (lfo1, 1.0f);
        rig.setSource (motion, -0.5f);
        rig.route (wheel, "DelayMix", 50);
        rig.route (envelope, "ReverbMix", -25);
        rig.route (lfo1, "DelayFreeTime", 10);
        rig.route (motion, "ReverbColor", 100);
        rig.renderSubBlocks (8);

        for (const char* destination : { "DelayMix", "ReverbMix", "DelayFreeTime", "ReverbColor" })
            results[pass].push_back (rig.valueAt (0, destination));

        // DelayMix: the wheel at 0.5 with 50 % takes it to 70. ReverbMix: the envelope at 1 with
        // -25 % takes it to 30.
        EXPECT_FLOAT_EQ (results[pass][0], 70.0f);
        EXPECT_FLOAT_EQ (results[pass][1], 30.0f);
    }

    // Exact equality: a single voice and fourteen voices must give bit-identical shared values.
    EXPECT_EQ (results[0], results[1]);
}

// The newest voice drives the shared settings while it sounds; once it has gone quiet its
// sources are stale, and voice 0, which renders in every sub-block, takes over.
TEST (VoiceModulation, TheNewestSoundingVoiceDrivesTheSharedSettings)
{
    VoiceRig rig;
    rig.activeVoices = VoiceRig::numVoices;

    // Voice v holds pressure v / 20, so each voice would drive the shared setting to a different
    // value.
    for (int v = 0; v < VoiceRig::numVoices; ++v)
        std::fill (rig.voices[(size_t) v]->pressure.begin(), rig.voices[(size_t) v]->pressure.end(), (float) v / 20.0f);

    rig.route (pressure, "DelayMix", 100);

    rig.newestVoice = 7;
    rig.renderSubBlock (256);
    // Voice 7 holds pressure 7 / 20 = 0.35, giving 50 + 80 x 0.35 = 78.
    EXPECT_FLOAT_EQ (rig.valueAt (0, "DelayMix"), 50.0f + 80.0f * 0.35f);

    rig.activeVoices = 4;
    rig.renderSubBlock (256);
    // With only four voices sounding, voice 7 is silent. Voice 0, with pressure 0, drives, and
    // DelayMix stays at 50.
    EXPECT_FLOAT_EQ (rig.valueAt (0, "DelayMix"), 50.0f);

    // Returns the newest voice while it sounds and 0 otherwise, including for -1.
    EXPECT_EQ (sharedModulationVoice (-1, false), 0);
    EXPECT_EQ (sharedModulationVoice (5, true), 5);
    EXPECT_EQ (sharedModulationVoice (5, false), 0);
}

// Each sub-block starts from the unmodulated values: constant sources give constant results.
TEST (VoiceModulation, NothingBuildsUpOverSubBlocks)
{
    VoiceRig rig;
    rig.set (FilterCutoff, std::sqrt (20.0f * 20000.0f));
    rig.activeVoices = VoiceRig::numVoices;
    rig.newestVoice = 13;
    rig.setSource (wheel, 1.0f);
    rig.setSource (pressure, 0.5f);
    rig.setSource (slide, 0.25f);
    rig.setSource (motion, 0.5f);
    rig.setSource (envelope, 1.0f);
    rig.route (wheel, "Pan", 50);
    rig.route (pressure, "FilterCutoff", 50);
    rig.route (slide, "SampleOffset", 100);
    rig.route (motion, "DelayMix", 20);
    rig.route (envelope, "Volume", -30);
    // The mod wheel's second slot modulates another modulation amount, LFO 1's first amount.
    rig.set (ModWheelDestination2, destinationIndex (4, "Lfo1Amount1"));
    rig.set (ModWheelAmount2, 10.0f);

    const char* destinations[] = { "Pan", "FilterCutoff", "SampleOffset", "DelayMix", "Volume", "Lfo1Amount1" };
    // For example, Volume: 1 down 30 % is 0.7. DelayMix: 50 + 80 x 0.5 x 0.2 = 58.
    const float expected[] = { 0.5f, frequencyToNote (20.0f * std::pow (1000.0f, 0.75f)), 25.0f, 58.0f, 0.7f, 16.0f };

    for (int block = 0; block < 100; ++block)
    {
        // Alternating sub-block lengths make sure the results do not depend on how long a
        // sub-block is.
        rig.renderSubBlock (block % 2 == 0 ? 512 : 488);

        if (block == 0)
            continue; // the envelope's attack

        // Checks voice 0 and the newest voice, 13.
        for (int v : { 0, 13 })
            for (size_t d = 0; d < std::size (destinations); ++d)
                ASSERT_NEAR (rig.valueAt (v, destinations[d]), expected[d], 1e-3f)
                    << destinations[d] << ", voice " << v << ", sub-block " << block;
    }
}

// A voice writes its own blocks only: never another voice's parameter copies, and the shared
// settings only when it is asked to drive them.
TEST (VoiceModulation, AVoiceWritesOnlyItsOwnBlocks)
{
    VoiceRig rig;
    rig.activeVoices = VoiceRig::numVoices;
    rig.newestVoice = 0;
    // One ordinary sub-block renders before any routing, so every block starts out unmodulated.
    rig.renderSubBlock (256);

    rig.setSource (wheel, 1.0f);
    rig.setSource (pressure, 1.0f);
    rig.setSource (slide, 1.0f);
    rig.setSource (envelope, 1.0f);
    rig.route (wheel, "FilterCutoff", 100);
    rig.route (pressure, "DelayMix", 25);
    rig.route (slide, "AmpDecay", 100);
    rig.route (envelope, "ReverbMix", 100);
    rig.set (ModWheelDestination2, destinationIndex (4, "ReverbLength"));
    rig.set (ModWheelAmount2, 100.0f);

    // Everything but voice 5's copies, as the other voices left it.
    const auto snapshot = [&rig]
    {
        std::vector<float> values;

        for (auto* p : rig.kernel.getParameterList().hostParameters)
        {
            const auto* record = rig.buffers.getRecord ((uint64_t) p->index);

            // A record with a voice count of 1 keeps every block in the snapshot, voice 5's
            // included.
            for (size_t v = 0; v < record->voiceBlocks.size(); ++v)
                if (v != 5 || record->voiceCount == 1)
                    values.insert (values.end(), record->voiceBlocks[v], record->voiceBlocks[v] + 256);
        }

        return values;
    };

    // Renders only the kernel's part, so no voice has run in this sub-block yet.
    rig.renderParameters (256);
    const auto before = snapshot();
    auto& voice = *rig.voices[5];
    // Called on voice 5 alone, outside the pass, so nothing else can write during it.
    voice.renderModulation (256, rig.modWheel.data(), rig.motionBlock.data());
    // Voice 5's own render changed no shared setting and no other voice's copy.
    EXPECT_TRUE (before == snapshot());
    EXPECT_GT (rig.buffers.getBuffer (5, FilterCutoff)[0], rig.unmodulated (FilterCutoff));

    // Shared settings are written only through this call. Pressure at 1 with 25 % gives 50 + 80 x
    // 0.25 = 70.
    voice.modulation.applySharedModulation (256);
    EXPECT_FLOAT_EQ (rig.buffers.getBuffer (0, DelayMix)[0], 70.0f);
}

// A voice beyond the voice blocks a parameter has must not fall back on voice 0's copy.
TEST (VoiceModulation, AVoiceWithoutABlockOfItsOwnLeavesTheParameterAlone)
{
    VoiceRig rig;
    // FilterCutoff gets only four voice blocks, so voice 9, built below, has none of its own.
    rig.buffers.getRecord (FilterCutoff)->allocateVoiceBlocks (4);
    rig.renderSubBlock (256);

    TestVoice voice;
    voice.modulation.prepare (44100.0);
    voice.modulation.buildModulationTargets (rig.kernel.getParameterList(), rig.buffers, 9, voice.signals());
    voice.modulation.setParameter (ModWheelDestination1, destinationIndex (4, "FilterCutoff"));

    std::fill (rig.modWheel.begin(), rig.modWheel.end(), 1.0f);
    voice.renderModulation (256, rig.modWheel.data(), rig.motionBlock.data());

    // Even with the wheel full on cutoff, voice 0's copy must stay at the unmodulated value.
    EXPECT_EQ (rig.buffers.getBuffer (0, FilterCutoff)[0], rig.unmodulated (FilterCutoff));
}

namespace
{
    // "Tune" chosen from a table of intervals instead of whole semitones.
    class IntervalList : public ParameterList
    {
    public:
        IntervalList() : ParameterList (TindrelParameterList::numSlots)
        {
            // Tune is an integer 0..4 that indexes the table { -12, -7, 0, 7, 12 }.
            registerParameter (std::make_unique<Parameter> (Tune, "Tune",
                                                            ParameterTraits (0, 4, ValueKind::integer).withValueTable ({ -12, -7, 0, 7, 12 }),
                                                            2.0f, 0));
        }

        std::vector<int> getPairedParameterIds() const override { return {}; }
    };
}

TEST (VoiceModulation, AValueTableDestinationTakesOnlyTableValues)
{
    IntervalList parameters;
    // A minimal buffer list built by hand holds only the two parameters the wheel's first slot
    // needs.
    ParameterBufferList buffers;
    buffers.ensureBuffer (ModWheelAmount1);
    buffers.ensureBuffer (Tune);
    buffers.getRecord (Tune)->perVoice = true;
    // Two voice blocks, so voice 1 below has a copy of its own.
    buffers.getRecord (Tune)->allocateVoiceBlocks (2);
    // The block length matches the 64-sample vectors whose data the records point at.
    buffers.blockLength = 64;

    std::vector<float> tune (64, 0.0f), amount (64), wheel (64, 1.0f);
    buffers.getRecord (Tune)->data = tune.data();
    buffers.getRecord (ModWheelAmount1)->data = amount.data();

    TestVoice voice;
    voice.modulation.prepare (44100.0);
    voice.modulation.buildModulationTargets (parameters, buffers, 1, voice.signals());
    voice.modulation.setParameter (ModWheelDestination1, destinationIndex (4, "Tune"));

    // Each pair is an amount and the table value it must land on. For example, 25 % lands on 7 and
    // -40 % on -7, with both full amounts reaching the ends.
    const std::pair<float, float> cases[] = { { 25, 7 }, { 100, 12 }, { -40, -7 }, { -100, -12 } };

    for (auto [percent, interval] : cases)
    {
        std::fill (amount.begin(), amount.end(), percent);
        buffers.clearVoiceCopies (Tune);
        // The motion block is null, and no DecayBatch is passed.
        voice.modulation.renderModulation (64, { wheel.data(), voice.pressure.data(), voice.slide.data(), nullptr,
                                                 voice.gate.data(), voice.trigger.data(), voice.velocity.data() });
        EXPECT_EQ (buffers.getBuffer (1, Tune)[63], interval) << "amount " << percent;
    }
}

TEST (VoiceModulation, RenderingAllocatesNothing)
{
    VoiceRig rig;
    rig.activeVoices = VoiceRig::numVoices;
    rig.newestVoice = 3;
    rig.setSource (wheel, 0.3f);
    rig.setSource (pressure, 0.6f);
    rig.setSource (dispatchedMotion, 0.2f);
    rig.route (wheel, "FilterCutoff", 40);
    rig.route (pressure, "DelayMix", 40);
    rig.route (dispatchedMotion, "Octave", 40);
    rig.route (envelope, "Lfo2Amount1", 40);
    rig.route (lfo2, "Lfo1FreeRate", 40);
    rig.route (lfo1, "GranularSpeed", 40);
    // One sub-block renders before the counter starts, so only the steady state is counted.
    rig.renderSubBlock (256);

    // Counts allocations while it lives, covering the eight sub-blocks below.
    AllocationCounter allocations;
    rig.renderSubBlocks (8);
    EXPECT_EQ (allocations.count(), 0u);
}
