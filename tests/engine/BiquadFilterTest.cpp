#include "engine/BiquadFilter.h"

#include "core/Vector.h"
#include "SignalTestHelpers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <complex>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    // The analog prototype of each type at s = j W, with W the frequency warped by the bilinear
    // transform and normalised to the design frequency: what the digital filter must match.
    double analyticMagnitude (int type, double frequency, double designFrequency, double rate, double resonance, double gain)
    {
        const double W = std::tan (M_PI * frequency / rate) / std::tan (M_PI * designFrequency / rate);
        const std::complex<double> s (0.0, W);
        const double Q = std::pow (10.0, resonance / 20.0);
        const double g = type == BiquadFilter::peak ? gain : resonance;
        const double V = std::pow (10.0, std::abs (g) / 20.0);
        const auto poles = s * s + s / Q + 1.0;
        const auto shelf = s * s + std::sqrt (2.0) * s + 1.0;

        switch (type)
        {
            case BiquadFilter::lowpass: return std::abs (1.0 / poles);
            case BiquadFilter::highpass: return std::abs (s * s / poles);
            case BiquadFilter::bandpass: return std::abs (s / Q / poles);
            case BiquadFilter::notch: return std::abs ((s * s + 1.0) / poles);
            case BiquadFilter::peak:
                return g >= 0 ? std::abs ((s * s + V * s / Q + 1.0) / poles)
                              : std::abs (poles / (s * s + V * s / Q + 1.0));
            case BiquadFilter::lowShelf:
                return g >= 0 ? std::abs ((s * s + std::sqrt (2.0 * V) * s + V) / shelf)
                              : std::abs (shelf / (s * s + std::sqrt (2.0 * V) * s + V));
            case BiquadFilter::highShelf:
                return g >= 0 ? std::abs ((V * s * s + std::sqrt (2.0 * V) * s + 1.0) / shelf)
                              : std::abs (shelf / (V * s * s + std::sqrt (2.0 * V) * s + 1.0));
            case BiquadFilter::allpass: return std::abs ((s * s - s / Q + 1.0) / poles);
            default: return 0.0;
        }
    }

    // Renders a sine through a prepared filter in blocks and measures the output's level.
    double measuredMagnitude (BiquadFilter& filter, double frequency, double rate, const BiquadFilterParameters& parameters)
    {
        const int n = (int) rate; // one second; the first quarter lets the filter settle
        auto x = sine (n, frequency, rate);

        forEachBlock (x.size(), 512, [&] (size_t i, int length) { filter.process (x.data() + i, length, 0, parameters); });

        return amplitudeAt (x, frequency, rate, n / 4);
    }

    struct ResponseCase
    {
        int type;
        float resonance;
        float gain;
    };
}

// Each type at a table of frequencies around its design frequency, measured by rendering a
// sine, against the analytic response; one and two sections.
TEST (BiquadFilter, MagnitudeMatchesTheAnalyticResponse)
{
    constexpr double rate = 48000.0, designFrequency = 1000.0;
    const ResponseCase cases[] = {
        { BiquadFilter::lowpass, -3.0f, 0.0f },   { BiquadFilter::lowpass, 12.0f, 0.0f },
        { BiquadFilter::highpass, -3.0f, 0.0f },  { BiquadFilter::highpass, 6.0f, 0.0f },
        { BiquadFilter::bandpass, 0.0f, 0.0f },   { BiquadFilter::notch, -3.0f, 0.0f },
        { BiquadFilter::peak, 0.0f, 6.0f },       { BiquadFilter::peak, 0.0f, -6.0f },
        { BiquadFilter::lowShelf, 6.0f, 0.0f },   { BiquadFilter::lowShelf, -6.0f, 0.0f },
        { BiquadFilter::highShelf, 6.0f, 0.0f },  { BiquadFilter::highShelf, -6.0f, 0.0f },
        { BiquadFilter::allpass, -3.0f, 0.0f },
    };
    const double frequencies[] = { 125.0, 500.0, 707.0, 1000.0, 1414.0, 2000.0, 8000.0 };

    for (const auto& c : cases)
        for (const int sections : { 1, 2 })
            for (const double f : frequencies)
            {
                BiquadFilter filter (c.type, sections);
                filter.prepare (1, rate);
                const BiquadFilterParameters parameters { BlockParameter::constant ((float) designFrequency),
                                                          BlockParameter::constant (c.resonance),
                                                          BlockParameter::constant (c.gain) };
                const double expected = std::pow (analyticMagnitude (c.type, f, designFrequency, rate, c.resonance, c.gain), sections);
                const double measured = measuredMagnitude (filter, f, rate, parameters);

                if (expected > 1.0e-3)
                    EXPECT_NEAR (toDecibels (measured), toDecibels (expected), 0.05)
                        << "type " << c.type << " resonance " << c.resonance << " gain " << c.gain << " sections " << sections << " at " << f << " Hz";
                else
                    EXPECT_LT (measured, 2.0e-3) << "type " << c.type << " at " << f << " Hz";
            }
}

