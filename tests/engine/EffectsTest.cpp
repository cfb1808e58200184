#include "engine/Effects.h"

#include "core/ParameterIndex.h"
#include "core/Random.h"
#include "engine/NoteConversions.h"
#include "SignalTestHelpers.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <limits>
#include <map>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;
using namespace ParameterIndex;

namespace
{
    constexpr double rate = 44100.0;

    using Stereo = std::array<std::vector<float>, 2>;

    // The effects with constant parameter blocks (plain units, as the kernel ramps them: the
    // low cut in note numbers), rendered the way the voice sum does: delay per channel, then
    // the reverb.
    struct EffectsRig
    {
        explicit EffectsRig (double sampleRate = rate)
        {
            effects.prepare (2, sampleRate);
            parameters.ensureBuffer (ReverbShimmerAmount);

            const std::pair<int, float> defaults[] = {
                { DelayFeedback, 0.2f }, { DelayFreeTime, 250.0f }, { DelayLowPass, 10000.0f }, { DelayHighPass, 200.0f },
                { DelayStereo, 1.0f }, { DelayMix, 50.0f }, { ReverbPreDelay, 10.0f }, { ReverbLowCut, frequencyToNote (200.0f) },
                { ReverbLength, 2.3f }, { ReverbColor, 3000.0f }, { ReverbMix, 50.0f }, { ReverbRoomSize, 50.0f },
                { ReverbModulationRate, 2.5f }, { ReverbModulationAmount, 30.0f }, { ReverbShimmerPitch, 0.0f },
                { ReverbShimmerDelayTime, 200.0f }, { ReverbShimmerAmount, 0.0f },
            };

            for (const auto& [index, value] : defaults)
                set (index, value);
        }

        void set (int index, float value)
        {
            auto& block = blocks[index];
            block.assign (maxBlockSize, value);
            auto* record = parameters.getRecord ((uint64_t) index);
            record->data = block.data();
        }

        void switchOn (bool delay, bool reverb)
        {
            for (const auto& [index, on] : { std::pair { (int) DelayState, delay }, std::pair { (int) ReverbState, reverb } })
                effects.setParameter (index, on ? 1.0f : 0.0f);
        }

        Stereo render (Stereo x, int blockSize = 512)
        {
            juce::ScopedNoDenormals noDenormals;

            forEachBlock (x[0].size(), blockSize, [&] (size_t i, int n)
            {
                parameters.blockLength = (uint64_t) n;
                effects.renderDelay (x[0].data() + i, n, 0, parameters);
                effects.renderDelay (x[1].data() + i, n, 1, parameters);
                effects.renderReverb (x[0].data() + i, x[1].data() + i, n, parameters);
            });

            return x;
        }

        Stereo render (const std::vector<float>& x, int blockSize = 512) { return render (Stereo { x, x }, blockSize); }

        Effects effects;
        ParameterBufferList parameters;
        std::map<int, std::vector<float>> blocks;
    };

    Stereo silence (double seconds)
    {
        return { std::vector<float> ((size_t) (rate * seconds)), std::vector<float> ((size_t) (rate * seconds)) };
    }

    float peak (const Stereo& y)
    {
        return std::max (vec::findMaximumAbsolute (y[0].data(), (int) y[0].size()), vec::findMaximumAbsolute (y[1].data(), (int) y[1].size()));
    }

    // Everything on: ping-pong delay with long feedback, a long reverb with the shimmer an
    // octave up.
    void everythingOn (EffectsRig& rig)
    {
        rig.switchOn (true, true);
        rig.set (DelayFeedback, 0.7f);
        rig.set (ReverbLength, 8.0f);
        rig.set (ReverbShimmerAmount, 50.0f);
        rig.set (ReverbShimmerPitch, 12.0f);
        rig.set (ReverbShimmerDelayTime, 40.0f);
    }
}

// Switched off, an effect leaves the signal exactly as it was: at start, and after it was on.
TEST (Effects, SwitchedOffPassesTheDrySignal)
{
    EffectsRig rig;
    const auto input = noise ((int) rate / 2, 0.5f, 3u);
    const auto untouched = rig.render (input);
    EXPECT_EQ (untouched[0], input);
    EXPECT_EQ (untouched[1], input);

    everythingOn (rig);
    EXPECT_NE (rig.render (input)[0], input);

    rig.switchOn (false, false);
    const auto off = rig.render (input);
    EXPECT_EQ (off[0], input);
    EXPECT_EQ (off[1], input);
}

