#include "core/VectorIIR.h"

#include "core/VectorDispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

// The delay line keeps each section's last inputs and outputs (direct form I), which is what
// makes tap changes seamless. Inside a call the section runs in transposed direct form II,
// whose state (z1, z2) follows from that history and the current taps, in state-space form:
//   y[n] = z1 + b0 x[n]
//   s[n+1] = A s[n] + B x[n],  s = (z1, z2),  A = [-a1 1; -a2 0],  B = (b1 - a1 b0, b2 - a2 b0).
// Over a block of eight samples, output k is P_k s[0] + sum_j h[k - j] x[j] with
// P_k = (1, 0) A^k and h the impulse response, and the state moves on to
// A^8 s[0] + (its value for the same block from rest). Only that last 2 x 2 step links one
// block to the next; everything else is independent work for the vector units. The state and
// A^8 are kept in double precision: for poles near the unit circle (low cutoffs, high
// resonance) A^8 is ill-conditioned, and in float the error would grow to several times that of
// a plain per-sample filter.

namespace
{
    // A^k, a power at a time (m = A m), in double precision: powers of A are ill-conditioned
    // for poles close to the unit circle.
    struct PowerOfA
    {
        double m00 = 1.0, m01 = 0.0, m10 = 0.0, m11 = 1.0;

        void next (double a1, double a2) noexcept
        {
            const double n00 = -a1 * m00 + m10, n01 = -a1 * m01 + m11;
            m10 = -a2 * m00;
            m11 = -a2 * m01;
            m00 = n00;
            m01 = n01;
        }
    };

    // The state (z1, z2) that a section's history (x[n-1], x[n-2], y[n-1], y[n-2]) stands for
    // under the taps.
    inline void stateOf (const vec::BiquadTaps& t, const float* history, double& z1, double& z2) noexcept
    {
        z1 = (double) t.b1 * history[0] + (double) t.b2 * history[1] - (double) t.a1 * history[2] - (double) t.a2 * history[3];
        z2 = (double) t.b2 * history[0] - (double) t.a2 * history[2];
    }
}

vec::BiquadSection::BiquadSection() noexcept
    : BiquadSection (BiquadTaps {})
{
}

vec::BiquadSection::BiquadSection (const BiquadTaps& t) noexcept
{
    setTaps (t);
}

void vec::BiquadSection::setTaps (const BiquadTaps& t) noexcept
{
    taps = t;

    // Double precision keeps the powers of A accurate for poles close to the unit circle.
    const double a1 = t.a1, a2 = t.a2, b0 = t.b0;
    const double B0 = t.b1 - a1 * b0;
    const double B1 = t.b2 - a2 * b0;

    double p0 = 1.0, p1 = 0.0; // (1, 0) A^k

    impulse[blockLength - 1] = (float) b0;

    for (int k = 0; k < blockLength; ++k)
    {
        fromDelay1[k] = (float) p0;
        fromDelay2[k] = (float) p1;

        if (k + 1 < blockLength)
            impulse[blockLength + k] = (float) (p0 * B0 + p1 * B1);

        const double next0 = -a1 * p0 - a2 * p1;
        p1 = p0;
        p0 = next0;
    }

    PowerOfA power;

    for (int k = 0; k < blockLength; ++k)
        power.next (a1, a2);

    transition[0] = power.m00;
    transition[1] = power.m01;
    transition[2] = power.m10;
    transition[3] = power.m11;
}

