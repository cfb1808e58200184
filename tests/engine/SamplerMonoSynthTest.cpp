#include "core/ModulationTargets.h"
#include "core/ParameterIndex.h"
#include "engine/SamplerMonoSynth.h"
#include "support/AllocationCounter.h"
#include "support/ModulationDestinations.h"
#include "support/VoiceHarness.h"
#include "SamplerHarness.h"
#include "SignalTestHelpers.h"

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace ParameterIndex;
using namespace testing_signals;

// The voice as the poly synth drives it, heard at its output: a sample of steady sines at
// the engine's rate, so that note 60 (the sample's own pitch) plays them unchanged.
namespace
{
    constexpr double rate = 44100.0;
    constexpr double baseFrequency = 441.0;
    constexpr int second = 44100;

    // A sine at half scale, four seconds long: enough for any note of these tests, an octave up
    // included.
    std::vector<float> tone (double frequency = baseFrequency)
    {
        return sine (4 * second, frequency, rate, 0.5);
    }

    double semitonesAbove (double frequency, double reference) { return 12.0 * std::log2 (frequency / reference); }


    struct Rig
    {
        explicit Rig (int voices = 1, std::vector<std::vector<float>> channels = { tone() })
            : sample (channels), harness (*sample.buffer, voices, rate)
        {
        }

        sampler_harness::Sample sample;
        VoiceHarness harness;
    };

    using VoiceSetUp = std::function<void (VoiceHarness&)>;

    // Half a second of note 60, played from the first sample on one voice that setUp set.
    std::vector<std::vector<float>> playNote (const VoiceSetUp& setUp, int blockSize, std::vector<std::vector<float>> channels = { tone() })
    {
        Rig rig (1, std::move (channels));
        setUp (rig.harness);
        rig.harness.noteOn (0, 0, 60);
        return rig.harness.render (second / 2, blockSize);
    }
}

//==============================================================================
TEST (SamplerMonoSynth, PlaysEachNoteAtItsPitch)
{
    struct Case
    {
        const char* name;
        int note;
        VoiceSetUp setUp;
        double semitones;
        int channel = 0;
    };

    const Case cases[] = {
        { "note 60 plays the sample at its own pitch", 60, [] (VoiceHarness&) {}, 0.0 },
        { "an octave up", 72, [] (VoiceHarness&) {}, 12.0 },
        { "an octave down", 48, [] (VoiceHarness&) {}, -12.0 },
        { "a fifth up", 67, [] (VoiceHarness&) {}, 7.0 },
        { "Octave +1", 60, [] (VoiceHarness& h) { h.set (Octave, 1.0f); }, 12.0 },
        { "Tune -5", 60, [] (VoiceHarness& h) { h.set (Tune, -5.0f); }, -5.0 },
        { "Fine +50 cents", 60, [] (VoiceHarness& h) { h.set (Fine, 50.0f); }, 0.5 },
        { "channel bend of 7 semitones", 60, [] (VoiceHarness& h) { h.setChannelValue (VoiceHarness::channelPitchBend, 2, 7.0f); }, 7.0, 2 },
        { "full pitch bend over a range of 2", 60, [] (VoiceHarness& h) { h.setPitchBend (1.0f); }, 2.0 },
        { "half pitch bend down over a range of 12", 60, [] (VoiceHarness& h) { h.set (PitchBend, 12.0f); h.setPitchBend (-0.5f); }, -6.0 },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        c.setUp (rig.harness);
        rig.harness.noteOn (0, 0, c.note, 100, c.channel);
        const auto out = rig.harness.render (second / 2, 512);

        const auto frequency = zeroCrossingFrequency (out[0], rate, second / 8, second / 2);
        EXPECT_NEAR (semitonesAbove (frequency, baseFrequency), c.semitones, 0.01) << c.name;
        EXPECT_EQ (out[0], out[1]) << c.name << ": a mono sample plays on both channels";
    }
}

TEST (SamplerMonoSynth, GlidesFromThePreviousNoteOverTheGlideTime)
{
    Rig rig;
    rig.harness.set (Glide, 100.0f);
    rig.harness.noteOn (0, 0, 60);
    rig.harness.noteOn (0, second / 4, 72);
    const auto out = rig.harness.render (second, 256);

    const auto glideStart = (size_t) second / 4;
    const auto glideEnd = glideStart + (size_t) (0.1 * rate);
    const auto before = zeroCrossingFrequency (out[0], rate, glideStart - 2000, glideStart);
    const auto halfway = zeroCrossingFrequency (out[0], rate, glideStart + 2000, glideEnd - 2000);
    const auto after = zeroCrossingFrequency (out[0], rate, glideEnd, glideEnd + 4000);

    EXPECT_NEAR (semitonesAbove (before, baseFrequency), 0.0, 0.02);
    EXPECT_NEAR (semitonesAbove (halfway, baseFrequency), 6.0, 0.5);
    EXPECT_NEAR (semitonesAbove (after, baseFrequency), 12.0, 0.02);
}