// The design routine's own magnitude (the one a response display draws) agrees with the
// analytic response, and the well-known points hold: a Butterworth-like low-pass is 3 dB down
// at its cutoff, a 6 dB peak boosts or cuts its centre by 6 dB.
TEST (BiquadFilter, DesignMagnitudeForDisplay)
{
    BiquadCoefficients c;
    c.sampleRate = 44100.0f;

    computeBiquadCoefficients (c, 1000.0f, -3.0f, 0.0f, BiquadFilter::lowpass);
    EXPECT_NEAR (toDecibels (c.magnitudeAt (1000.0 / 22050.0)), -3.0, 0.01);
    EXPECT_NEAR (c.magnitudeAt (0.0), 1.0, 1.0e-5);

    computeBiquadCoefficients (c, 1000.0f, 0.0f, 6.0f, BiquadFilter::peak);
    EXPECT_NEAR (toDecibels (c.magnitudeAt (1000.0 / 22050.0)), 6.0, 0.01);
    computeBiquadCoefficients (c, 1000.0f, 0.0f, -6.0f, BiquadFilter::peak);
    EXPECT_NEAR (toDecibels (c.magnitudeAt (1000.0 / 22050.0)), -6.0, 0.01);

    for (int type = BiquadFilter::lowpass; type <= BiquadFilter::allpass; ++type)
    {
        computeBiquadCoefficients (c, 3000.0f, 3.0f, 4.0f, type);

        for (const double f : { 100.0, 1000.0, 2900.0, 6000.0, 15000.0 })
            EXPECT_NEAR (c.magnitudeAt (f / 22050.0), analyticMagnitude (type, f, 3000.0, 44100.0, 3.0, 4.0), 1.0e-4)
                << "type " << type << " at " << f;
    }

    const BiquadCoefficients before = c;
    computeBiquadCoefficients (c, 500.0f, 0.0f, 0.0f, 8);
    computeBiquadCoefficients (c, 500.0f, 0.0f, 0.0f, -1);
    EXPECT_EQ (std::memcmp (&c, &before, sizeof (c)), 0);
}

// Frequencies at or above Nyquist used to give unstable designs (a 20 kHz low-pass at 32 kHz
// or 22.05 kHz), whose infinities then stayed in the delay and reverb feedback loops. Every
// type, frequency and resonance now gives poles inside the unit circle. (The sweep starts at
// 100 Hz: far below that, strong shelves at high rates reach the limits of float coefficients,
// which is another matter.)
TEST (BiquadFilter, EveryDesignIsStableUpToAndBeyondNyquist)
{
    for (const float rate : { 22050.0f, 32000.0f, 44100.0f, 48000.0f, 96000.0f })
        for (int type = BiquadFilter::lowpass; type <= BiquadFilter::allpass; ++type)
            for (float f = 100.0f; f <= rate; f *= 1.07f)
                for (const float resonance : { -24.0f, -3.0f, 0.0f, 12.0f, 24.0f })
                {
                    BiquadCoefficients c;
                    c.sampleRate = rate;
                    computeBiquadCoefficients (c, f, resonance, resonance, type);

                    // A second-order denominator is stable when |a2| < 1 and |a1| < 1 + a2.
                    ASSERT_LT (std::abs (c.a2), 1.0f) << "rate " << rate << " type " << type << " f " << f << " resonance " << resonance;
                    ASSERT_LT (std::abs (c.a1), 1.0f + c.a2) << "rate " << rate << " type " << type << " f " << f << " resonance " << resonance;
                }
}

TEST (BiquadFilter, TwentyKilohertzLowpassAtLowSampleRatesPassesLowsAndStaysFinite)
{
    for (const double rate : { 22050.0, 32000.0 })
    {
        BiquadFilter filter (BiquadFilter::lowpass, 2);
        filter.prepare (1, rate);
        const BiquadFilterParameters parameters { BlockParameter::constant (20000.0f), BlockParameter::constant (6.0f), BlockParameter::constant (0.0f) };

        auto x = noise ((int) rate, 1.0f, 4u);

        for (size_t i = 0; i < x.size(); i += 256)
            filter.process (x.data() + i, (int) std::min<size_t> (256, x.size() - i), 0, parameters);

        EXPECT_TRUE (allFinite (x.data(), (int) x.size())) << rate;
        EXPECT_LT (*std::max_element (x.begin(), x.end()), 10.0f) << rate;

        EXPECT_NEAR (measuredMagnitude (filter, 100.0, rate, parameters), 1.0, 0.01) << rate;
    }
}

