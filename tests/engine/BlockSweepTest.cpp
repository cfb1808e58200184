/*
 * Stress tests for the engine's processing blocks. Each block is run through the sweep helper: six
 * fixed input signals, two hundred blocks each, with new random settings for every block from a
 * seeded generator, and every output must be finite. The first test covers the filters, shaper,
 * envelope, LFO, mixer, pan, gain and meter, and also checks the output range of the envelope and
 * the LFO. The second covers the delays, shimmer, reverb and the full effects chain at three
 * sample rates, and also bounds the peak level. Each block object is created once per sweep and
 * keeps its state across all signals and blocks, so any state carried between calls is exercised
 * as well.
 */
#include "engine/ADSR.h"
#include "engine/BiquadFilter.h"
#include "engine/DryWet.h"
#include "engine/Effects.h"
#include "engine/FilterStage.h"
#include "engine/Gain.h"
#include "engine/Lfo.h"
#include "engine/PanStage.h"
#include "engine/PeakMeter.h"
#include "engine/PitchShifter.h"
#include "engine/Reverb.h"
#include "engine/SimpleDelay.h"
#include "engine/SimpleReverb.h"
#include "engine/Waveshaper.h"

#include "core/ParameterIndex.h"
#include "core/Random.h"
#include "core/Vector.h"
#include "SignalTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

// Every block for hundreds of blocks of silence, full-scale extremes and random signals, with
// random settings within their ranges: every output stays finite (and bounded where the block
// bounds it).
namespace
{
    // Each of the six signals is rendered blockCount times, 256 samples at a time.
    constexpr int blockCount = 200;
    constexpr int blockLength = 256;

    // Six signals: silence, constant plus and minus 1e4, an alternating plus or minus 1e4, and two
    // noise blocks from seeds seed and seed + 1, the second with a scale argument of 100.
    std::vector<std::vector<float>> inputs (unsigned seed)
    {
        std::vector<std::vector<float>> signals;
        signals.emplace_back (blockLength, 0.0f);
        signals.emplace_back (blockLength, 1.0e4f);
        signals.emplace_back (blockLength, -1.0e4f);

        // Starts at +1e4 and negates every odd index, so the sign flips on every sample: the
        // highest frequency a block can carry, at full extreme.
        auto alternating = std::vector<float> (blockLength, 1.0e4f);

        for (size_t i = 1; i < alternating.size(); i += 2)
            alternating[i] = -1.0e4f;

        signals.push_back (alternating);
        signals.push_back (noise (blockLength, 1.0f, seed));
        signals.push_back (noise (blockLength, 100.0f, seed + 1));
        return signals;
    }

    // Random source for one signal's sweep. Its seed is the signal index plus one, so each signal
    // gets a reproducible sequence of settings that differs from the other signals.
    struct Settings
    {
        explicit Settings (unsigned seed) : random (seed) {}

        // Builds a new uniform distribution over [low, high) on each call, all drawing from the
        // one engine. The order of calls inside a render lambda therefore decides which value each
        // parameter gets.
        float between (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); }

        // One value per sample, so a parameter passed as a block changes on every sample.
        std::vector<float> block (float low, float high)
        {
            std::vector<float> values (blockLength);

            for (auto& v : values)
                v = between (low, high);

            return values;
        }

        std::mt19937 random;
    };

    template <typename Render>
    void sweep (const char* name, Render&& render)
    {
        // Flush-to-zero holds for the whole sweep, matching how renders run.
        juce::ScopedNoDenormals noDenormals;
        // The fixed seed 17 gives every sweep the same inputs.
        const auto signals = inputs (17u);

        for (size_t s = 0; s < signals.size(); ++s)
        {
            // Seeded per signal, not per block, so the settings keep changing over the 200 blocks.
            Settings settings ((unsigned) s + 1u);

            for (int b = 0; b < blockCount; ++b)
            {
                // Rendering works in place, so each block starts again from a copy of the
                // unchanged signal. The block's internal state still carries over from the
                // previous block.
                auto x = signals[s];
                render (x.data(), settings);
                // An ASSERT failure returns from sweep, ending only this sweep. The later sweeps
                // in the same test still run.
                ASSERT_TRUE (allFinite (x.data(), blockLength)) << name << " input " << s << " block " << b;
            }
        }
    }
}