//==============================================================================
// Drive and filter, heard as the spectrum of a note.
TEST (SamplerMonoSynth, DriveAddsHarmonicsOnlyWhenOn)
{
    const auto thirdHarmonic = [] (const VoiceSetUp& setUp)
    {
        const auto out = playNote (setUp, 512);

        // A whole number of periods (100 samples each), so the fundamental leaks nowhere.
        const int from = second / 2 - 10000;
        const auto fundamental = amplitudeAt (out[0], baseFrequency, rate, from);
        return toDecibels (amplitudeAt (out[0], 3.0 * baseFrequency, rate, from) / fundamental);
    };

    const auto clean = thirdHarmonic ([] (VoiceHarness&) {});
    const auto driveOff = thirdHarmonic ([] (VoiceHarness& h) { h.set (PreFilterDrive, 36.0f); });
    const auto driven = thirdHarmonic ([] (VoiceHarness& h) { h.set (PreFilterState, 1.0f); h.set (PreFilterDrive, 24.0f); });
    const auto halfBlend = thirdHarmonic ([] (VoiceHarness& h)
    {
        h.set (PreFilterState, 1.0f);
        h.set (PreFilterDrive, 24.0f);
        h.set (PreFilterBlend, 25.0f);
    });

    EXPECT_LT (clean, -80.0);
    EXPECT_LT (driveOff, -80.0) << "the drive amount does nothing while the stage is off";
    EXPECT_GT (driven, -20.0);
    EXPECT_LT (halfBlend, driven - 3.0) << "blending in the dry signal lowers the harmonics";
}

TEST (SamplerMonoSynth, TheFilterShapesTheSpectrumAsSet)
{
    // A low and a high component, four octaves apart.
    const double low = 220.5, high = 3528.0;
    const auto twoTones = sum (sine (4 * second, low, rate, 0.3), sine (4 * second, high, rate, 0.3));

    struct Case
    {
        const char* name;
        VoiceSetUp setUp;
        double lowDb, highDb;   // change against the unfiltered note
        double tolerance;
    };

    const Case cases[] = {
        { "low-pass at 900 Hz", [] (VoiceHarness& h) { h.set (FilterState, 1.0f); h.set (FilterCutoff, 900.0f); h.set (FilterResonance, -3.0f); },
          0.0, -40.0, 1.5 },
        { "high-pass at 900 Hz", [] (VoiceHarness& h) { h.set (FilterState, 1.0f); h.set (FilterType, 1.0f); h.set (FilterCutoff, 900.0f); h.set (FilterResonance, -3.0f); },
          -40.0, 0.0, 1.5 },
        { "the filter off", [] (VoiceHarness& h) { h.set (FilterCutoff, 100.0f); }, 0.0, 0.0, 0.1 },
        { "low-pass at 100 Hz opened by its envelope", [] (VoiceHarness& h)
          {
              h.set (FilterState, 1.0f);
              h.set (FilterCutoff, 100.0f);
              h.set (FilterEnvelope, 100.0f);
              h.set (FilterSustain, 1.0f);
              h.set (VelocityFilterLevel, 0.0f);
          },
          0.0, 0.0, 1.5 },
    };

    const auto levels = [&] (const VoiceSetUp& setUp)
    {
        const auto out = playNote (setUp, 512, { twoTones });
        return std::pair<double, double> { amplitudeAt (out[0], low, rate, second / 4), amplitudeAt (out[0], high, rate, second / 4) };
    };

    const auto plain = levels ([] (VoiceHarness&) {});

    for (const auto& c : cases)
    {
        const auto filtered = levels (c.setUp);
        const auto lowChange = toDecibels (filtered.first / plain.first);
        const auto highChange = toDecibels (filtered.second / plain.second);

        if (c.lowDb < -30.0)
            EXPECT_LT (lowChange, c.lowDb) << c.name;
        else
            EXPECT_NEAR (lowChange, c.lowDb, c.tolerance) << c.name;

        if (c.highDb < -30.0)
            EXPECT_LT (highChange, c.highDb) << c.name;
        else
            EXPECT_NEAR (highChange, c.highDb, c.tolerance) << c.name;
    }
}

