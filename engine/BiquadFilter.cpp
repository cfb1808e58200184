/*
 * Designs biquad coefficients by the bilinear transform and runs a BiquadFilter over per-channel
 * delay lines. updateCoefficients caches the last settings and calls computeBiquadCoefficients
 * only when a setting, the type or the sample rate changes. New taps mark the section stale, and
 * process prepares it again before the next vec::iirFilter call. The memory helpers read, fill or
 * copy each channel's slice of delayLines, which only prepare reallocates.
 */
#include "engine/BiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <complex>

// Evaluates z^2 H(z) at z = e^(iw), w = pi x; the extra factor has magnitude 1. At x = 0 this is
// (b0 + b1 + b2) / (1 + a1 + a2). For the lowpass design both sums are 4 K^2 / D, so its DC gain
// is 1.
double BiquadCoefficients::magnitudeAt (double x) const noexcept
{
    const double w = M_PI * x;
    const double c = std::cos (w);
    const double s = std::sin (w);
    // Double-angle identities give cos 2w and sin 2w without two more trig calls.
    const double c2 = c * c - s * s;
    const double s2 = 2.0 * c * s;

    const std::complex<double> numerator (b0 * c2 + b1 * c + b2, b0 * s2 + b1 * s);
    const std::complex<double> denominator (c2 + a1 * c + a2, s2 + a1 * s);
    return std::abs (numerator) / std::abs (denominator);
}

void computeBiquadCoefficients (BiquadCoefficients& coefficients, float frequency, float resonance, float gain, int type) noexcept
{
    // Types outside lowpass..allpass return before any field is written.
    if (type < BiquadFilter::lowpass || type > BiquadFilter::allpass)
        return;

    const double fs = coefficients.sampleRate;
    const auto limit = (float) (fs * 0.5 * maxFilterFrequencyRatio);

    // The negated test also turns a NaN frequency into the limit. At 48 kHz the limit is 48000 *
    // 0.5 * 0.97 = 23280 Hz.
    if (! (frequency < limit))
        frequency = limit;

    // K = tan (pi f / fs) is the prewarped frequency of the bilinear transform.
    const float K = std::tan ((float) ((double) frequency * M_PI / fs));
    const float K2 = K * K;
    // The defaults resonanceOfQ 0 and q 1 already agree (10^0 = 1). A resonance of 6 dB gives a Q
    // of about 2.
    if (resonance != coefficients.resonanceOfQ)
    {
        coefficients.q = (float) std::pow (10.0, (double) resonance * 0.05);
        coefficients.resonanceOfQ = resonance;
    }

    const float Q = coefficients.q;
    // V only shapes the peak and the shelves; the voice filter's sweeps skip its power.
    const float g = type == BiquadFilter::peak ? gain : resonance;
    // V = 10^(|g| / 20), so -6 dB and +6 dB both give about 2; the sign of g only chooses the
    // boost or cut branch.
    const bool usesV = type >= BiquadFilter::peak && type <= BiquadFilter::highShelf;
    const auto V = usesV ? (float) std::pow (10.0, std::abs ((double) g) / 20.0) : 1.0f;
    const bool boost = g >= 0.0f;

    // D is the raw a0 and divides every coefficient at the end; the cut branches replace it.
    float D = 1.0f + K / Q + K2;
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
    float a1 = 2.0f * (K2 - 1.0f);
    float a2 = 1.0f - K / Q + K2;

    // The shelves take sqrt (2) and the terms with it in double precision.
    const double sqrt2K = std::sqrt (2.0) * K;
    const double sqrt2VK = std::sqrt (2.0 * V) * K;

    switch (type)
    {
        case BiquadFilter::lowpass:
            b0 = K2;
            b1 = 2.0f * K2;
            b2 = K2;
            break;

        case BiquadFilter::highpass:
            b0 = 1.0f;
            b1 = -2.0f;
            b2 = 1.0f;
            break;

        case BiquadFilter::bandpass:
            b0 = K / Q;
            b1 = 0.0f;
            b2 = -K / Q;
            break;

        case BiquadFilter::notch:
            b0 = 1.0f + K2;
            b1 = 2.0f * (K2 - 1.0f);
            b2 = 1.0f + K2;
            break;

        case BiquadFilter::peak:
            b1 = 2.0f * (K2 - 1.0f);

            // A cut moves the V terms from the numerator into D and a2, so it is the exact inverse
            // of a boost of the same size.
            if (boost)
            {
                b0 = 1.0f + V * K / Q + K2;
                b2 = 1.0f - V * K / Q + K2;
            }
            else
            {
                D = 1.0f + V * K / Q + K2;
                b0 = 1.0f + K / Q + K2;
                b2 = 1.0f - K / Q + K2;
                a2 = 1.0f - V * K / Q + K2;
            }
            break;

        // The shelves ignore Q; a cut is again the boost design with numerator and denominator
        // exchanged.
        case BiquadFilter::lowShelf:
            if (boost)
            {
                D = (float) (1.0 + sqrt2K + K2);
                b0 = (float) (1.0 + sqrt2VK + V * K2);
                b1 = 2.0f * (V * K2 - 1.0f);
                b2 = (float) (1.0 - sqrt2VK + V * K2);
                a2 = (float) (1.0 - sqrt2K + K2);
            }
            else
            {
                D = (float) (1.0 + sqrt2VK + V * K2);
                b0 = (float) (1.0 + sqrt2K + K2);
                b1 = 2.0f * (K2 - 1.0f);
                b2 = (float) (1.0 - sqrt2K + K2);
                a1 = 2.0f * (V * K2 - 1.0f);
                a2 = (float) (1.0 - sqrt2VK + V * K2);
            }
            break;

        case BiquadFilter::highShelf:
            if (boost)
            {
                D = (float) (1.0 + sqrt2K + K2);
                b0 = (float) (V + sqrt2VK + K2);
                b1 = 2.0f * (K2 - V);
                b2 = (float) (V - sqrt2VK + K2);
                a2 = (float) (1.0 - sqrt2K + K2);
            }
            else
            {
                D = (float) (V + sqrt2VK + K2);
                b0 = (float) (1.0 + sqrt2K + K2);
                b1 = 2.0f * (K2 - 1.0f);
                b2 = (float) (1.0 - sqrt2K + K2);
                a1 = 2.0f * (K2 - V);
                a2 = (float) (V - sqrt2VK + K2);
            }
            break;

        // The numerator is the raw denominator reversed, so the magnitude is 1 at every frequency.
        case BiquadFilter::allpass:
            b0 = 1.0f - K / Q + K2;
            b1 = 2.0f * (K2 - 1.0f);
            b2 = D;
            break;

        default:
            break;
    }

    // Dividing by D normalises a0 to 1, the form the record holds.
    coefficients.b0 = b0 / D;
    coefficients.b1 = b1 / D;
    coefficients.b2 = b2 / D;
    coefficients.a1 = a1 / D;
    coefficients.a2 = a2 / D;
}