// With a frequency block and a constant resonance the coefficients follow the block's first
// value once per call; with both as blocks they follow every blockSize samples.
TEST (BiquadFilter, CoefficientUpdateInterval)
{
    const auto input = noise (1000, 1.0f, 5u);
    std::vector<float> sweep (1000);

    for (size_t i = 0; i < sweep.size(); ++i)
        sweep[i] = 200.0f + 5.0f * (float) i;

    const std::vector<float> resonances (1000, 3.0f);

    BiquadFilter followsFirstValue;
    followsFirstValue.prepare (1, 48000.0);
    auto a = input;
    followsFirstValue.process (a.data(), 1000, 0, { BlockParameter::block (sweep.data()), BlockParameter::constant (3.0f), {} });

    BiquadFilter constant;
    constant.prepare (1, 48000.0);
    auto b = input;
    constant.process (b.data(), 1000, 0, { BlockParameter::constant (200.0f), BlockParameter::constant (3.0f), {} });
    EXPECT_EQ (a, b);

    BiquadFilter chunked;
    chunked.prepare (1, 48000.0);
    chunked.blockSize = 64;
    auto c = input;
    chunked.process (c.data(), 1000, 0, { BlockParameter::block (sweep.data()), BlockParameter::block (resonances.data()), {} });

    BiquadFilter stepped;
    stepped.prepare (1, 48000.0);
    auto d = input;

    for (int i = 0; i < 1000; i += 64)
        stepped.process (d.data() + i, std::min (64, 1000 - i), 0, { BlockParameter::constant (sweep[(size_t) i]), BlockParameter::constant (3.0f), {} });

    EXPECT_EQ (c, d);
}

// Coefficient changes and reset keep the filter memory (no click, no restart from rest);
// prepare and clearMemory clear it. Channels have their own memory.
TEST (BiquadFilter, MemorySurvivesCoefficientChangesAndResetButNotPrepare)
{
    BiquadFilter filter (BiquadFilter::lowpass, 2);
    filter.prepare (2, 44100.0);
    const auto at = [] (float f) { return BiquadFilterParameters { BlockParameter::constant (f), BlockParameter::constant (0.0f), {} }; };

    // An impulse into channel 0; then what a channel puts out on silence: its memory ringing.
    const auto strike = [&]
    {
        auto x = impulse (64);
        filter.process (x.data(), 64, 0, at (500.0f));
    };
    const auto ringOut = [&] (int channel, float frequency)
    {
        std::vector<float> y (64, 0.0f);
        filter.process (y.data(), 64, channel, at (frequency));
        return y;
    };

    strike();
    auto silence = ringOut (0, 2000.0f);
    EXPECT_NE (silence[0], 0.0f);

    const auto otherChannel = ringOut (1, 2000.0f);
    EXPECT_EQ (*std::max_element (otherChannel.begin(), otherChannel.end()), 0.0f);

    filter.reset();
    silence = ringOut (0, 2000.0f);
    EXPECT_NE (silence[0], 0.0f);

    filter.prepare (2, 44100.0);
    silence = ringOut (0, 2000.0f);
    EXPECT_EQ (*std::max_element (silence.begin(), silence.end()), 0.0f);

    strike();
    filter.clearMemory();
    silence = ringOut (0, 500.0f);
    EXPECT_EQ (vec::findMaximumAbsolute (silence.data(), 64), 0.0f);
}

// A resonant low-cutoff filter rings down for a long time; under flush-to-zero (as every
// render runs) its tail never produces denormals and ends in exact zeros.
TEST (BiquadFilter, LongDecayUnderFlushEndsInZeros)
{
    juce::ScopedNoDenormals noDenormals;
    BiquadFilter filter (BiquadFilter::lowpass, 2);
    filter.prepare (1, 48000.0);
    const BiquadFilterParameters parameters { BlockParameter::constant (20.0f), BlockParameter::constant (24.0f), {} };

    std::vector<float> block (512);
    bool subnormal = false;

    for (int i = 0; i < 48000 * 30 / 512; ++i)
    {
        std::fill (block.begin(), block.end(), 0.0f);
        block[0] = i == 0 ? 1.0f : 0.0f;
        filter.process (block.data(), 512, 0, parameters);
        subnormal = subnormal || anySubnormal (block.data(), 512);
    }

    EXPECT_FALSE (subnormal);
    EXPECT_TRUE (std::all_of (block.begin(), block.end(), [] (float v) { return v == 0.0f; }));
}