//==============================================================================
// Each source moves its destination by its amount, heard at the voice's output. The
// controllers and the motion sequencer choose from list 3, the envelope from list 2, LFO 2
// from list 1, LFO 1 from list 0.
TEST (SamplerMonoSynth, EachModulationSourceMovesItsDestinationByItsAmount)
{
    enum Source { wheel, pressure, slide, motion, envelope, lfo1, lfo2 };

    struct Case
    {
        Source source;
        float value;
        const char* destination;
        float amount;
        double semitones, leftDb, rightDb;
    };

    constexpr double silent = -200.0;

    // Volume and Pan take the mod wheel as -1..1; others take sources as they are. The unit
    // of Pitch is 0.12 semitones, of Volume and Pan 0.01, of a parameter 0.8 % of its range.
    const Case cases[] = {
        { wheel, 1.0f, "Volume", 50.0f, 0.0, 3.52, 3.52 },            // 1 + 0.5 x 2 x 0.01 x 50 = 1.5
        { wheel, 0.0f, "Pan", 100.0f, 0.0, 0.0, silent },             // -0.5 x 2 x 0.01 x 100 = -1: full left
        { wheel, 1.0f, "SampleGain", 25.0f, 0.0, 9.6, 9.6 },          // 48 dB x 0.008 x 25
        { pressure, 0.5f, "Volume", 40.0f, 0.0, 1.58, 1.58 },         // 1 + 0.5 x 0.01 x 40 = 1.2
        { slide, 1.0f, "Pitch", 100.0f, 12.0, 0.0, 0.0 },             // 0.12 x 100
        { motion, 0.5f, "Octave", 50.0f, 12.0, 0.0, 0.0 },            // 0.8 of a step, rounded to a whole octave
        { motion, -1.0f, "Pan", 50.0f, 0.0, 0.0, -6.02 },             // -0.5: the right side halves
        { envelope, 1.0f, "Pitch", 50.0f, 6.0, 0.0, 0.0 },
        { lfo1, 1.0f, "Pitch", 50.0f, 6.0, 0.0, 0.0 },
        { lfo2, 1.0f, "Volume", 50.0f, 0.0, 3.52, 3.52 },
    };

    // Measured between 0.15 s (the slowest controller ramp, pressure's 80 ms, has ended) and
    // 0.45 s (the square LFOs at 1 Hz are still in their high half).
    const size_t from = (size_t) (0.15 * rate), to = (size_t) (0.45 * rate);
    const auto plain = playNote ([] (VoiceHarness&) {}, 256);
    const auto plainLevel = rms (plain[0], from, to);

    for (const auto& c : cases)
    {
        const char* names[] = { "mod wheel", "pressure", "slide", "motion", "envelope", "LFO 1", "LFO 2" };
        SCOPED_TRACE (testing::Message() << names[c.source] << " at " << c.value << " on " << c.destination << " by " << c.amount);

        const auto out = playNote ([&c] (VoiceHarness& h)
        {
            const auto route = [&] (int destination, int amount, int level)
            {
                h.set (destination, destinationIndex (level, c.destination));
                h.set (amount, c.amount);
            };

            switch (c.source)
            {
                case wheel:    route (ModWheelDestination1, ModWheelAmount1, 3); h.setModWheel (c.value); break;
                case pressure: route (PressureDestination1, PressureAmount1, 3); h.setChannelValue (VoiceHarness::channelPressure, 0, c.value); break;
                case slide:    route (SlideDestination1, SlideAmount1, 3); h.setChannelValue (VoiceHarness::channelSlide, 0, c.value); break;
                case motion:   route (MotionSeqDestination1, MotionSeqAmount1, 3); std::fill (h.motion.begin(), h.motion.end(), c.value); break;
                case envelope: route (EnvelopeDestination1, EnvelopeAmount1, 2); h.set (EnvelopeSustain, c.value); break;
                case lfo1:     route (Lfo1Destination1, Lfo1Amount1, 0); h.set (Lfo1Waveform, 4.0f); break;
                case lfo2:     route (Lfo2Destination1, Lfo2Amount1, 1); h.set (Lfo2Waveform, 4.0f); break;
            }
        }, 256);

        const auto frequency = zeroCrossingFrequency (out[0], rate, from, to);
        EXPECT_NEAR (semitonesAbove (frequency, baseFrequency), c.semitones, 0.02);

        const auto level = [&] (const std::vector<float>& x)
        {
            const auto r = rms (x, from, to);
            return r > 0.0 ? toDecibels (r / plainLevel) : silent;
        };

        EXPECT_NEAR (level (out[0]), c.leftDb, 0.05);

        if (c.rightDb == silent)
            EXPECT_LT (level (out[1]), -120.0);
        else
            EXPECT_NEAR (level (out[1]), c.rightDb, 0.05);
    }
}

