/*
 * Shapes one channel's block in place: it adds the percent offset, applies the chosen transfer
 * curve, then optionally adds a sine overtone term and runs a highpass DC blocker. process() runs
 * these steps in that order for each call and channel. shape() picks the curve from type and reads
 * strength only for the curves that use it, copying it into p so constant and ramped values take
 * the same vector path. The work buffers a to e are scratch space and hold nothing between blocks;
 * only dcFilter keeps state, so reset() clears just that.
 */
#include "engine/Waveshaper.h"

#include "core/Vector.h"
#include "engine/Gain.h"

#include <cmath>
#include <limits>

namespace
{
    constexpr float pi = 3.14159265f;

    // Turns a constant or ramped parameter into a full block, so the vector maths below never has
    // to branch on hasBuffer.
    void materialise (const BlockParameter& parameter, float* dst, int n) noexcept
    {
        if (parameter.hasBuffer)
            vec::copy (parameter.buffer, dst, n);
        else
            vec::fill (dst, parameter.value, n);
    }

    bool isZeroForBlock (const BlockParameter& parameter, int n) noexcept
    {
        if (! parameter.hasBuffer)
            return parameter.value == 0.0f;

        // Checking the first sample alone is not enough, because a ramp that starts at zero still
        // modulates later samples.
        return parameter.buffer[0] == 0.0f && vec::isConstant (parameter.buffer, n);
    }
}

Waveshaper::Waveshaper() = default;

void Waveshaper::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    dcFilter.prepare (channels, rate);
}

void Waveshaper::reset()
{
    // The curves have no memory, so the DC filter is the only state to clear.
    dcFilter.reset();
}

void Waveshaper::process (float* x, int n, int channel, const WaveshaperParameters& parameters)
{
    if (n <= 0)
        return;

    // The offset is in percent, so 50 adds 0.5 before shaping, which makes even curves asymmetric.
    if (parameters.offset.hasBuffer)
        vec::scaleAdd (parameters.offset.buffer, 0.01f, x, x, n);
    else
        vec::add (x, parameters.offset.value * 0.01f, n);

    shape (x, n, parameters.strength);

    // Hard clip is excluded.
    if (harmonics && type != 0)
    {
        // x += 0.3 amount sin (5 pi x (5 frequency + 0.1))
        materialise (parameters.harmonicFrequency, a, n);
        // At frequency 0 the argument is 0.5 pi x, so a full-scale sample x = 1 gains 0.3 times
        // the amount.
        vec::multiply (a.data, 5.0f, n);
        vec::add (a.data, 0.1f, n);
        vec::multiply (a.data, x, n);
        vec::multiply (a.data, 5.0f * pi, n);
        vec::sin (a, a, n);
        materialise (parameters.harmonicAmount, b, n);
        vec::multiply (a.data, b.data, n);
        vec::scaleAdd (a, 0.3f, x, x, n);
    }

    // Runs last so it also removes the DC that the offset and the asymmetric curves leave after
    // shaping.
    if (dcBlocker)
        dcFilter.process (x, n, channel, { BlockParameter::constant (20.0f),
                                           BlockParameter::constant (-3.0f),
                                           BlockParameter::constant (0.0f) });
}