VEC_DISPATCH void vec::iirFilter (const BiquadSection& section, int sections, float* delayLine,
                                  float* samples, int n) noexcept
{
    if (n <= 0)
        return;

    constexpr int L = BiquadSection::blockLength;
    const auto& t = section.taps;

    Float8 columns[L];

    for (int j = 0; j < L; ++j)
        std::memcpy (&columns[j], section.impulse + L - 1 - j, sizeof (Float8));

    Float8 fromDelay1, fromDelay2;
    std::memcpy (&fromDelay1, section.fromDelay1, sizeof (Float8));
    std::memcpy (&fromDelay2, section.fromDelay2, sizeof (Float8));
    const double* m = section.transition;

    for (int s = 0; s < sections; ++s)
    {
        float* history = delayLine + 4 * s;

        // The last inputs are overwritten by the outputs: keep them for the history.
        const float lastInput = samples[n - 1];
        const float secondLastInput = n > 1 ? samples[n - 2] : history[0];

        double z1, z2;
        stateOf (t, history, z1, z2);
        int i = 0;

        for (; i + L <= n; i += L)
        {
            float* x = samples + i;

            Float8 y = columns[0] * x[0];

            for (int j = 1; j < L; ++j)
                y += columns[j] * x[j];

            // The state this block would leave behind from rest...
            const float rest2 = t.b2 * x[L - 1] - t.a2 * y[L - 1];
            const float rest1 = t.b1 * x[L - 1] - t.a1 * y[L - 1] + (t.b2 * x[L - 2] - t.a2 * y[L - 2]);

            // ...plus what the actual state adds.
            y += fromDelay1 * (float) z1 + fromDelay2 * (float) z2;
            std::memcpy (x, &y, sizeof (Float8));

            const double next1 = m[0] * z1 + m[1] * z2 + rest1;
            const double next2 = m[2] * z1 + m[3] * z2 + rest2;
            z1 = next1;
            z2 = next2;
        }

        for (; i < n; ++i)
        {
            const float in = samples[i];
            const double y = t.b0 * in + z1;
            z1 = t.b1 * in - t.a1 * y + z2;
            z2 = t.b2 * in - t.a2 * y;
            samples[i] = (float) y;
        }

        history[3] = n > 1 ? samples[n - 2] : history[2];
        history[2] = samples[n - 1];
        history[1] = secondLastInput;
        history[0] = lastInput;
    }
}

vec::BiquadSpans::BiquadSpans() noexcept
    : BiquadSpans (BiquadTaps {})
{
}

vec::BiquadSpans::BiquadSpans (const BiquadTaps& t) noexcept
{
    setTaps (t);
}

void vec::BiquadSpans::setTaps (const BiquadTaps& t) noexcept
{
    taps = t;

    const double a1 = t.a1, a2 = t.a2, b0 = t.b0;
    const double B0 = t.b1 - a1 * b0, B1 = t.b2 - a2 * b0;

    // A^L, and A^L B for the weights, newest input last.
    PowerOfA m;

    for (int L = 0; L <= maxSpan; ++L)
    {
        power[L][0] = m.m00;
        power[L][1] = m.m01;
        power[L][2] = m.m10;
        power[L][3] = m.m11;

        if (L < maxSpan)
        {
            weight1[maxSpan - 1 - L] = m.m00 * B0 + m.m01 * B1;
            weight2[maxSpan - 1 - L] = m.m10 * B0 + m.m11 * B1;
        }

        m.next (a1, a2);
    }
}