// Three sounding voices and an LFO on a delay setting: the shared block moves by the amount
// once, not once per voice, and the voices' own copies stay where the kernel put them.
TEST (SamplerMonoSynth, SharedSettingsAreModulatedOncePerSubBlock)
{
    for (const int voices : { 1, 3 })
    {
        Rig rig (voices);
        auto& h = rig.harness;
        h.set (Lfo2Waveform, 4.0f);
        h.set (Lfo2Destination1, destinationIndex (1, "DelayFeedback"));
        h.set (Lfo2Amount1, 50.0f);

        for (int v = 0; v < voices; ++v)
            h.noteOn (v, 0, 60 + v);

        h.render (second / 4, 256);

        // 0..1 (scale 0.01): 1 x 0.008 x 50 = 0.4 above the default 0.2.
        EXPECT_NEAR (h.lastValue (0, DelayFeedback), 0.6f, 1.0e-3f) << voices << " voices";
    }
}

// The voices modulate and clamp their own copies (and their own buffers); the blocks the
// kernel rendered for a sub-block stay as rendered, whatever the voices do with them.
TEST (SamplerMonoSynth, TheKernelsBlocksStayAsRendered)
{
    Rig rig (3);
    auto& h = rig.harness;
    h.set (SamplerMode, 1.0f);
    h.set (FilterState, 1.0f);
    h.set (FilterEnvelope, 80.0f);
    h.set (FilterKeyboard, 50.0f);
    h.set (VibratoAmount, 100.0f);
    h.set (Lfo1Destination1, destinationIndex (0, "FilterCutoff"));
    h.set (Lfo1Amount1, 70.0f);
    h.set (EnvelopeDestination1, destinationIndex (2, "GrainSize"));
    h.set (EnvelopeAmount1, -100.0f);
    h.set (ModWheelDestination1, destinationIndex (3, "VibratoAmount"));
    h.setModWheel (1.0f);

    for (int v = 0; v < 3; ++v)
        h.noteOn (v, 100 * v, 60 + 5 * v);

    int changedBlocks = 0;
    h.afterSubBlock = [&] (int64_t, int n)
    {
        for (auto* p : h.kernel.getParameterList().hostParameters)
        {
            if (p->smoother.ramp == nullptr)
                continue;

            const auto* data = h.buffers.getRecord ((uint64_t) p->index)->data;

            for (int i = 0; i < n; ++i)
                if (data[i] != p->smoother.ramp->getEndValue())
                    ++changedBlocks;
        }
    };

    h.render (second / 4, 256);
    EXPECT_EQ (changedBlocks, 0);
}

// Random settings of every parameter within its range, random notes in every mode: the
// output stays finite and within reach of full scale.
TEST (SamplerMonoSynth, AnySettingsGiveFiniteOutput)
{
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        std::mt19937 random (seed);
        const auto between = [&] (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); };

        Rig rig (2, { tone(), noise (4 * second, 1.0f, seed) });
        auto& h = rig.harness;

        for (auto* p : h.kernel.getParameterList().hostParameters)
            h.set (p->index, between (p->min, p->max));

        h.setModWheel (between (0.0f, 1.0f));
        h.setPitchBend (between (-1.0f, 1.0f));
        h.setChannelValue (VoiceHarness::channelPressure, 0, between (0.0f, 1.0f));
        h.setChannelValue (VoiceHarness::channelSlide, 0, between (-1.0f, 1.0f));
        std::fill (h.motion.begin(), h.motion.end(), between (-1.0f, 1.0f));

        for (int k = 0; k < 8; ++k)
        {
            const int voice = k % 2;
            const auto start = (int64_t) (k * second / 32);
            h.noteOn (voice, start, (int) between (20.0f, 110.0f), (int) between (1.0f, 127.0f));
            h.noteOff (voice, start + (int64_t) between (10.0f, 5000.0f));
        }

        const auto out = h.render (second / 4, 333);

        for (const auto& channel : out)
        {
            ASSERT_TRUE (allFinite (channel.data(), (int) channel.size())) << "seed " << seed;
            EXPECT_LT (vec::findMaximumAbsolute (channel.data(), (int) channel.size()), 100.0f) << "seed " << seed;
        }
    }
}