// Switching an effect off and on again clears its memory: what follows starts from silence,
// the shimmer's echoes included, also when no block was rendered while it was off.
TEST (Effects, SwitchedBackOnStartsFromSilence)
{
    for (const int state : { (int) DelayState, (int) ReverbState })
        for (const bool renderWhileOff : { true, false })
        {
            EffectsRig rig;
            everythingOn (rig);
            rig.switchOn (state == DelayState, state == ReverbState);
            rig.render (noise ((int) rate / 2, 0.5f, 7u));

            rig.effects.setParameter (state, 0.0f);

            if (renderWhileOff)
                rig.render (silence (0.01));

            rig.effects.setParameter (state, 1.0f);
            EXPECT_EQ (peak (rig.render (silence (3.0))), 0.0f) << state << " " << renderWhileOff;
        }
}

// However it is switched on (host automation on the audio thread included), an effect runs
// from the block it is switched in, at the rate it was constructed with and at a higher one it
// was prepared for: all wet, the start of that block is the silence before the first echo (the
// delay's 250 ms, the reverb's 10 ms pre-delay), not the dry signal.
TEST (Effects, SwitchedOnRunsFromTheBlockItIsSwitchedIn)
{
    for (const double sampleRate : { rate, 96000.0 })
        for (const int state : { (int) DelayState, (int) ReverbState })
        {
            EffectsRig rig (sampleRate);
            rig.set (DelayMix, 100.0f);
            rig.set (ReverbMix, 100.0f);
            rig.effects.setParameter (state, 1.0f);
            const auto first = rig.render (noise (512, 0.5f, 5u));

            EXPECT_EQ (peak ({ std::vector<float> (first[0].begin(), first[0].begin() + 400),
                               std::vector<float> (first[1].begin(), first[1].begin() + 400) }), 0.0f)
                << state << " at " << sampleRate << " Hz";
        }
}

// "DelaySyncMode", "DelaySyncTime" and the tempo: a quarter of a bar at 120 BPM echoes after
// 500 ms (plus the read latency).
TEST (Effects, SyncedDelayEchoesOnTheBeat)
{
    EffectsRig rig;
    rig.switchOn (true, false);
    rig.effects.setParameter (DelayPingPong, 0.0f);
    rig.effects.setParameter (DelaySyncMode, 1.0f);
    rig.effects.setParameter (DelaySyncTime, 0.25f);
    rig.effects.setTempo (120.0f);
    rig.set (DelayMix, 100.0f);
    rig.set (DelayFeedback, 0.0f);
    rig.set (DelayLowPass, 20000.0f);
    rig.set (DelayHighPass, 20.0f);

    const auto y = rig.render (impulse ((int) rate, 0));
    EXPECT_NEAR (peakIndex (y[0], 0, y[0].size()), 22050 + 65, 1);
    EXPECT_NEAR (peakIndex (y[1], 0, y[1].size()), 22050 + 65, 1);
}

// The shimmer feeds the reverb echoes an octave up: the reverb of a tone gains energy an
// octave above it. At amount 0 the reverb hears only the dry signal, whatever the shimmer does.
TEST (Effects, ShimmerAddsEnergyAnOctaveUp)
{
    const auto tone = sine ((int) rate * 3, 440.0, rate, 0.5);
    const auto render = [&] (float amount, float pitch)
    {
        EffectsRig rig;
        rig.switchOn (false, true);
        rig.set (ReverbMix, 100.0f);
        rig.set (ReverbColor, 12000.0f);
        rig.set (ReverbShimmerAmount, amount);
        rig.set (ReverbShimmerPitch, pitch);
        return rig.render (tone)[0];
    };

    const auto plain = render (0.0f, 12.0f);
    const auto shimmering = render (100.0f, 12.0f);
    const int from = (int) rate;

    EXPECT_GT (amplitudeAt (shimmering, 880.0, rate, from), 0.05);
    EXPECT_GT (amplitudeAt (shimmering, 880.0, rate, from), 30.0 * amplitudeAt (plain, 880.0, rate, from));
    EXPECT_EQ (render (0.0f, -12.0f), plain);
}

