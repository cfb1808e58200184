#include "core/Vector.h"
#include "core/VectorIIR.h"
#include "engine/SignalTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

namespace
{
    // One lane as the difference equation runs it, sample by sample, with the taps of the
    // latest change, in Real precision; samples before the first change stay as they are. The
    // terms are summed in the lanes' order (the last output's last), so in float the lanes
    // must match it exactly.
    template <typename Real>
    std::vector<Real> laneReference (const std::vector<float>& input, const std::vector<vec::IIRLaneChange>& changes,
                                     int sections, std::vector<Real> memory = {})
    {
        std::vector<Real> output (input.begin(), input.end());
        memory.resize ((size_t) vec::iirDelayLineSize (sections), Real (0));
        size_t next = 0;
        vec::BiquadTaps t;

        for (size_t i = changes.empty() ? input.size() : (size_t) changes[0].offset; i < input.size(); ++i)
        {
            for (; next < changes.size() && (size_t) changes[next].offset <= i; ++next)
                t = changes[next].taps;

            Real v = output[i];

            for (int s = 0; s < sections; ++s)
            {
                Real* h = memory.data() + 4 * s;
                const Real y = (Real) t.b0 * v + (Real) t.b1 * h[0] + (Real) t.b2 * h[1] - (Real) t.a2 * h[3] - (Real) t.a1 * h[2];
                h[1] = h[0];
                h[0] = v;
                h[3] = h[2];
                h[2] = y;
                v = y;
            }

            output[i] = v;
        }

        return output;
    }

    // Eight lanes unlike each other: designs from 20 Hz to 20 kHz, changes at their own
    // samples, one lane starting late, one without changes and one whose first change lies
    // beyond the call.
    struct LaneSet
    {
        std::vector<std::vector<float>> input, output, memory, initialMemory;
        std::vector<std::vector<vec::IIRLaneChange>> changes;

        LaneSet (int n, int sections)
        {
            const vec::BiquadTaps designs[] = { lowpass (20.0, 48000.0, 2.0), lowpass (1000.0, 48000.0, 0.7071),
                                                lowpass (20000.0, 44100.0, 0.7071), highpass (300.0, 44100.0, 15.85),
                                                lowpass (5000.0, 48000.0, 8.0), highpass (40.0, 48000.0, 0.7071) };

            for (int l = 0; l < vec::maxIIRLanes; ++l)
            {
                input.push_back (noise (n, 1.0f, 20u + (unsigned) l));
                memory.push_back (noise (vec::iirDelayLineSize (sections), 0.5f, 40u + (unsigned) l));
                std::vector<vec::IIRLaneChange> laneChanges;

                if (l == 6)
                    laneChanges.push_back ({ n, designs[0] });       // beyond the call
                else if (l != 7)                                     // lane 7 has none
                    for (int at = l == 5 ? n / 3 : 0, k = l; at < n; at += 13 + 29 * l, ++k)
                        laneChanges.push_back ({ at, designs[(size_t) k % 6] });

                changes.push_back (laneChanges);
            }

            output = input;
            initialMemory = memory;
        }

        std::vector<vec::IIRLane> lanes (int from, int count)
        {
            std::vector<vec::IIRLane> result;

            for (int l = from; l < from + count; ++l)
                result.push_back ({ output[(size_t) l].data(), memory[(size_t) l].data(), changes[(size_t) l].data(), (int) changes[(size_t) l].size() });

            return result;
        }
    };

    template <typename Real>
    double largestLaneError (const std::vector<float>& actual, const std::vector<Real>& expected)
    {
        double error = 0.0;

        for (size_t i = 0; i < actual.size(); ++i)
            error = std::max (error, std::abs ((double) actual[i] - (double) expected[i]));

        return error;
    }
}

// Eight lanes filtered together: each is exactly the float difference equation with its own
// taps changing at its own samples, and what it gives alone; samples before a lane's first
// change, and lanes without changes, stay as they were.
TEST (VectorIIR, LanesAreEachTheirOwnDifferenceEquation)
{
    for (const int sections : { 1, 2, 4 })
        for (const int n : { 1, 7, 8, 9, 64, 65, 1000 })
        {
            LaneSet together (n, sections);
            auto lanes = together.lanes (0, vec::maxIIRLanes);
            vec::iirFilterLanes (lanes.data(), (int) lanes.size(), sections, n);

            for (int l = 0; l < vec::maxIIRLanes; ++l)
            {
                const auto& input = together.input[(size_t) l];
                const auto& changes = together.changes[(size_t) l];
                const auto& output = together.output[(size_t) l];
                EXPECT_EQ (output, laneReference<float> (input, changes, sections, together.initialMemory[(size_t) l]))
                    << "lane " << l << " sections " << sections << " n " << n;

                const int begin = changes.empty() ? n : std::min (changes[0].offset, n);
                EXPECT_TRUE (std::equal (input.begin(), input.begin() + begin, output.begin())) << "lane " << l;

                if (begin == n)
                {
                    EXPECT_EQ (together.memory[(size_t) l], together.initialMemory[(size_t) l]);
                }

                LaneSet alone (n, sections);
                auto one = alone.lanes (l, 1);
                vec::iirFilterLanes (one.data(), 1, sections, n);
                EXPECT_EQ (alone.output[(size_t) l], output) << "lane " << l << " sections " << sections << " n " << n;
                EXPECT_EQ (alone.memory[(size_t) l], together.memory[(size_t) l]);
            }
        }
}