//==============================================================================
// Pressure of one channel ramps once per sub-block, however many voices read it: two notes
// on the channel hear the same curve, sample for sample.
TEST (SamplerMonoSynth, TwoNotesOnOneChannelHearTheSamePressure)
{
    Rig rig (2);
    auto& h = rig.harness;
    h.set (PressureDestination1, destinationIndex (3, "Volume"));
    h.set (PressureAmount1, 100.0f);
    h.noteOn (0, 0, 60, 100, 5);
    h.noteOn (1, 0, 60, 100, 5);

    std::vector<std::vector<float>> pressures (2);
    h.afterSubBlock = [&] (int64_t, int n)
    {
        for (int v = 0; v < 2; ++v)
            pressures[(size_t) v].insert (pressures[(size_t) v].end(), h.voice (v).pressure.data, h.voice (v).pressure.data + n);
    };

    std::vector<std::vector<std::vector<float>>> voices;
    h.setChannelValue (VoiceHarness::channelPressure, 5, 0.8f);
    h.render (second / 16, 256, &voices);

    ASSERT_EQ (pressures[0], pressures[1]);
    EXPECT_GT (pressures[0].back(), 0.5f) << "the ramp is under way";
    EXPECT_LT (pressures[0].back(), 0.8f);
    EXPECT_EQ (voices[0][0], voices[1][0]);
    EXPECT_EQ (voices[0][1], voices[1][1]);
}

// The vibrato of each voice runs at that voice's "VibratoSpeed" after modulation: an
// assignable envelope that follows velocity speeds up the loud note's vibrato only.
TEST (SamplerMonoSynth, EachVoicesVibratoRunsAtItsOwnModulatedSpeed)
{
    Rig rig (2);
    auto& h = rig.harness;
    h.set (VibratoSpeed, 2.0f);
    h.set (VibratoAmount, 50.0f);
    h.set (EnvelopeSustain, 1.0f);
    h.set (EnvelopeVelocity, 100.0f);
    h.set (EnvelopeDestination1, destinationIndex (2, "VibratoSpeed"));
    h.set (EnvelopeAmount1, 50.0f);
    h.noteOn (0, 0, 60, 127);
    h.noteOn (1, 0, 60, 1);

    std::vector<std::vector<float>> pitches (2);
    h.afterSubBlock = [&] (int64_t, int n)
    {
        for (int v = 0; v < 2; ++v)
            pitches[(size_t) v].insert (pitches[(size_t) v].end(), h.voice (v).pitch.data, h.voice (v).pitch.data + n);
    };

    h.render (2 * second, 512);

    // The vibrato's rate: the pitch's crossings of the note's own pitch.
    const auto vibratoRate = [] (std::vector<float> pitch)
    {
        for (auto& p : pitch)
            p -= 60.0f;

        return zeroCrossingFrequency (pitch, rate, (size_t) second / 4, pitch.size());
    };

    // Square mapping of 0.25..20 Hz: 2 Hz sits at 0.298 of the range; half of the envelope's
    // full amount adds 0.5 (normalised), which is 12.8 Hz.
    EXPECT_NEAR (vibratoRate (pitches[0]), 12.8, 0.3);
    EXPECT_NEAR (vibratoRate (pitches[1]), 2.0, 0.2);
}

//==============================================================================
TEST (SamplerMonoSynth, AReleasedVoiceBecomesIdleAndIsResetOnce)
{
    for (const float sustain : { 0.0f, 0.85f })
    {
        Rig rig;
        auto& h = rig.harness;
        h.set (AmpSustain, sustain);
        h.set (AmpDecay, 50.0f);
        h.set (AmpRelease, 100.0f);
        h.noteOn (0, 0, 60);
        h.noteOff (0, second / 2);

        int64_t quietAt = -1;
        h.afterSubBlock = [&] (int64_t time, int)
        {
            if (quietAt < 0 && ! h.voice (0).active)
                quietAt = time;
        };

        const auto out = h.render (second, 256);

        ASSERT_GE (quietAt, 0) << "sustain " << sustain;
        EXPECT_GT (quietAt, second / 2 - 256) << "sustain " << sustain << ": a held note stays active";
        EXPECT_LT (quietAt, second / 2 + (int) (0.1 * rate) + 512) << "sustain " << sustain;
        EXPECT_TRUE (h.voice (0).isIdle());
        EXPECT_TRUE (h.voice (0).getReadHeads().empty());
        EXPECT_EQ (vec::findMaximumAbsolute (out[0].data() + quietAt, second - (int) quietAt), 0.0f);
    }
}