// "ReverbLowCut" arrives in note numbers (the kernel ramps frequencies in note space) and
// cuts at the frequency it names.
TEST (Effects, ReverbLowCutCutsAtItsFrequency)
{
    const auto tone = sine ((int) rate, 200.0, rate, 0.5);
    const auto render = [&] (float lowCut)
    {
        EffectsRig rig;
        rig.switchOn (false, true);
        rig.set (ReverbMix, 100.0f);
        rig.set (ReverbLowCut, frequencyToNote (lowCut));
        return amplitudeAt (rig.render (tone)[0], 200.0, rate, (int) rate / 2);
    };

    EXPECT_LT (render (4000.0f), 0.01 * render (20.0f));
    EXPECT_NEAR (toDecibels (render (200.0f) / render (20.0f)), -3.0, 1.5);
}

// The output does not depend on how the host cuts the blocks (blocks longer than the shortest
// lines included). Within -74 dB: the reverb's LFOs carry their phase from block to block in
// single precision, which moves the modulated line times by about 1e-5 samples.
TEST (Effects, EveryBlockSizeGivesTheSameOutput)
{
    Stereo input { noise ((int) rate, 0.5f, 11u), noise ((int) rate, 0.5f, 12u) };
    input[0].resize ((size_t) rate * 3);
    input[1].resize ((size_t) rate * 3);

    const auto renderAt = [&] (int blockSize)
    {
        Random::seed (1);
        EffectsRig rig;
        everythingOn (rig);
        return rig.render (input, blockSize);
    };

    const auto expected = renderAt (64);
    const float tolerance = 2.0e-4f * peak (expected);

    for (const int blockSize : { 441, 512, 1000, 4096 })
    {
        const auto y = renderAt (blockSize);

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < y[c].size(); ++i)
                ASSERT_NEAR (y[c][i], expected[c][i], tolerance) << blockSize << " channel " << c << " at " << i;
    }
}

// Under flush-to-zero a long tail through every effect stays finite and ends in exact silence.
TEST (Effects, LongTailEndsInExactSilence)
{
    EffectsRig rig;
    everythingOn (rig);
    rig.set (DelayFeedback, 0.3f);
    rig.set (ReverbLength, 1.0f);
    rig.render (noise ((int) rate / 2, 1.0f, 5u));

    bool silent = false;

    for (int second = 0; second < 60 && ! silent; ++second)
    {
        const auto y = rig.render (silence (1.0));
        ASSERT_TRUE (allFinite (y[0].data(), (int) y[0].size()) && allFinite (y[1].data(), (int) y[1].size())) << second;
        ASSERT_FALSE (anySubnormal (y[0].data(), (int) y[0].size()) || anySubnormal (y[1].data(), (int) y[1].size())) << second;
        silent = peak (y) == 0.0f;
    }

    EXPECT_TRUE (silent);
}

// A block of NaN, infinity or huge values passes through once; the memories recover and the
// next sounds are delayed and reverberated as usual.
TEST (Effects, RecoverFromNonFiniteInput)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3.0e38f })
    {
        EffectsRig rig;
        everythingOn (rig);
        rig.render (std::vector<float> (512, bad));

        const auto y = rig.render (burst ((int) rate * 2, 1000.0, rate, 441));
        EXPECT_TRUE (allFinite (y[0].data(), (int) y[0].size()) && allFinite (y[1].data(), (int) y[1].size())) << bad;
        EXPECT_GT (rms (y[0], (size_t) rate, (size_t) rate * 2), 1.0e-3) << bad;
    }
}

// Rendering allocates nothing: not with everything on, not when switching, not when a loop
// restarts from a non-finite input.
TEST (Effects, RenderingAllocatesNothing)
{
    EffectsRig rig;
    everythingOn (rig);
    auto left = noise (maxBlockSize, 0.5f, 1u), right = noise (maxBlockSize, 0.5f, 2u);
    left[100] = std::numeric_limits<float>::quiet_NaN();

    juce::ScopedNoDenormals noDenormals;
    AllocationCounter allocations;

    for (int block = 0; block < 8; ++block)
    {
        rig.effects.setParameter (DelayPingPong, (float) (block % 2));
        rig.effects.setParameter (block % 4 == 3 ? DelayState : ReverbState, (float) (block % 3 != 0));
        rig.effects.setTempo (100.0f + (float) block);

        for (const int n : { 64, 441, maxBlockSize })
        {
            rig.effects.renderDelay (left.data(), n, 0, rig.parameters);
            rig.effects.renderDelay (right.data(), n, 1, rig.parameters);
            rig.effects.renderReverb (left.data(), right.data(), n, rig.parameters);
        }
    }

    EXPECT_EQ (allocations.count(), 0u);
}