VEC_DISPATCH void vec::iirFilterAt (const BiquadSpans& spans, float* delayLine, const float* samples, int n,
                                    const int* points, int count, float* values) noexcept
{
    typedef double Double4 __attribute__ ((vector_size (32)));
    typedef float UnalignedFloat4 __attribute__ ((vector_size (16), aligned (4)));

    if (n <= 0)
        return;

    constexpr int maxSpan = BiquadSpans::maxSpan;
    const auto& t = spans.taps;
    float* history = delayLine;
    double z1, z2;
    stateOf (t, history, z1, z2);
    int position = 0;

    // The state moves from `position` to `to`, span by span.
    const auto advance = [&] (int to)
    {
        while (position < to)
        {
            const int L = std::min (maxSpan, to - position);
            const double* w1 = spans.weight1 + maxSpan - L;
            const double* w2 = spans.weight2 + maxSpan - L;
            const float* x = samples + position;
            Double4 sum1 {}, sum2 {};
            int j = 0;

            for (; j + 4 <= L; j += 4)
            {
                const Double4 in = __builtin_convertvector (*reinterpret_cast<const UnalignedFloat4*> (x + j), Double4);
                Double4 weights1, weights2;
                std::memcpy (&weights1, w1 + j, sizeof (Double4));
                std::memcpy (&weights2, w2 + j, sizeof (Double4));
                sum1 += weights1 * in;
                sum2 += weights2 * in;
            }

            double s1 = (sum1[0] + sum1[1]) + (sum1[2] + sum1[3]);
            double s2 = (sum2[0] + sum2[1]) + (sum2[2] + sum2[3]);

            for (; j < L; ++j)
            {
                s1 += w1[j] * (double) x[j];
                s2 += w2[j] * (double) x[j];
            }

            const double* A = spans.power[L];
            const double next1 = A[0] * z1 + A[1] * z2 + s1;
            const double next2 = A[2] * z1 + A[3] * z2 + s2;
            z1 = next1;
            z2 = next2;
            position += L;
        }
    };

    const auto output = [&] (int at) { return (float) (z1 + (double) t.b0 * samples[at]); };

    // The points, and the last two samples for the delay line, in order.
    const int secondLast = n - 2;
    float lastOutput = 0.0f, secondLastOutput = history[2];
    bool tailDone = secondLast < 0;

    for (int k = 0; k <= count; ++k)
    {
        const int at = k < count ? points[k] : n - 1;

        if (! tailDone && secondLast <= at)
        {
            advance (secondLast);
            secondLastOutput = output (secondLast);
            tailDone = true;
        }

        advance (at);

        if (k < count)
            values[k] = output (at);
        else
            lastOutput = output (at);
    }

    history[1] = n > 1 ? samples[n - 2] : history[0];
    history[0] = samples[n - 1];
    history[3] = secondLastOutput;
    history[2] = lastOutput;
}

namespace
{
    using vec::Float8;
    typedef int Int8 __attribute__ ((vector_size (32)));
    // Eight floats anywhere in memory, read and written in registers (a memcpy of a vector goes
    // through the stack in halves, which stalls the wide load that follows).
    typedef float UnalignedFloat8 __attribute__ ((vector_size (32), aligned (4)));

    constexpr int lanes8 = vec::maxIIRLanes;
    static_assert (sizeof (Float8) == lanes8 * sizeof (float));

    // Samples are filtered in chunks held interleaved, sample by sample, one lane per float.
    constexpr int laneChunk = 64;
    constexpr int noChange = std::numeric_limits<int>::max();

    struct LaneTaps
    {
        Float8 b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    };

    template <int Sections>
    struct LaneMemory
    {
        Float8 x1[Sections] {}, x2[Sections] {}, y1[Sections] {}, y2[Sections] {};
    };

    // Each lane's first sample (n for a lane with nothing to filter), the index of its next
    // change and that change's sample.
    struct LaneSchedule
    {
        int begin[lanes8] {};
        int next[lanes8] {};
        int due[lanes8] {};
    };

    // Eight rows of eight become eight columns, in place.
    __attribute__ ((always_inline)) inline void transpose (Float8 (&r)[lanes8]) noexcept
    {
        const Int8 low { 0, 8, 1, 9, 4, 12, 5, 13 }, high { 2, 10, 3, 11, 6, 14, 7, 15 };
        const Int8 pairLow { 0, 1, 8, 9, 4, 5, 12, 13 }, pairHigh { 2, 3, 10, 11, 6, 7, 14, 15 };
        const Int8 halfLow { 0, 1, 2, 3, 8, 9, 10, 11 }, halfHigh { 4, 5, 6, 7, 12, 13, 14, 15 };

        Float8 t[lanes8], u[lanes8];

        for (int k = 0; k < lanes8; k += 2)
        {
            t[k] = __builtin_shuffle (r[k], r[k + 1], low);
            t[k + 1] = __builtin_shuffle (r[k], r[k + 1], high);
        }

        for (int k = 0; k < lanes8; k += 4)
        {
            u[k] = __builtin_shuffle (t[k], t[k + 2], pairLow);
            u[k + 1] = __builtin_shuffle (t[k], t[k + 2], pairHigh);
            u[k + 2] = __builtin_shuffle (t[k + 1], t[k + 3], pairLow);
            u[k + 3] = __builtin_shuffle (t[k + 1], t[k + 3], pairHigh);
        }

        for (int k = 0; k < 4; ++k)
        {
            r[k] = __builtin_shuffle (u[k], u[k + 4], halfLow);
            r[k + 4] = __builtin_shuffle (u[k], u[k + 4], halfHigh);
        }
    }