TEST (SamplerMonoSynth, VelocitySetsTheLevelByTheVelocityAmount)
{
    const auto level = [] (float amount, int velocity)
    {
        Rig rig;
        rig.harness.set (Velocity, amount);
        rig.harness.set (AmpSustain, 1.0f);
        rig.harness.noteOn (0, 0, 60, velocity);
        const auto out = rig.harness.render (second / 4, 512);
        return rms (out[0], second / 8, second / 4);
    };

    const auto full = level (0.0f, 127);
    EXPECT_NEAR (level (0.0f, 32) / full, 1.0, 1.0e-4) << "amount 0 ignores velocity";

    // The envelope's peak is the velocity; its output is squared.
    EXPECT_NEAR (level (100.0f, 64) / full, std::pow (64.0 / 127.0, 2.0), 1.0e-3);
    EXPECT_NEAR (level (100.0f, 127) / full, 1.0, 1.0e-4);
}

// Where a note starts in the sample: the start point, moved by the voice's sample offset
// (its modulation destination and the channel's controller 75, a quarter of the sample per
// 0.25).
TEST (SamplerMonoSynth, TheSampleOffsetMovesWhereANoteStarts)
{
    struct Case
    {
        const char* name;
        VoiceSetUp setUp;
        float start;   // fraction of the sample
    };

    const Case cases[] = {
        { "from the start", [] (VoiceHarness&) {}, 0.0f },
        { "SampleStart 10 %", [] (VoiceHarness& h) { h.set (SampleStart, 10.0f); }, 0.1f },
        { "controller 75 at 0.25", [] (VoiceHarness& h) { h.setChannelValue (VoiceHarness::channelController75, 0, 0.25f); }, 0.25f },
        { "controller 75 at 0.25 from 10 %", [] (VoiceHarness& h)
          {
              h.set (SampleStart, 10.0f);
              h.setChannelValue (VoiceHarness::channelController75, 0, 0.25f);
          },
          0.35f },
        { "mod wheel on SampleOffset by 50", [] (VoiceHarness& h)
          {
              h.set (ModWheelDestination1, destinationIndex (3, "SampleOffset"));
              h.set (ModWheelAmount1, 50.0f);
              h.setModWheel (1.0f);
          },
          0.5f },
    };

    for (const auto& c : cases)
    {
        Rig rig;
        c.setUp (rig.harness);
        rig.harness.noteOn (0, second / 10, 60);
        rig.harness.render (second / 5, 256);

        // A tenth of a second played of four.
        const auto heads = rig.harness.voice (0).getReadHeads();
        ASSERT_FALSE (heads.empty()) << c.name;
        EXPECT_NEAR (heads[0].position, c.start + 0.025f, 1.0e-3f) << c.name;
    }
}

// A new note on a held one: with legato (retrigger) the sample starts again; without it the
// sample plays on at the new pitch.
TEST (SamplerMonoSynth, LegatoDecidesWhetherANewNoteRestartsTheSample)
{
    for (const bool legato : { false, true })
    {
        Rig rig;
        auto& h = rig.harness;
        h.setLegato (legato);
        h.noteOn (0, 0, 60);
        h.noteOn (0, second / 2, 72);
        h.render (second / 2 + second / 10, 256);

        // Half a second at the sample's rate, then a tenth at twice it; or a tenth from the start.
        const float expected = legato ? 0.2f / 4.0f : (0.5f + 0.2f) / 4.0f;
        const auto heads = h.voice (0).getReadHeads();
        ASSERT_FALSE (heads.empty());
        EXPECT_NEAR (heads[0].position, expected, 2.0e-3f) << (legato ? "legato" : "no legato");
    }
}

//==============================================================================
// A note that restarts a voice still sounding fades the old note out before the sample
// starts again, so the restart makes no click.
TEST (SamplerMonoSynth, RestartingASoundingVoiceMakesNoClick)
{
    struct Case
    {
        const char* name;
        bool legato;          // a new note on a held one restarts the envelope
        bool releaseFirst;    // the new note comes during the old one's release
    };

    for (const auto c : { Case { "retrigger over a held note", true, false },
                          Case { "new note during the release", false, true } })
    {
        Rig rig;
        auto& h = rig.harness;
        h.setLegato (c.legato);
        h.set (AmpSustain, 1.0f);
        h.set (AmpRelease, 2000.0f);
        h.noteOn (0, 0, 60);

        const int restart = second / 4 + 37;

        if (c.releaseFirst)
            h.noteOff (0, restart - 500);

        h.noteOn (0, restart, 60);
        const auto out = h.render (second / 2, 256);

        // A sine of amplitude 0.5 at 441 Hz moves by at most 0.032 per sample.
        const auto slope = 0.5 * 2.0 * M_PI * baseFrequency / rate;
        EXPECT_LT (largestStep (out[0], restart - 200, restart + 2000), 1.1 * slope) << c.name;

        // And the new note does play from the sample's start once the old one is gone.
        EXPECT_GT (rms (out[0], restart + 4000, restart + 8000), 0.1) << c.name;
    }
}

