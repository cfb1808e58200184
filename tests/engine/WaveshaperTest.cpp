/*
 * Checks Waveshaper's shapes against known points, then its input offset, harmonics, DC blocker
 * and per-sample strength. Each process call gets a sample pointer, a count, a start and a
 * four-slot parameter set. The tests fill the slots with strength, harmonic amount, harmonic
 * frequency and offset.
 */
#include "engine/Waveshaper.h"

#include "SignalTestHelpers.h"

#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    // Builds a fresh one-channel shaper at 48 kHz for each call and shapes one sample with a
    // constant strength.
    float shaped (int type, float strength, float x, bool sign = false)
    {
        Waveshaper shaper;
        shaper.prepare (1, 48000.0);
        shaper.type = type;
        shaper.sign = sign;
        shaper.process (&x, 1, 0, { BlockParameter::constant (strength), {}, {}, {} });
        return x;
    }
}

// Each shape at points whose values follow from its curve.
TEST (Waveshaper, TransferCurves)
{
    struct Case
    {
        int type;
        float strength, input, output;
    };

    // At strength 0, type 2 divides tanh (0.5 x) by tanh (0.5). For an input of 0.5 that is tanh
    // (0.25) / tanh (0.5).
    const float tanhCurve = std::tanh (0.25f) / std::tanh (0.5f);
    // Worked examples: type 1 takes 0.5 to 1.5 x 0.5 - 0.5 x 0.125 = 0.6875. Type 0 clips 3 to 1.
    // Type 4 folds 3 to -1 and 2 to 0.
    const Case cases[] = {
        { 0, 0.0f, 0.5f, 0.5f },       { 0, 0.0f, 3.0f, 1.0f },        { 0, 0.0f, -3.0f, -1.0f },
        { 1, 0.0f, 1.0f, 1.0f },       { 1, 0.0f, 0.5f, 0.6875f },     { 1, 0.0f, 5.0f, 1.0f },
        { 2, 0.0f, 0.5f, tanhCurve },  { 2, 1.0f, 1.0f, 1.0f },        { 2, 0.5f, -1.0f, -1.0f },
        { 3, 0.0f, 1.0f, 1.0f - std::exp (-0.5f) },                    { 3, 0.0f, -1.0f, std::exp (-0.5f) - 1.0f },
        { 4, 0.0f, 1.0f, 1.0f },       { 4, 0.0f, 3.0f, -1.0f },       { 4, 0.0f, 2.0f, 0.0f },
        { 5, 0.0f, 0.5f, -0.5f },      { 6, 0.0f, 0.5f, -1.0f },       { 7, 0.0f, 0.5f, -0.5f },
        { 8, 0.0f, 0.5f, 0.5f },       { 8, 0.0f, 1.0e6f, 1.0f },      { 8, 0.0f, -1.0e20f, -1.0f },
        { 9, 0.0f, 0.7f, 0.7f },       { 9, 0.5f, 0.5f, 0.745f },
        { 10, 1.0f, 0.0625f, 0.5f },   { 10, 1.0f, -0.0625f, -0.5f },  { 10, 0.0f, 0.3f, 0.3f },
        { 11, 0.0f, 1.0f, 1.0f },      { 11, 0.0f, -1.0f, -1.0f },
        { 12, 6.0f, 0.001f, 0.001f },  { 12, 6.0f, 4.0f, 1.0f },       { 12, 6.0f, 1.0f, 0.8413951f },
        { 13, 0.5f, 0.3f, 0.3f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (shaped (c.type, c.strength, c.input), c.output, 2.0e-5f * std::max (1.0f, std::abs (c.output)))
            << "type " << c.type << " strength " << c.strength << " input " << c.input;

    // The sign flag bends type 9 the other way.
    EXPECT_NEAR (shaped (9, 0.5f, 0.5f, true), 0.5f * 0.51f / (1.49f - 0.49f), 1.0e-5f);
}

TEST (Waveshaper, OffsetHarmonicsAndDcBlocker)
{
    // The offset (percent) is added before the shape.
    Waveshaper shaper;
    shaper.prepare (1, 48000.0);
    float x = 0.8f;
    // The offset of 50 % adds 0.5, and 0.8 + 0.5 = 1.3 comes out as 1.
    shaper.process (&x, 1, 0, { {}, {}, {}, BlockParameter::constant (50.0f) });
    EXPECT_EQ (x, 1.0f);

    // Harmonics add 0.3 x amount x sin (5 pi x (5 frequency + 0.1)) after the shape, except
    // after the hard clip.
    shaper.type = 1;
    shaper.harmonics = true;
    const WaveshaperParameters harmonics { {}, BlockParameter::constant (1.0f), BlockParameter::constant (0.1f), {} };
    x = 0.5f;
    shaper.process (&x, 1, 0, harmonics);
    // Type 1 takes 0.5 to 0.6875. With frequency 0.1 the sine's factor is 5 x 0.1 + 0.1 = 0.6.
    EXPECT_NEAR (x, 0.6875f + 0.3f * std::sin (5.0f * 3.14159265f * 0.6875f * 0.6f), 1.0e-5f);

    shaper.type = 0;
    x = 0.5f;
    shaper.process (&x, 1, 0, harmonics);
    // The same parameters after type 0 leave 0.5 unchanged.
    EXPECT_EQ (x, 0.5f);

    // The DC blocker removes an offset.
    shaper.harmonics = false;
    shaper.dcBlocker = true;
    // One second of a constant 0.5, shaped in 100 blocks of 480 samples.
    std::vector<float> dc (48000, 0.5f);

    for (size_t i = 0; i < dc.size(); i += 480)
        shaper.process (dc.data() + i, 480, 0, {});

    EXPECT_LT (std::abs (dc.back()), 1.0e-3f);
}

TEST (Waveshaper, StrengthFromABlock)
{
    Waveshaper shaper;
    shaper.prepare (1, 48000.0);
    shaper.type = 2;
    const std::vector<float> strength { 0.0f, 1.0f };
    std::vector<float> x { 0.5f, 0.5f };
    shaper.process (x.data(), 2, 0, { BlockParameter::block (strength.data()), {}, {}, {} });
    // Strength 0 applies to the first sample and strength 1 to the second, so each sample uses its
    // own strength.
    EXPECT_NEAR (x[0], std::tanh (0.25f) / std::tanh (0.5f), 1.0e-6f);
    // At strength 1 the drive is 10.5, so an input of 0.5 becomes tanh (5.25) / tanh (10.5).
    EXPECT_NEAR (x[1], std::tanh (5.25f) / std::tanh (10.5f), 1.0e-6f);

    // Type 9 leaves the signal alone only when the strength is 0 for the whole block.
    shaper.type = 9;
    const std::vector<float> partly { 0.0f, 0.5f };
    x = { 0.5f, 0.5f };
    shaper.process (x.data(), 2, 0, { BlockParameter::block (partly.data()), {}, {}, {} });
    // A single nonzero strength anywhere in the block is enough for both samples to be processed,
    // so sample 0 shows strength 0 is a no-op here too.
    EXPECT_EQ (x[0], 0.5f);
    EXPECT_NEAR (x[1], 0.745f, 1.0e-5f);
}