    // Applies every change due at `at` (a lane's first also takes up its memory) and returns
    // the sample of the next change.
    template <int Sections>
    __attribute__ ((always_inline)) inline int applyChanges (const vec::IIRLane* lanes, int laneCount, int at,
                                                            LaneSchedule& schedule, LaneTaps& taps, LaneMemory<Sections>& memory) noexcept
    {
        int nextChange = noChange;

        for (int l = 0; l < laneCount; ++l)
        {
            if (schedule.due[l] <= at)
            {
                const auto& lane = lanes[l];
                int& next = schedule.next[l];

                // Lane by lane through blends: a store to one float of a vector stalls the
                // wide load that follows.
                const Int8 lane8 = Int8 {} + l;
                const Int8 isLane = lane8 == Int8 { 0, 1, 2, 3, 4, 5, 6, 7 };
                const auto set = [&isLane] (Float8& v, float value) { v = isLane ? Float8 {} + value : v; };

                if (next == 0)
                {
                    const float* d = lane.delayLine;

                    for (int s = 0; s < Sections; ++s)
                    {
                        set (memory.x1[s], d[4 * s]);
                        set (memory.x2[s], d[4 * s + 1]);
                        set (memory.y1[s], d[4 * s + 2]);
                        set (memory.y2[s], d[4 * s + 3]);
                    }
                }

                while (next + 1 < lane.changeCount && lane.changes[next + 1].offset <= at)
                    ++next;

                const auto& t = lane.changes[next].taps;
                set (taps.b0, t.b0);
                set (taps.b1, t.b1);
                set (taps.b2, t.b2);
                set (taps.a1, t.a1);
                set (taps.a2, t.a2);

                ++next;
                schedule.due[l] = next < lane.changeCount ? std::max (lane.changes[next].offset, at + 1) : noChange;
            }

            nextChange = std::min (nextChange, schedule.due[l]);
        }

        return nextChange;
    }

    // Filters interleaved samples with taps that hold throughout, on copies the compiler can
    // keep in registers.
    template <int Sections>
    __attribute__ ((always_inline)) inline void filterRun (Float8* samples, int n, const LaneTaps& lanesTaps, LaneMemory<Sections>& lanesMemory) noexcept
    {
        const LaneTaps taps = lanesTaps;
        LaneMemory<Sections> memory = lanesMemory;

        for (int i = 0; i < n; ++i)
        {
            Float8 x = samples[i];

            for (int s = 0; s < Sections; ++s)
            {
                // The term of the last output comes last: the others need not wait for it.
                const Float8 y = taps.b0 * x + taps.b1 * memory.x1[s] + taps.b2 * memory.x2[s]
                               - taps.a2 * memory.y2[s] - taps.a1 * memory.y1[s];
                memory.x2[s] = memory.x1[s];
                memory.x1[s] = x;
                memory.y2[s] = memory.y1[s];
                memory.y1[s] = y;
                x = y;
            }

            samples[i] = x;
        }

        lanesMemory = memory;
    }

    // The lanes' signals as the chunk loops see them, copied so that stores to the samples
    // cannot alias them: where each lane's samples are (null for a lane that does not filter)
    // and its first sample.
    struct LaneSignals
    {
        float* samples[lanes8] {};
        int begin[lanes8] {};
    };

    // Interleaves samples [start, start + length) of the lanes that filter; the others read 0.
    __attribute__ ((always_inline)) inline void gather (const LaneSignals& signals, int start, int length, Float8* chunk) noexcept
    {
        int i = 0;
        Float8 rows[lanes8] {};

        for (; i + lanes8 <= length; i += lanes8)
        {
            for (int l = 0; l < lanes8; ++l)
                if (signals.samples[l] != nullptr)
                    rows[l] = *reinterpret_cast<const UnalignedFloat8*> (signals.samples[l] + start + i);

            Float8 columns[lanes8];

            for (int k = 0; k < lanes8; ++k)
                columns[k] = rows[k];

            transpose (columns);

            for (int k = 0; k < lanes8; ++k)
                chunk[i + k] = columns[k];
        }

        for (; i < length; ++i)
            for (int l = 0; l < lanes8; ++l)
                chunk[i][l] = signals.samples[l] != nullptr ? signals.samples[l][start + i] : 0.0f;
    }