// A voice that went idle plays its next note as it played its first: neither the filter nor
// the vibrato nor the grains carry anything over from the note before.
TEST (SamplerMonoSynth, EveryNoteOnAnIdleVoiceSoundsTheSame)
{
    for (const int mode : { 0, 1, 2 })
    {
        Rig rig;
        auto& h = rig.harness;
        h.set (SamplerMode, (float) mode);
        h.set (FilterState, 1.0f);
        h.set (FilterCutoff, 1500.0f);
        h.set (FilterEnvelope, 40.0f);
        h.set (FilterKeyboard, 20.0f);
        h.set (VibratoAmount, 40.0f);
        h.set (PreFilterState, 1.0f);
        h.set (PreFilterDrive, 6.0f);
        h.set (AmpRelease, 50.0f);

        const int gap = second / 2;
        h.noteOn (0, 100, 62);
        h.noteOff (0, 100 + second / 8);
        h.noteOn (0, 100 + gap, 62);
        h.noteOff (0, 100 + gap + second / 8);
        const auto out = h.render (2 * gap, 256);

        const float worst = largestDifference (out[0].data() + 100, out[0].data() + 100 + gap, gap - 100);

        EXPECT_GT (rms (out[0], 100, 100 + second / 8), 0.05) << "mode " << mode;
        EXPECT_LT (worst, 1.0e-4f) << "mode " << mode;
    }
}

//==============================================================================
// Everything that depends on where sub-blocks fall (events, glide, the expression and
// parameter ramps, the LFOs' tempo position, the sampler's restart) gives the same sound
// whether the host renders 64 samples at a time or 4,096.
TEST (SamplerMonoSynth, TheSameSoundAtEverySubBlockPattern)
{
    const auto stereo = std::vector<std::vector<float>> { tone(), sum (sine (4 * second, 661.5, rate, 0.3), sine (4 * second, 1323.0, rate, 0.2)) };
    constexpr int length = second + second / 2;

    const auto play = [&] (int mode, int blockSize)
    {
        Rig rig (2, stereo);
        auto& h = rig.harness;
        h.set (SamplerMode, (float) mode);
        h.set (LoopMode, 1.0f);
        h.set (LoopStart, 10.0f);
        h.set (SampleEnd, 30.0f);
        h.set (LoopCrossfade, 20.0f);
        h.set (Velocity, 50.0f);
        h.set (Glide, 40.0f);
        h.set (VibratoAmount, 30.0f);
        h.set (PreFilterState, 1.0f);
        h.set (PreFilterDrive, 12.0f);
        h.set (PreFilterBlend, 60.0f);
        h.set (FilterState, 1.0f);
        h.set (FilterCutoff, 2000.0f);
        h.set (FilterEnvelope, 30.0f);
        h.set (AmpRelease, 150.0f);
        h.set (Lfo1SyncMode, 1.0f);
        h.set (Lfo1Destination1, destinationIndex (0, "Pan"));
        h.set (Lfo1Amount1, 60.0f);
        h.set (PressureDestination1, destinationIndex (3, "Volume"));
        h.set (PressureAmount1, 50.0f);
        h.set (GrainSize, 60.0f);
        h.setLegato (true);
        h.transport.isPlaying = true;
        h.transport.bpm = 140.0;
        h.setChannelValue (VoiceHarness::channelPressure, 0, 0.7f);

        h.noteOn (0, 0, 60, 90);
        h.noteOn (1, 1000, 64, 70);
        h.noteOn (0, 9000, 67, 110);
        h.noteOff (1, 20001);
        h.noteOn (1, 30000, 55, 100);
        h.noteOff (0, 40000);
        h.noteOff (1, 50000);
        return h.render (length, blockSize);
    };

    for (const int mode : { 0, 1, 2 })
    {
        const auto reference = play (mode, 64);
        const auto level = rms (reference[0], 0, length);
        EXPECT_GT (level, 0.05) << "mode " << mode;

        // What remains is rounding: the sampler's speed and the cloud's sweep are computed per
        // block, so positions drift apart by fractions of a frame over a second, and the drive
        // amplifies that. The cloud's sweep, thousands of frames wide, drifts the most.
        const double tolerance = mode == 2 ? 5.0e-2 : 5.0e-3;

        for (const int blockSize : { 441, 512, 1000, 4096 })
        {
            const auto out = play (mode, blockSize);

            for (size_t ch = 0; ch < 2; ++ch)
            {
                double worst = 0.0;
                size_t at = 0;

                for (size_t i = 0; i < out[ch].size(); ++i)
                {
                    const auto difference = std::abs ((double) out[ch][i] - reference[ch][i]);

                    if (difference > worst)
                    {
                        worst = difference;
                        at = i;
                    }
                }

                EXPECT_LT (worst, tolerance * level) << "mode " << mode << ", blocks of " << blockSize << ", channel " << ch << ", sample " << at;
            }
        }
    }
}