// The delay line is iirFilter's: a signal filtered in calls of any length, by either
// function in turn, continues as one difference equation; and the lanes give the same
// samples however the calls cut the signal.
TEST (VectorIIR, LanesCarryTheMemoryAcrossCallsAndFromTheBlockFilter)
{
    const auto input = noise (3000, 1.0f, 11u);
    const auto taps = lowpass (700.0, 48000.0, 3.0);
    const std::vector<vec::IIRLaneChange> whole { { 0, taps } };
    const auto expected = laneReference<double> (input, whole, 2);

    auto once = input;
    std::vector<float> onceMemory ((size_t) vec::iirDelayLineSize (2), 0.0f);
    const vec::IIRLane lane { once.data(), onceMemory.data(), whole.data(), 1 };
    vec::iirFilterLanes (&lane, 1, 2, 3000);

    auto split = input, mixed = input;
    std::vector<float> splitMemory ((size_t) vec::iirDelayLineSize (2), 0.0f), mixedMemory = splitMemory;
    const vec::IIRLaneChange fromStart[] { { 0, taps } };
    const vec::BiquadSection section (taps);
    int position = 0, call = 0;

    for (const int length : { 1, 13, 64, 3, 919, 500, 1500 })
    {
        const vec::IIRLane part { split.data() + position, splitMemory.data(), fromStart, 1 };
        vec::iirFilterLanes (&part, 1, 2, length);

        if (call++ % 2 == 0)
            vec::iirFilter (section, 2, mixedMemory.data(), mixed.data() + position, length);
        else
        {
            const vec::IIRLane mixedPart { mixed.data() + position, mixedMemory.data(), fromStart, 1 };
            vec::iirFilterLanes (&mixedPart, 1, 2, length);
        }

        position += length;
    }

    EXPECT_EQ (split, once);
    EXPECT_EQ (splitMemory, onceMemory);
    EXPECT_LT (largestLaneError (mixed, expected), 2.0e-5);
}

// A lane gone non-finite stays in its own lane; and what a lane holds before its first change
// (here infinities) never reaches its filter.
TEST (VectorIIR, ANonFiniteLaneLeavesTheOthersAlone)
{
    const int n = 200;
    LaneSet reference (n, 2), spoilt (n, 2);
    spoilt.output[2][50] = std::numeric_limits<float>::quiet_NaN();
    spoilt.input[2][50] = spoilt.output[2][50];

    for (int i = 0; i < n / 3; ++i)
        spoilt.output[5][(size_t) i] = std::numeric_limits<float>::infinity();

    auto referenceLanes = reference.lanes (0, vec::maxIIRLanes), spoiltLanes = spoilt.lanes (0, vec::maxIIRLanes);
    vec::iirFilterLanes (referenceLanes.data(), vec::maxIIRLanes, 2, n);
    vec::iirFilterLanes (spoiltLanes.data(), vec::maxIIRLanes, 2, n);

    for (int l = 0; l < vec::maxIIRLanes; ++l)
    {
        if (l != 2)
        {
            EXPECT_TRUE (std::equal (reference.output[(size_t) l].begin() + n / 3, reference.output[(size_t) l].end(),
                                     spoilt.output[(size_t) l].begin() + n / 3)) << "lane " << l;
        }
    }

    EXPECT_TRUE (std::isnan (spoilt.output[2][60]));
}

// Reading a filter at a few points: the outputs there and the memory afterwards are the
// difference equation's, within the error of the plain float equation, for any points
// (repeated, first and last samples included), call lengths around the span and a signal cut
// into calls; the samples themselves stay as they are.
TEST (VectorIIR, ReadingAtPointsFollowsTheFilter)
{
    for (const auto& taps : { lowpass (100.0, 48000.0, 0.7071), lowpass (20.0, 44100.0, 2.0), highpass (3000.0, 48000.0, 4.0) })
    {
        const vec::BiquadSpans spans (taps);
        const auto input = noise (3000, 60.0f, 12u);
        const std::vector<float> initialMemory { 3.0f, -2.0f, 1.0f, 0.5f };
        const std::vector<vec::IIRLaneChange> whole { { 0, taps } };
        const auto exact = laneReference<double> (input, whole, 1, std::vector<double> (initialMemory.begin(), initialMemory.end()));
        const double plainError = largestLaneError (laneReference<float> (input, whole, 1, initialMemory), exact);
        const auto near = [plainError] (double actual, double expected) { return std::abs (actual - expected) <= plainError + 1.0e-6 * std::max (1.0, std::abs (expected)); };

        auto memory = initialMemory;
        int position = 0;

        for (const int length : { 1, 2, 63, 64, 65, 130, 7, 600, 2068 })
        {
            std::vector<int> points;

            for (int p = 0; p < length; p += 1 + (p * 7 + length) % 97)
                points.push_back (p);

            points.push_back (length - 1);
            points.push_back (length - 1);
            std::vector<float> values (points.size());
            const auto before = input;
            vec::iirFilterAt (spans, memory.data(), input.data() + position, length, points.data(), (int) points.size(), values.data());
            ASSERT_EQ (input, before);

            for (size_t k = 0; k < points.size(); ++k)
                EXPECT_TRUE (near (values[k], exact[(size_t) (position + points[k])])) << "length " << length << " point " << points[k];

            position += length;
            EXPECT_EQ (memory[0], input[(size_t) position - 1]);
            EXPECT_EQ (memory[1], position > 1 ? input[(size_t) position - 2] : initialMemory[0]);
            EXPECT_TRUE (near (memory[2], exact[(size_t) position - 1])) << "length " << length;
            EXPECT_TRUE (near (memory[3], position > 1 ? exact[(size_t) position - 2] : initialMemory[2])) << "length " << length;
        }
    }
}