void Waveshaper::shape (float* x, int n, const BlockParameter& strength) noexcept
{
    // With k = 0 the bend is x (1 - 0) / (1 + 0 - 0) = x, so skipping it leaves the block
    // unchanged.
    if (type == 9 && isZeroForBlock (strength, n))
        return;

    // Only the shapes with a strength read it.
    const bool usesStrength = type == 2 || type == 3 || (type >= 9 && type <= 12);

    if (usesStrength)
        materialise (strength, p, n);

    switch (type)
    {
        case 0: // hard clip
            vec::clamp (x, -1.0f, 1.0f, n);
            break;

        // Clipping first keeps the cubic monotonic; at x = 1 it gives 1.5 (1 - 1/3) = 1, so the
        // curve meets the clip level smoothly.
        case 1: // 1.5 (x - x^3 / 3) on the clipped input
            vec::clamp (x, -1.0f, 1.0f, n);
            vec::square (x, a, n);
            vec::multiply (a.data, x, n);
            vec::divide (a.data, 3.0f, n);
            vec::subtract (x, a, x, n);
            vec::multiply (x, 1.5f, n);
            break;

        // Dividing by tanh (k) maps x = 1 to 1 for every strength; k runs from 0.5 at p = 0 to
        // 10.5 at p = 1.
        case 2: // tanh (k x) / tanh (k), k = 10 p + 0.5
            vec::multiply (p, 10.0f, a, n);
            vec::add (a.data, 0.5f, n);
            vec::multiply (a, x, b, n);
            vec::tanh (b, b, n);
            vec::tanh (a, a, n);
            vec::divide (b, a, x, n);
            break;

        // For x >= 0 the second term is e^0 - 1 = 0, and for x < 0 the first is 0, so only one
        // side contributes. This curve is not normalised: with k = 0.5, x = 1 gives about 0.39.
        case 3: // (1 - e^(-k max (x, 0))) + (e^(k min (x, 0)) - 1)
            vec::multiply (p, 10.0f, a, n);
            vec::add (a.data, 0.5f, n);
            vec::copy (x, b, n);
            vec::thresholdBelow (b, 0.0f, n);
            vec::multiply (b.data, a.data, n);
            vec::multiply (b.data, -1.0f, n);
            vec::exp (b, b, n);
            vec::copy (x, c, n);
            vec::thresholdAbove (c, 0.0f, n);
            vec::multiply (c.data, a.data, n);
            vec::exp (c, c, n);
            vec::multiply (b.data, -1.0f, n);
            vec::add (b.data, 1.0f, n);
            vec::add (c.data, -1.0f, n);
            vec::add (b, c, x, n);
            break;

        // x = 2 gives 0 and x = 3 gives -1.
        case 4: // sin (pi / 2 x): large inputs fold back
            vec::multiply (x, 0.5f * pi, n);
            vec::sin (x, x, n);
            break;

        // Chebyshev polynomials, in Horner form so that huge inputs saturate instead of
        // giving inf - inf.
        case 5: // 2 x^2 - 1
            vec::square (x, x, n);
            vec::multiply (x, 2.0f, n);
            vec::add (x, -1.0f, n);
            // Outside -1..1 the polynomials grow fast, and the clamp turns that into saturation.
            // T3 at x = 2 is 26, which the clamp brings to 1.
            vec::clamp (x, -1.0f, 1.0f, n);
            break;

        case 6: // x (4 x^2 - 3)
            vec::square (x, a, n);
            vec::multiply (a.data, 4.0f, n);
            vec::add (a.data, -3.0f, n);
            vec::multiply (x, a.data, n);
            vec::clamp (x, -1.0f, 1.0f, n);
            break;

        case 7: // 8 x^2 (x^2 - 1) + 1
            vec::square (x, a, n);
            vec::add (a, -1.0f, b, n);
            vec::multiply (b.data, a.data, n);
            vec::multiply (b, 8.0f, x, n);
            vec::add (x, 1.0f, n);
            vec::clamp (x, -1.0f, 1.0f, n);
            break;

        case 8: // x (x^2 (16 x^2 - 20) + 5)
            vec::square (x, a, n);
            vec::multiply (a, 16.0f, b, n);
            vec::add (b.data, -20.0f, n);
            vec::multiply (b.data, a.data, n);
            vec::add (b.data, 5.0f, n);
            vec::multiply (x, b.data, n);
            vec::clamp (x, -1.0f, 1.0f, n);
            break;

        // At |x| = 1 numerator and denominator are equal, so the ends stay at plus or minus 1.
        // With k = 0.5, x = 0.5 gives 0.25; with k = -0.5 it gives 0.75.
        case 9: // x (1 - k) / (1 + k - 2 k |x|), k = +-0.98 p
        {
            vec::multiply (p, sign ? 0.98f : -0.98f, a, n);
            vec::multiply (a, -1.0f, b, n);
            vec::add (b.data, 1.0f, n);
            vec::multiply (b.data, x, n);
            vec::abs (x, c, n);
            vec::multiply (c.data, a.data, n);
            vec::multiply (c.data, -2.0f, n);
            vec::add (c.data, a.data, n);
            vec::add (c.data, 1.0f, n);
            vec::divide (b, c, x, n);
            break;
        }

        // The exponent falls from 1 at p = 0 to 0.25 at p = 1, where x = 0.25 becomes about 0.707.
        case 10: // sgn (x) |x|^(1 - 0.75 p)
            vec::multiply (p, -0.75f, a, n);
            vec::add (a.data, 1.0f, n);
            vec::abs (x, b, n);
            vec::pow (b, a, b, n);

            for (int i = 0; i < n; ++i)
                x[i] = x[i] > std::numeric_limits<float>::min() ? b[i] : -b[i];
            break;

        case 11: // a b + c, asymmetric arctangent with a bump
        {
            // a = atan (k x) / ((1 + 0.1 p) atan (k)), k = 6 p + 1
            vec::multiply (p, 6.0f, a, n);
            vec::add (a.data, 1.0f, n);
            // b must take k x before a is overwritten by atan (k).
            vec::multiply (a, x, b, n);
            vec::atan (b, b, n);
            vec::atan (a, a, n);
            vec::multiply (p, 0.1f, c, n);
            vec::add (c.data, 1.0f, n);
            vec::multiply (a.data, c.data, n);
            vec::divide (b, a, b, n);

            // b = 1 - 0.15 p (1 + atan (2 x + 1) / atan (2))
            vec::multiply (x, 2.0f, c, n);
            vec::add (c.data, 1.0f, n);
            vec::atan (c, c, n);
            vec::divide (c.data, std::atan (2.0f), n);
            vec::add (c.data, 1.0f, n);
            vec::multiply (c.data, p.data, n);
            vec::multiply (c.data, -0.15f, n);
            vec::add (c.data, 1.0f, n);

            // c = 0.26 p (1 - cos (6 pi clamp (x, 0, 1/3)))
            vec::copy (x, d, n);
            vec::clamp (d, 0.0f, 1.0f / 3.0f, n);
            vec::multiply (d.data, 6.0f * pi, n);
            vec::cos (d, d, n);
            vec::multiply (d.data, -1.0f, n);
            vec::add (d.data, 1.0f, n);
            vec::multiply (d.data, p.data, n);
            vec::multiply (d.data, 0.26f, n);

            // The comment's a, b and c live in the buffers b, c and d. The bump peaks at 0.52 p at
            // x = 1/6 and is zero outside 0..1/3.
            vec::multiplyAdd (b, c, d, x, n);
            break;
        }

        case 12: // soft knee of half-width T = p dB around 0 dBFS
        {
            vec::abs (x, a, n);
            // Sets a floor of -120 dB so the logarithm of a silent sample stays finite.
            vec::thresholdBelow (a, 1.0e-6f, n);
            vec::log10 (a, a, n);
            vec::multiply (a.data, 20.0f, n);

            for (int i = 0; i < n; ++i)
            {
                const float level = a[i];
                const float knee = p[i];

                // With a 6 dB knee, a 0 dB peak loses 1.5 dB. At level = knee the quadratic equals
                // -level, and at -knee it is 0, so the gain is continuous. A zero knee never
                // reaches the division.
                if (level <= -knee)
                    e[i] = 0.0f;
                else if (level < knee)
                    e[i] = -(level + knee) * (level + knee) / (4.0f * knee);
                else
                    e[i] = -level;
            }

            Gain::decibelsToGain (e, e, n);
            vec::multiply (x, e.data, n);
            break;
        }

        default:
            break;
    }
}
