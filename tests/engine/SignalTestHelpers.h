#pragma once

#include "core/Vector.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

// Signals and measurements shared by the engine's tests.
namespace testing_signals
{
    // Calls process (from, n) for consecutive blocks of at most blockSize samples covering
    // [0, length), the way a host hands a stream over.
    template <typename Process>
    void forEachBlock (size_t length, int blockSize, Process&& process)
    {
        for (size_t from = 0; from < length; from += (size_t) blockSize)
            process (from, (int) std::min ((size_t) blockSize, length - from));
    }

    inline std::vector<float> sine (int n, double frequency, double rate, double amplitude = 1.0)
    {
        std::vector<float> x ((size_t) n);

        for (int i = 0; i < n; ++i)
            x[(size_t) i] = (float) (amplitude * std::sin (2.0 * M_PI * frequency * i / rate));

        return x;
    }

    // Two signals sounding together.
    inline std::vector<float> sum (const std::vector<float>& a, const std::vector<float>& b)
    {
        std::vector<float> x (a.size());
        vec::add (a.data(), b.data(), x.data(), (int) x.size());
        return x;
    }

    inline std::vector<float> impulse (int n, int at = 0, float height = 1.0f)
    {
        std::vector<float> x ((size_t) n, 0.0f);
        x[(size_t) at] = height;
        return x;
    }

    // A sine of `length` samples under a Hann window, starting at `at`, in n samples of silence.
    inline std::vector<float> burst (int n, double frequency, double rate, int length, int at = 0)
    {
        std::vector<float> x ((size_t) n, 0.0f);

        for (int i = 0; i < length && at + i < n; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / length);
            x[(size_t) (at + i)] = (float) (window * std::sin (2.0 * M_PI * frequency * i / rate));
        }

        return x;
    }

    inline std::vector<float> noise (int n, float amplitude, unsigned seed)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> distribution (-amplitude, amplitude);
        std::vector<float> x ((size_t) n);

        for (auto& v : x)
            v = distribution (random);

        return x;
    }

    // Amplitude of the component at `frequency` in x[from..], by correlation with a sine and a
    // cosine (what a lock-in amplifier measures).
    inline double amplitudeAt (const std::vector<float>& x, double frequency, double rate, int from)
    {
        double re = 0.0, im = 0.0;

        for (size_t i = (size_t) from; i < x.size(); ++i)
        {
            const double w = 2.0 * M_PI * frequency * (double) i / rate;
            re += x[i] * std::cos (w);
            im += x[i] * std::sin (w);
        }

        return 2.0 * std::abs (std::complex<double> (re, im)) / (double) (x.size() - (size_t) from);
    }

    // Amplitude of the component at `frequency` in x[from..to) under a Hann window: a tone a few
    // bins (of rate / (to - from)) away leaks far less into it than into amplitudeAt, so the
    // notes of a chord can be told apart.
    inline double windowedAmplitudeAt (const std::vector<float>& x, double frequency, double rate, size_t from, size_t to)
    {
        to = std::min (to, x.size());
        double re = 0.0, im = 0.0, weights = 0.0;

        for (size_t i = from; i < to; ++i)
        {
            const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) (i - from) / (double) (to - from));
            const double w = 2.0 * M_PI * frequency * (double) i / rate;
            re += window * x[i] * std::cos (w);
            im += window * x[i] * std::sin (w);
            weights += window;
        }

        return weights > 0.0 ? 2.0 * std::abs (std::complex<double> (re, im)) / weights : 0.0;
    }

    // Frequency of a periodic signal from its rising zero crossings in x[from..to), each
    // crossing interpolated between its two samples.
    inline double zeroCrossingFrequency (const std::vector<float>& x, double rate, size_t from, size_t to)
    {
        double first = 0.0, last = 0.0;
        int crossings = 0;

        for (size_t i = from + 1; i < to && i < x.size(); ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                const double t = (double) (i - 1) + (double) x[i - 1] / ((double) x[i - 1] - (double) x[i]);

                if (crossings++ == 0)
                    first = t;

                last = t;
            }
        }

        return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
    }

    // Largest sample-to-sample step in x[from..to): a click shows as a step far above the
    // signal's own slope.
    inline float largestStep (const std::vector<float>& x, size_t from, size_t to)
    {
        float largest = 0.0f;

        for (size_t i = from + 1; i < to && i < x.size(); ++i)
            largest = std::max (largest, std::abs (x[i] - x[i - 1]));

        return largest;
    }

    // Largest |a[i] - b[i]| for i in [0, n): how far two renders of one sound drift apart.
    inline float largestDifference (const float* a, const float* b, int n)
    {
        float largest = 0.0f;

        for (int i = 0; i < n; ++i)
            largest = std::max (largest, std::abs (a[i] - b[i]));

        return largest;
    }

    inline double toDecibels (double gain) { return 20.0 * std::log10 (gain); }

    // Root mean square of x[from..to).
    inline double rms (const std::vector<float>& x, size_t from, size_t to)
    {
        double sum = 0.0;

        for (size_t i = from; i < to && i < x.size(); ++i)
            sum += (double) x[i] * x[i];

        return to > from ? std::sqrt (sum / (double) (to - from)) : 0.0;
    }

    // The first index from `from` on whose magnitude exceeds threshold, or -1.
    inline int firstAbove (const std::vector<float>& x, float threshold, size_t from = 0)
    {
        for (size_t i = from; i < x.size(); ++i)
            if (std::abs (x[i]) > threshold)
                return (int) i;

        return -1;
    }

    // The index of the largest magnitude in x[from..to).
    inline int peakIndex (const std::vector<float>& x, size_t from, size_t to)
    {
        size_t best = from;

        for (size_t i = from; i < to && i < x.size(); ++i)
            if (std::abs (x[i]) > std::abs (x[best]))
                best = i;

        return (int) best;
    }

    using vec::allFinite;

    inline bool anySubnormal (const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
            if (std::fpclassify (x[i]) == FP_SUBNORMAL)
                return true;

        return false;
    }
}
