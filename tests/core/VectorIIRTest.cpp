#include "core/Vector.h"
#include "core/VectorIIR.h"
#include "engine/SignalTestHelpers.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

using testing_signals::noise;

namespace
{
    // Direct form I, the difference equation itself, in double precision for the truth and in
    // float as the plain implementation whose rounding error the block algorithm may match.
    template <typename Real>
    struct Reference
    {
        std::vector<Real> x1, x2, y1, y2;

        explicit Reference (int sections) : x1 ((size_t) sections), x2 ((size_t) sections), y1 ((size_t) sections), y2 ((size_t) sections) {}

        template <typename Signal>
        void run (const vec::BiquadTaps& t, Signal& signal)
        {
            for (size_t s = 0; s < x1.size(); ++s)
                for (auto& v : signal)
                {
                    const Real y = (Real) t.b0 * v + (Real) t.b1 * x1[s] + (Real) t.b2 * x2[s] - (Real) t.a1 * y1[s] - (Real) t.a2 * y2[s];
                    x2[s] = x1[s];
                    x1[s] = v;
                    y2[s] = y1[s];
                    y1[s] = y;
                    v = y;
                }
        }
    };

    // Butterworth-like low-pass and resonant high-pass taps (bilinear designs).
    vec::BiquadTaps lowpass (double frequency, double rate, double q)
    {
        const double k = std::tan (M_PI * frequency / rate), d = 1 + k / q + k * k;
        return { (float) (k * k / d), (float) (2 * k * k / d), (float) (k * k / d), (float) (2 * (k * k - 1) / d), (float) ((1 - k / q + k * k) / d) };
    }

    vec::BiquadTaps highpass (double frequency, double rate, double q)
    {
        const double k = std::tan (M_PI * frequency / rate), d = 1 + k / q + k * k;
        return { (float) (1 / d), (float) (-2 / d), (float) (1 / d), (float) (2 * (k * k - 1) / d), (float) ((1 - k / q + k * k) / d) };
    }

    double largestError (const std::vector<float>& actual, const std::vector<double>& expected)
    {
        double error = 0.0;

        for (size_t i = 0; i < actual.size(); ++i)
            error = std::max (error, std::abs (actual[i] - expected[i]));

        return error;
    }
}

// The block algorithm against the plain difference equation, for a range of designs (poles
// near the unit circle and high resonance included), lengths around the eight-sample step and
// cascades: its error stays within a few times that of a plain float implementation.
TEST (VectorIIR, MatchesTheDifferenceEquation)
{
    const vec::BiquadTaps designs[] = {
        lowpass (1000.0, 48000.0, 0.7071),
        lowpass (20.0, 48000.0, 0.7071),
        lowpass (20000.0, 44100.0, 0.7071),
        highpass (300.0, 44100.0, 15.85),
        { 0.5f, -0.25f, 0.125f, 0.0f, 0.0f },
    };

    for (const auto& taps : designs)
        for (const int sections : { 1, 2 })
            for (const int n : { 0, 1, 7, 8, 9, 64, 4093 })
            {
                const auto input = noise (n, 1.0f, 3u);
                std::vector<double> expected (input.begin(), input.end());
                Reference<double> (sections).run (taps, expected);

                auto plain = input;
                Reference<float> (sections).run (taps, plain);

                auto output = input;
                std::vector<float> delayLine ((size_t) vec::iirDelayLineSize (sections), 0.0f);
                vec::iirFilter (vec::BiquadSection (taps), sections, delayLine.data(), output.data(), n);

                EXPECT_LE (largestError (output, expected), 4.0 * largestError (plain, expected) + 1.0e-6)
                    << "b0 " << taps.b0 << " sections " << sections << " n " << n;
            }
}

// The delay line carries the memory: any split of a signal into calls, and any change of taps
// between calls, gives what one continuous difference equation gives.
TEST (VectorIIR, DelayLineCarriesMemoryAcrossCallsAndTapChanges)
{
    const auto input = noise (3000, 1.0f, 5u);
    const vec::BiquadTaps first = lowpass (500.0, 48000.0, 2.0);
    const vec::BiquadTaps second = highpass (3000.0, 48000.0, 0.7);

    std::vector<double> expected (input.begin(), input.end());
    std::vector<double> head (expected.begin(), expected.begin() + 1000);
    std::vector<double> tail (expected.begin() + 1000, expected.end());
    Reference<double> reference (2);
    reference.run (first, head);
    reference.run (second, tail);
    std::copy (head.begin(), head.end(), expected.begin());
    std::copy (tail.begin(), tail.end(), expected.begin() + 1000);

    auto output = input;
    std::vector<float> delayLine ((size_t) vec::iirDelayLineSize (2), 0.0f);
    vec::BiquadSection section (first);
    int position = 0;

    for (const int length : { 1, 13, 64, 3, 919, 500, 1500 })
    {
        if (position == 1000)
            section.setTaps (second);

        vec::iirFilter (section, 2, delayLine.data(), output.data() + position, length);
        position += length;
    }

    ASSERT_EQ (position, 3000);
    EXPECT_LT (largestError (output, expected), 2.0e-5);
}

TEST (VectorIIR, CopyingTheDelayLineRestoresTheFilter)
{
    const auto input = noise (200, 1.0f, 8u);
    const vec::BiquadSection section (lowpass (2000.0, 44100.0, 4.0));
    std::vector<float> delayLine ((size_t) vec::iirDelayLineSize (1), 0.0f);

    auto warmUp = input;
    vec::iirFilter (section, 1, delayLine.data(), warmUp.data(), 100);
    const auto saved = delayLine;

    auto once = input;
    vec::iirFilter (section, 1, delayLine.data(), once.data(), 200);

    delayLine = saved;
    auto again = input;
    vec::iirFilter (section, 1, delayLine.data(), again.data(), 200);

    EXPECT_EQ (once, again);
}

TEST (VectorIIR, DefaultSectionPassesTheSignal)
{
    const auto input = noise (77, 1.0f, 9u);
    auto output = input;
    std::vector<float> delayLine ((size_t) vec::iirDelayLineSize (1), 0.0f);
    vec::iirFilter (vec::BiquadSection(), 1, delayLine.data(), output.data(), 77);
    EXPECT_EQ (output, input);
}
