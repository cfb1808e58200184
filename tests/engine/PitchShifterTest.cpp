#include "engine/PitchShifter.h"

#include "SignalTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    constexpr double rate = 44100.0;

    std::vector<float> shift (std::vector<float> x, float semitones, int blockSize = 512)
    {
        juce::ScopedNoDenormals noDenormals;
        PitchShifter shifter;
        shifter.prepare (1, rate);

        forEachBlock (x.size(), blockSize, [&] (size_t i, int n)
        {
            shifter.process (x.data() + i, n, 0, { BlockParameter::constant (500.0f), BlockParameter::constant (semitones), true });
        });

        return x;
    }

    // The shimmer delay with constant settings on one channel, in blocks.
    struct ShimmerRig
    {
        ShimmerRig() { delay.prepare (2, rate); }

        std::vector<float> render (std::vector<float> x, int blockSize = 512)
        {
            juce::ScopedNoDenormals noDenormals;
            const std::vector<float> lp (maxBlockSize, lowPass), time (maxBlockSize, delayTime);

            forEachBlock (x.size(), blockSize, [&] (size_t i, int n)
            {
                delay.process (x.data() + i, n, 0, { lp.data(), time.data(), BlockParameter::constant (pitch) });
            });

            return x;
        }

        PitchShiftedDelay delay;
        float lowPass = 18000.0f, delayTime = 100.0f, pitch = 12.0f;
    };
}

// A tone comes out at the shifted pitch, and hardly at its own.
TEST (PitchShifter, ShiftsAToneByTheInterval)
{
    constexpr double frequency = 440.0;

    for (const float semitones : { 12.0f, -12.0f, 7.0f, -5.0f, 0.0f })
    {
        const auto y = shift (sine ((int) rate * 2, frequency, rate), semitones);
        const double target = frequency * std::pow (2.0, semitones / 12.0);
        const double atTarget = amplitudeAt (y, target, rate, (int) rate);

        EXPECT_GT (atTarget, 0.6) << semitones;

        if (semitones != 0.0f)
        {
            EXPECT_LT (amplitudeAt (y, frequency, rate, (int) rate), 0.05 * atTarget) << semitones;
        }
    }
}

// Without a shift there is no feedback: one echo, then silence. With an octave up the
// echoes repeat, each an octave above the one before. (The tone's periods fit the taps'
// half-window spacing a whole number of times, so the two taps add up in phase.)
TEST (PitchShiftedDelay, EchoesClimbByTheShiftAndRepeatOnlyWithAShift)
{
    constexpr double frequency = 440.0;
    const int n = (int) rate * 4;

    ShimmerRig unshifted;
    unshifted.pitch = 0.0f;
    auto y = unshifted.render (burst (n, 1000.0, rate, 441));
    const int echo = peakIndex (y, 0, (size_t) n);
    const double echoLevel = rms (y, (size_t) echo - 300, (size_t) echo + 300);
    EXPECT_GT (echoLevel, 0.1);
    EXPECT_LT (rms (y, (size_t) echo + 2000, (size_t) n), 1.0e-4 * echoLevel);

    ShimmerRig up;
    y = up.render (sine (n, frequency, rate));
    const double octave = amplitudeAt (y, 2.0 * frequency, rate, n / 2);
    const double twoOctaves = amplitudeAt (y, 4.0 * frequency, rate, n / 2);
    EXPECT_GT (octave, 0.3);
    EXPECT_GT (twoOctaves, 0.1 * octave);
    EXPECT_LT (amplitudeAt (y, frequency, rate, n / 2), 0.05 * octave);

    ShimmerRig steady;
    steady.pitch = 0.0f;
    y = steady.render (sine (n, frequency, rate));
    EXPECT_LT (amplitudeAt (y, 2.0 * frequency, rate, n / 2), 0.01 * amplitudeAt (y, frequency, rate, n / 2));
}

// The line is read before it is written: blocks longer than the delay must still echo from
// this turn of the memory, exactly as short blocks do.
TEST (PitchShiftedDelay, LongBlocksEchoLikeShortOnes)
{
    const auto input = burst ((int) rate * 2, 1000.0, rate, 441);

    for (const float pitch : { 0.0f, 12.0f })
    {
        ShimmerRig shortBlocks, longBlocks;
        shortBlocks.delayTime = longBlocks.delayTime = 40.0f;
        shortBlocks.pitch = longBlocks.pitch = pitch;
        const auto expected = shortBlocks.render (input, 64);
        const auto y = longBlocks.render (input, 4096);

        for (size_t i = 0; i < y.size(); ++i)
            ASSERT_NEAR (y[i], expected[i], 1.0e-4f) << pitch << " at " << i;
    }
}

// Inactive, the input passes unchanged; switching off clears the memory, so that switching
// on again starts from silence.
TEST (PitchShiftedDelay, InactivePassesTheInputAndForgets)
{
    ShimmerRig rig;
    rig.render (burst (8000, 1000.0, rate, 441));

    rig.delay.active = false;
    const auto input = noise (4096, 1.0f, 5u);
    EXPECT_EQ (rig.render (input), input);

    rig.delay.active = true;
    const auto y = rig.render (std::vector<float> ((size_t) rate * 2, 0.0f));
    EXPECT_EQ (vec::findMaximumAbsolute (y.data(), (int) y.size()), 0.0f);
}