//==============================================================================
BiquadFilter::BiquadFilter (int filterType, int sectionCount)
    : type (filterType),
      sections (std::max (sectionCount, 1)),
      delayLines ((size_t) (numChannels * vec::iirDelayLineSize (sections)), 0.0f),
      section (vec::BiquadTaps { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f })
{
}

void BiquadFilter::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);

    // K depends on the rate, so a new rate forces the next update even when the settings are
    // unchanged.
    if ((float) rate != coefficients.sampleRate)
        dirty = true;

    coefficients.sampleRate = (float) rate;
    // assign zeroes every channel's memory; a negative channel count leaves none.
    delayLines.assign ((size_t) (std::max (channels, 0) * vec::iirDelayLineSize (sections)), 0.0f);
}

void BiquadFilter::reset()
{
    // The filter memory survives a reset; prepare and clearMemory clear it.
}

void BiquadFilter::clearMemory() noexcept
{
    std::fill (delayLines.begin(), delayLines.end(), 0.0f);
}

void BiquadFilter::fillMemory (int channel, float value) noexcept
{
    if (channel < 0 || channel >= numChannels)
        return;

    auto* delayLine = delayLines.data() + channel * vec::iirDelayLineSize (sections);
    std::fill (delayLine, delayLine + vec::iirDelayLineSize (sections), value);
}

void BiquadFilter::setMemory (int channel, const float* memory) noexcept
{
    if (channel < 0 || channel >= numChannels)
        return;

    const auto size = vec::iirDelayLineSize (sections);
    // memory must hold iirDelayLineSize (sections) floats.
    std::copy (memory, memory + size, delayLines.data() + channel * size);
}

void BiquadFilter::copyMemory (int from, int to) noexcept
{
    if (from < 0 || from >= numChannels || to < 0 || to >= numChannels)
        return;

    const auto size = vec::iirDelayLineSize (sections);
    std::copy (getMemory (from), getMemory (from) + size, delayLines.data() + to * size);
}

void BiquadFilter::updateCoefficients (float frequency, float resonance, float gain) noexcept
{
    // The type is compared too because owners may change the public field between calls.
    if (! dirty && frequency == lastFrequency && resonance == lastResonance && gain == lastGain && type == lastType)
        return;

    computeBiquadCoefficients (coefficients, frequency, resonance, gain, type);
    lastFrequency = frequency;
    lastResonance = resonance;
    lastGain = gain;
    lastType = type;
    dirty = false;
    taps = { coefficients.b0, coefficients.b1, coefficients.b2, coefficients.a1, coefficients.a2 };
    // Only a real change makes process prepare the section again; tapsFor leaves it stale for the
    // next process call.
    sectionStale = true;
}

const vec::BiquadTaps& BiquadFilter::tapsFor (float frequency, float resonance, float gain) noexcept
{
    updateCoefficients (frequency, resonance, gain);
    return taps;
}

void BiquadFilter::process (float* samples, int n, int channel, const BiquadFilterParameters& parameters)
{
    if (channel < 0 || channel >= numChannels || n <= 0)
        return;

    // Only when both frequency and resonance come as buffers are the settings read again every
    // blockSize samples. Otherwise all three, gain included, are read once at sample 0. With n =
    // 100 and blockSize 32, the updates fall at samples 0, 32, 64 and 96, over chunks of 32, 32,
    // 32 and 4.
    const bool modulated = parameters.frequency.hasBuffer && parameters.resonance.hasBuffer;
    const int chunk = modulated ? (int) std::clamp<uint64_t> (blockSize, 1, (uint64_t) n) : n;
    float* delayLine = delayLines.data() + channel * vec::iirDelayLineSize (sections);

    for (int i = 0; i < n; i += chunk)
    {
        updateCoefficients (parameters.frequency.at (i), parameters.resonance.at (i), parameters.gain.at (i));

        if (sectionStale)
        {
            section.setTaps (taps);
            sectionStale = false;
        }

        // The filter works in place, and delayLine carries the state across chunks and calls.
        vec::iirFilter (section, sections, delayLine, samples + i, std::min (chunk, n - i));
    }
}
