#include "engine/ADSR.h"
#include "engine/BiquadFilter.h"
#include "engine/DryWet.h"
#include "engine/FilterStage.h"
#include "engine/Gain.h"
#include "engine/Lfo.h"
#include "engine/PanStage.h"
#include "engine/PeakMeter.h"
#include "engine/Waveshaper.h"

#include "core/Random.h"
#include "core/Vector.h"
#include "SignalTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

// Every block for hundreds of blocks of silence, full-scale extremes and random signals, with
// random settings within their ranges: every output stays finite (and bounded where the block
// bounds it).
namespace
{
    constexpr int blockCount = 200;
    constexpr int blockLength = 256;

    std::vector<std::vector<float>> inputs (unsigned seed)
    {
        std::vector<std::vector<float>> signals;
        signals.emplace_back (blockLength, 0.0f);
        signals.emplace_back (blockLength, 1.0e4f);
        signals.emplace_back (blockLength, -1.0e4f);

        auto alternating = std::vector<float> (blockLength, 1.0e4f);

        for (size_t i = 1; i < alternating.size(); i += 2)
            alternating[i] = -1.0e4f;

        signals.push_back (alternating);
        signals.push_back (noise (blockLength, 1.0f, seed));
        signals.push_back (noise (blockLength, 100.0f, seed + 1));
        return signals;
    }

    struct Settings
    {
        explicit Settings (unsigned seed) : random (seed) {}

        float between (float low, float high) { return std::uniform_real_distribution<float> (low, high) (random); }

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
        juce::ScopedNoDenormals noDenormals;
        const auto signals = inputs (17u);

        for (size_t s = 0; s < signals.size(); ++s)
        {
            Settings settings ((unsigned) s + 1u);

            for (int b = 0; b < blockCount; ++b)
            {
                auto x = signals[s];
                render (x.data(), settings);
                ASSERT_TRUE (allFinite (x.data(), blockLength)) << name << " input " << s << " block " << b;
            }
        }
    }
}

TEST (BlockSweep, EveryBlockStaysFinite)
{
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
        auto cutoff = s.block (-200.0f, 300.0f);
        const auto resonance = s.block (-24.0f, 24.0f);
        vec::fill (stage.cutoffModulation, s.between (-100.0f, 100.0f), blockLength);
        stage.process (x, blockLength, 0, { cutoff.data(), resonance.data(), false });
    });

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
            gate[(size_t) i] = s.between (0.0f, 1.0f) > 0.5f ? 1.0f : 0.0f;
            trigger[(size_t) i] = s.between (0.0f, 1.0f) > 0.95f ? 1.0f : 0.0f;
        }

        const auto peak = s.block (0.0f, 1.0f);
        const auto attack = s.block (0.0f, 5000.0f), decay = s.block (0.0f, 5000.0f), sustain = s.block (0.0f, 1.0f), release = s.block (0.0f, 5000.0f);
        adsr.render (x, blockLength, gate.data(), peak.data(), trigger.data(),
                     { BlockParameter::block (attack.data()), BlockParameter::block (decay.data()), BlockParameter::block (sustain.data()), BlockParameter::block (release.data()) });

        for (int i = 0; i < blockLength; ++i)
            ASSERT_TRUE (x[i] >= 0.0f && x[i] <= 1.0f) << x[i];
    });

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
                lfo.beatPosition += s.between (0.0f, 2.0f);
                const auto rate = s.block (-10.0f, 1000.0f), offset = s.block (-100.0f, 100.0f), stereo = s.block (-1.0f, 1.0f), depth = s.block (0.0f, 100.0f);
                std::vector<float> trigger (blockLength, 0.0f);
                trigger[(size_t) s.between (0.0f, blockLength - 1.0f)] = 1.0f;
                LfoParameters parameters { rate.data(), offset.data(), stereo.data(), depth.data() };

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
        mixer.mix (x, wet.data(), x, blockLength, mix.data());
    });

    PanStage pan;
    sweep ("pan", [&] (float* x, Settings& s)
    {
        const auto position = s.block (-5.0f, 5.0f);
        pan.render (x, blockLength, (int) s.between (0.0f, 1.99f), position.data());
    });

    Gain gain;
    sweep ("gain", [&] (float* x, Settings& s)
    {
        const auto decibels = s.block (-200.0f, 100.0f);
        gain.process (x, blockLength, { BlockParameter::block (decibels.data()) });
    });

    PeakMeter meter;
    meter.offsetMode = true;
    sweep ("peak meter", [&] (float* x, Settings&)
    {
        meter.process (x, blockLength, 0, {});
        ASSERT_TRUE (std::isfinite (meter.getLevel (0)));
    });
}