TEST (BlockSweep, EveryBlockStaysFinite)
{
    // Frequencies up to 30000 Hz lie above Nyquist at both rates (11025 and 24000 Hz).
    for (int type = BiquadFilter::lowpass; type <= BiquadFilter::allpass; ++type)
        for (const double rate : { 22050.0, 48000.0 })
        {
            BiquadFilter filter (type, 2);
            filter.prepare (1, rate);
            sweep ("biquad", [&] (float* x, Settings& s)
            {
                const auto frequency = s.block (20.0f, 30000.0f);
                const auto resonance = s.block (-24.0f, 24.0f);
                filter.process (x, blockLength, 0, { BlockParameter::block (frequency.data()), BlockParameter::block (resonance.data()),
                                                     BlockParameter::constant (s.between (-24.0f, 24.0f)) });
            });
        }

    FilterStage stage;
    stage.prepare (1, 44100.0);
    sweep ("filter stage", [&] (float* x, Settings& s)
    {
        // Cutoff values include negatives. cutoffModulation is filled with one random value for
        // the whole block and is applied alongside the cutoff.
        auto cutoff = s.block (-200.0f, 300.0f);
        const auto resonance = s.block (-24.0f, 24.0f);
        vec::fill (stage.cutoffModulation, s.between (-100.0f, 100.0f), blockLength);
        stage.process (x, blockLength, 0, { cutoff.data(), resonance.data(), false });
    });

    // Waveshaper types 0 to 12. Type 12 takes strengths up to 24; every other type stays within 0
    // to 1.
    for (int type = 0; type <= 12; ++type)
    {
        Waveshaper shaper;
        shaper.prepare (1, 48000.0);
        shaper.type = type;
        shaper.harmonics = true;
        shaper.dcBlocker = true;
        sweep ("waveshaper", [&] (float* x, Settings& s)
        {
            const auto strength = s.block (0.0f, type == 12 ? 24.0f : 1.0f);
            shaper.process (x, blockLength, 0, { BlockParameter::block (strength.data()), BlockParameter::constant (s.between (0.0f, 1.0f)),
                                                 BlockParameter::constant (s.between (0.0f, 1.0f)), BlockParameter::constant (s.between (-100.0f, 100.0f)) });
        });
    }

    VornixDSP::ADSR adsr;
    adsr.prepare (1, 44100.0);
    adsr.noFade = false;
    adsr.restartOnTrigger = true;
    adsr.attackFollowsBlock = true;
    sweep ("adsr", [&] (float* x, Settings& s)
    {
        std::vector<float> gate (blockLength), trigger (blockLength);

        for (int i = 0; i < blockLength; ++i)
        {
            // The gate is on for about half the samples and the trigger fires on about 5%, so gate
            // changes and retriggers happen many times per block.
            gate[(size_t) i] = s.between (0.0f, 1.0f) > 0.5f ? 1.0f : 0.0f;
            trigger[(size_t) i] = s.between (0.0f, 1.0f) > 0.95f ? 1.0f : 0.0f;
        }

        const auto peak = s.block (0.0f, 1.0f);
        const auto attack = s.block (0.0f, 5000.0f), decay = s.block (0.0f, 5000.0f), sustain = s.block (0.0f, 1.0f), release = s.block (0.0f, 5000.0f);
        adsr.render (x, blockLength, gate.data(), peak.data(), trigger.data(),
                     { BlockParameter::block (attack.data()), BlockParameter::block (decay.data()), BlockParameter::block (sustain.data()), BlockParameter::block (release.data()) });

        // Whatever the attack, decay and release times, the envelope must stay within 0 to 1, the
        // range of both peak and sustain.
        for (int i = 0; i < blockLength; ++i)
            ASSERT_TRUE (x[i] >= 0.0f && x[i] <= 1.0f) << x[i];
    });

    // Covers every waveform with every sync mode. Random::seed (3) resets the shared generator, so
    // each combination starts from the same random state.
    for (int waveform = Lfo::sine; waveform <= Lfo::sampleAndHold; ++waveform)
        for (int mode = Lfo::freeRate; mode <= Lfo::triggeredRate; ++mode)
        {
            Random::seed (3);
            Lfo lfo;
            lfo.prepare (2, 48000.0);
            lfo.waveform = waveform;
            lfo.syncMode = mode;
            lfo.playing = true;
            lfo.smoothing = true;
            sweep ("lfo", [&] (float* x, Settings& s)
            {
                lfo.tempo = s.between (20.0f, 300.0f);
                lfo.syncRate = s.between (0.01f, 8.0f);
                // The beat position only moves forward, by up to two beats per block.
                lfo.beatPosition += s.between (0.0f, 2.0f);
                const auto rate = s.block (-10.0f, 1000.0f), offset = s.block (-100.0f, 100.0f), stereo = s.block (-1.0f, 1.0f), depth = s.block (0.0f, 100.0f);
                std::vector<float> trigger (blockLength, 0.0f);
                // The float from 0 up to 255 is truncated, so the single trigger lands at an index
                // from 0 to 254.
                trigger[(size_t) s.between (0.0f, blockLength - 1.0f)] = 1.0f;
                LfoParameters parameters { rate.data(), offset.data(), stereo.data(), depth.data() };

                // Both channels render into the same buffer in turn, so channel 1 receives channel
                // 0's output. The limit of 1.5 applies after each channel.
                for (int channel = 0; channel < 2; ++channel)
                {
                    lfo.render (x, blockLength, channel, parameters, trigger.data());

                    for (int i = 0; i < blockLength; ++i)
                        ASSERT_LE (std::abs (x[i]), 1.5f);
                }
            });
        }

    VornixDSP::DryWet mixer;
    sweep ("dry/wet", [&] (float* x, Settings& s)
    {
        const auto wet = s.block (-1.0e4f, 1.0e4f), mix = s.block (-1000.0f, 1000.0f);
        // x serves as both the dry input and the output, mixed with a wet signal of up to 1e4 and
        // mix values far outside 0 to 100.
        mixer.mix (x, wet.data(), x, blockLength, mix.data());
    });

    PanStage pan;
    sweep ("pan", [&] (float* x, Settings& s)
    {
        const auto position = s.block (-5.0f, 5.0f);
        // Truncating a value in [0, 1.99) picks channel 0 or 1.
        pan.render (x, blockLength, (int) s.between (0.0f, 1.99f), position.data());
    });

    Gain gain;
    sweep ("gain", [&] (float* x, Settings& s)
    {
        const auto decibels = s.block (-200.0f, 100.0f);
        gain.process (x, blockLength, { BlockParameter::block (decibels.data()) });
    });

    PeakMeter meter;
    // Only the finiteness of the level is checked, not its value.
    meter.offsetMode = true;
    sweep ("peak meter", [&] (float* x, Settings&)
    {
        meter.process (x, blockLength, 0, {});
        ASSERT_TRUE (std::isfinite (meter.getLevel (0)));
    });
}

