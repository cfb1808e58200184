#include "core/VectorIIR.h"

#include "core/VectorDispatch.h"

#include <cstring>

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

    double m00 = 1.0, m01 = 0.0, m10 = 0.0, m11 = 1.0;

    for (int k = 0; k < blockLength; ++k)
    {
        const double n00 = -a1 * m00 + m10, n01 = -a1 * m01 + m11;
        const double n10 = -a2 * m00, n11 = -a2 * m01;
        m00 = n00; m01 = n01; m10 = n10; m11 = n11;
    }

    transition[0] = m00;
    transition[1] = m01;
    transition[2] = m10;
    transition[3] = m11;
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

        double z1 = (double) t.b1 * history[0] + (double) t.b2 * history[1] - (double) t.a1 * history[2] - (double) t.a2 * history[3];
        double z2 = (double) t.b2 * history[0] - (double) t.a2 * history[2];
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