//==============================================================================
TEST (SamplerMonoSynth, ReportsReadHeadsAndGrainsWhileSounding)
{
    Rig rig (1, { tone(), tone (882.0) });
    auto& h = rig.harness;
    h.set (LoopMode, 1.0f);
    h.set (AmpSustain, 1.0f);
    auto& voice = h.voice (0);

    EXPECT_TRUE (voice.getReadHeads().empty()) << "before any note";

    h.noteOn (0, 0, 60);
    h.render (second / 4, 512);
    auto heads = voice.getReadHeads();
    ASSERT_EQ (heads.size(), 2u) << "a loop shows both heads";
    EXPECT_NEAR (heads[0].position, 0.25 / 4.0, 0.01);
    EXPECT_NEAR (heads[0].alpha, 1.0f, 1.0e-3f);
    EXPECT_TRUE (voice.getGrainMarkers().empty()) << "no grains in the Normal mode";

    h.set (SamplerMode, 1.0f);
    h.render (second / 4, 512);
    const auto grains = voice.getGrainMarkers();
    ASSERT_EQ (grains.size(), 4u);

    for (size_t i = 0; i < grains.size(); ++i)
    {
        EXPECT_EQ (grains[i].channel, (int) (i % 2));
        EXPECT_GE (grains[i].position, 0.0f);
        EXPECT_LE (grains[i].position, 1.0f);
        EXPECT_GE (grains[i].alpha, 0.0f);
        EXPECT_LE (grains[i].alpha, 1.0f);
    }
}

// The editor copies the display points on its own thread while the audio thread renders:
// every copy is one whole published list.
TEST (SamplerMonoSynth, DisplayPointsReadFromAnotherThreadAreWhole)
{
    Rig rig (1, { tone(), tone (882.0) });
    auto& h = rig.harness;
    h.set (SamplerMode, 1.0f);
    h.set (LoopMode, 1.0f);
    h.set (AmpRelease, 5.0f);
    auto& voice = h.voice (0);

    for (int k = 0; k < 40; ++k)
    {
        h.noteOn (0, k * 2048, 60);
        h.noteOff (0, k * 2048 + 1024);
    }

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, bad { 0 };

    std::thread editor ([&]
    {
        for (;;)
        {
            const auto heads = voice.getReadHeads();
            const auto grains = voice.getGrainMarkers();

            const bool headsWhole = heads.empty() || heads.size() == 2;
            bool grainsWhole = grains.empty() || grains.size() == 4;

            for (size_t i = 0; i < grains.size(); ++i)
                grainsWhole = grainsWhole && grains[i].channel == (int) (i % 2) && std::isfinite (grains[i].alpha);

            if (! headsWhole || ! grainsWhole)
                ++bad;

            ++reads;

            if (done.load())
                break;
        }
    });

    // The editor reads all through the render.
    while (reads.load() == 0)
        std::this_thread::yield();

    h.render (40 * 2048, 64);
    done = true;
    editor.join();

    EXPECT_EQ (bad.load(), 0);
    EXPECT_GT (reads.load(), 0);
}

//==============================================================================
TEST (SamplerMonoSynth, RenderAllocatesNothing)
{
    if (! AllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";

    for (const int mode : { 0, 1, 2 })
    {
        Rig rig (2);
        auto& h = rig.harness;
        h.set (SamplerMode, (float) mode);
        h.set (PreFilterState, 1.0f);
        h.set (FilterState, 1.0f);
        h.noteOn (0, 0, 60);
        h.noteOn (1, 100, 67);
        h.noteOff (0, 3000);

        // Events are scheduled before; the render itself must not allocate.
        std::vector<float> left (maxBlockSize), right (maxBlockSize);
        const SampleBuffer::ReadScope scope (*rig.sample.buffer);
        h.renderSubBlock (16, left.data(), right.data());

        AllocationCounter allocations;

        for (int t = 16; t < 8 * 512; t += 512)
        {
            h.renderSubBlock (512, left.data(), right.data(), nullptr, t);
            h.voice (0).getReadHeads();
        }

        EXPECT_EQ (allocations.count(), 0u) << "mode " << mode;
    }
}