    // Writes each lane's filtered samples back, from its first sample on.
    __attribute__ ((always_inline)) inline void scatter (const LaneSignals& signals, int start, int length, const Float8* chunk) noexcept
    {
        int i = 0;

        for (; i + lanes8 <= length; i += lanes8)
        {
            Float8 rows[lanes8];

            for (int k = 0; k < lanes8; ++k)
                rows[k] = chunk[i + k];

            transpose (rows);

            for (int l = 0; l < lanes8; ++l)
            {
                float* samples = signals.samples[l];

                if (samples == nullptr)
                    continue;

                const int from = signals.begin[l] - (start + i);

                if (from <= 0)
                    *reinterpret_cast<UnalignedFloat8*> (samples + start + i) = rows[l];
                else
                    for (int j = from; j < lanes8; ++j)
                        samples[start + i + j] = rows[l][j];
            }
        }

        for (; i < length; ++i)
            for (int l = 0; l < lanes8; ++l)
                if (signals.samples[l] != nullptr && signals.begin[l] <= start + i)
                    signals.samples[l][start + i] = chunk[i][l];
    }

    template <int Sections>
    __attribute__ ((always_inline)) inline void filterLanes (const vec::IIRLane* lanes, int laneCount, int n) noexcept
    {
        LaneSchedule schedule;
        int first = n;

        for (int l = 0; l < laneCount; ++l)
        {
            const auto& lane = lanes[l];
            const bool filters = lane.changeCount > 0 && lane.changes[0].offset < n && lane.samples != nullptr && lane.delayLine != nullptr;
            schedule.begin[l] = filters ? std::max (lane.changes[0].offset, 0) : n;
            schedule.due[l] = filters ? schedule.begin[l] : noChange;
            first = std::min (first, schedule.begin[l]);
        }

        if (first >= n)
            return;

        // Until its first change a lane runs on zero taps: its values there are never stored,
        // and its memory is taken up at the change.
        LaneTaps taps;
        LaneMemory<Sections> memory;
        int nextChange = first;
        Float8 chunk[laneChunk];
        LaneSignals signals;

        for (int l = 0; l < laneCount; ++l)
        {
            signals.samples[l] = schedule.begin[l] < n ? lanes[l].samples : nullptr;
            signals.begin[l] = schedule.begin[l];
        }

        for (int start = first; start < n; start += laneChunk)
        {
            const int length = std::min (laneChunk, n - start);
            gather (signals, start, length, chunk);

            for (int i = 0; i < length;)
            {
                if (start + i == nextChange)
                    nextChange = applyChanges (lanes, laneCount, start + i, schedule, taps, memory);

                const int end = (int) std::min<int64_t> (length, (int64_t) nextChange - start);
                filterRun (chunk + i, end - i, taps, memory);
                i = end;
            }

            scatter (signals, start, length, chunk);
        }

        for (int l = 0; l < laneCount; ++l)
        {
            if (schedule.begin[l] >= n)
                continue;

            float* d = lanes[l].delayLine;

            for (int s = 0; s < Sections; ++s)
            {
                d[4 * s] = memory.x1[s][l];
                d[4 * s + 1] = memory.x2[s][l];
                d[4 * s + 2] = memory.y1[s][l];
                d[4 * s + 3] = memory.y2[s][l];
            }
        }
    }
}

VEC_DISPATCH void vec::iirFilterLanes (const IIRLane* lanes, int laneCount, int sections, int n) noexcept
{
    laneCount = std::min (laneCount, maxIIRLanes);

    if (n <= 0 || laneCount <= 0 || lanes == nullptr)
        return;

    switch (sections)
    {
        case 1: filterLanes<1> (lanes, laneCount, n); break;
        case 2: filterLanes<2> (lanes, laneCount, n); break;
        case 3: filterLanes<3> (lanes, laneCount, n); break;
        case 4: filterLanes<4> (lanes, laneCount, n); break;
        default: break;
    }
}