// The delays, the shimmer, the reverbs and the whole effects chain, at rates where the filters'
// highest settings lie above Nyquist: every output stays finite and within 40 dB of the
// loudest input.
TEST (BlockSweep, EffectsStayFiniteAndBounded)
{
    // The loudest input peak is 1e4, and 1e6 is a hundred times that: 20 * log10 (100) = 40 dB.
    const auto bounded = [] (const float* x)
    {
        return vec::findMaximumAbsolute (x, blockLength) <= 1.0e6f;
    };

    // At 22050 and 32000 Hz, Nyquist (11025 and 16000 Hz) lies below the 20000 Hz top of the
    // filter ranges. 96000 Hz covers a high rate.
    for (const double rate : { 22050.0, 32000.0, 96000.0 })
    {
        DelayLine line (500.0f);
        line.prepare (1, rate);
        sweep ("delay line", [&] (float* x, Settings& s)
        {
            // Feedback is kept within plus or minus 0.99, and the last flag is set on about one
            // block in ten.
            const auto time = s.block (0.0f, 1000.0f), feedback = s.block (-0.99f, 0.99f);
            line.process (x, blockLength, 0, { BlockParameter::block (time.data()), BlockParameter::block (feedback.data()), true, s.between (0.0f, 1.0f) > 0.9f });
            ASSERT_TRUE (bounded (x));
        });

        SimpleDelay delay;
        delay.prepare (2, rate);
        sweep ("delay", [&] (float* x, Settings& s)
        {
            delay.setPingPong (s.between (0.0f, 1.0f) > 0.5f);
            delay.setSync (s.between (0.0f, 1.0f) > 0.5f);
            delay.setTempo (s.between (20.0f, 300.0f));
            delay.setSyncTime (s.between (1.0f / 32.0f, 1.0f));
            const auto feedback = s.block (0.0f, 1.0f), time = s.block (10.0f, 2000.0f), lowPass = s.block (20.0f, 20000.0f),
                       highPass = s.block (20.0f, 20000.0f), stereo = s.block (-1.0f, 1.0f);
            // Both channels get the same input. Channel 0 is rendered before channel 1, with the
            // same parameters.
            std::vector<float> right (x, x + blockLength);
            const SimpleDelayParameters parameters { feedback.data(), time.data(), lowPass.data(), highPass.data(), stereo.data() };
            delay.render (x, blockLength, 0, parameters);
            delay.render (right.data(), blockLength, 1, parameters);
            ASSERT_TRUE (allFinite (right.data(), blockLength) && bounded (right.data()) && bounded (x));
        });

        PitchShiftedDelay shimmer;
        shimmer.prepare (1, rate);
        sweep ("shimmer", [&] (float* x, Settings& s)
        {
            const auto lowPass = s.block (800.0f, 18000.0f), time = s.block (40.0f, 1000.0f), pitch = s.block (-12.0f, 12.0f);
            shimmer.process (x, blockLength, 0, { lowPass.data(), time.data(), BlockParameter::block (pitch.data()) });
            ASSERT_TRUE (bounded (x));
        });

        VornixDSP::Reverb network (600.0f);
        network.prepare (2, rate);
        sweep ("reverb network", [&] (float* x, Settings& s)
        {
            const auto length = s.block (0.2f, 16.0f), colour = s.block (800.0f, 18000.0f), amount = s.block (0.0f, 100.0f);
            std::vector<float> right (x, x + blockLength);
            network.process (x, right.data(), blockLength, length.data(), colour.data(), amount.data());
            ASSERT_TRUE (allFinite (right.data(), blockLength) && bounded (right.data()) && bounded (x));
        });

        Effects effects;
        effects.prepare (2, rate);
        ParameterBufferList parameters;
        parameters.ensureBuffer (ParameterIndex::ReverbShimmerAmount);
        // Owns the vectors whose data pointers are stored in the parameter records. Assigning a
        // new vector to an index can leave that record's old pointer invalid, so the record is
        // updated immediately after each assignment, before any render.
        std::map<int, std::vector<float>> blocks;
        using namespace ParameterIndex;
        const std::tuple<int, float, float> ranges[] = {
            { DelayFeedback, 0.0f, 1.0f }, { DelayFreeTime, 10.0f, 2000.0f }, { DelayLowPass, 20.0f, 20000.0f },
            { DelayHighPass, 20.0f, 20000.0f }, { DelayStereo, -1.0f, 1.0f }, { DelayMix, 0.0f, 100.0f },
            { ReverbPreDelay, 10.0f, 200.0f }, { ReverbLowCut, 15.5f, 107.2f }, { ReverbLength, 0.2f, 16.0f },
            { ReverbColor, 800.0f, 18000.0f }, { ReverbMix, 0.0f, 100.0f }, { ReverbRoomSize, 0.0f, 100.0f },
            { ReverbModulationRate, 0.5f, 12.5f }, { ReverbModulationAmount, 0.0f, 100.0f }, { ReverbShimmerPitch, -12.0f, 12.0f },
            { ReverbShimmerDelayTime, 40.0f, 1000.0f }, { ReverbShimmerAmount, 0.0f, 100.0f },
        };
        sweep ("effects", [&] (float* x, Settings& s)
        {
            // Every parameter in the table gets a new block of values within its range for each
            // rendered block.
            for (const auto& [index, low, high] : ranges)
            {
                blocks[index] = s.block (low, high);
                parameters.getRecord ((uint64_t) index)->data = blocks[index].data();
            }

            // Each switch is on with a probability of about 80%, so delay, reverb, ping-pong and
            // sync are mostly enabled, in changing combinations.
            for (const int index : { (int) DelayState, (int) ReverbState, (int) DelayPingPong, (int) DelaySyncMode })
                effects.setParameter (index, s.between (0.0f, 1.0f) > 0.2f ? 1.0f : 0.0f);

            effects.setParameter (DelaySyncTime, s.between (1.0f / 32.0f, 1.0f));
            effects.setTempo (s.between (20.0f, 300.0f));

            std::vector<float> right (x, x + blockLength);
            // Delay runs per channel first, then the reverb processes both channels together. This
            // is the order in which the chain's stages feed each other here.
            effects.renderDelay (x, blockLength, 0, parameters);
            effects.renderDelay (right.data(), blockLength, 1, parameters);
            effects.renderReverb (x, right.data(), blockLength, parameters);
            ASSERT_TRUE (allFinite (right.data(), blockLength) && bounded (right.data()) && bounded (x));
        });
    }
}
