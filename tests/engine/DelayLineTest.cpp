#include "engine/DelayLine.h"

#include "SignalTestHelpers.h"
#include "support/PageFaults.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace testing_signals;

namespace
{
    // Runs x through one channel of the line in blocks, at a constant time and feedback.
    std::vector<float> run (DelayLine& line, std::vector<float> x, float ms, int blockSize,
                            float feedback = 0.0f, bool freeze = false)
    {
        juce::ScopedNoDenormals noDenormals;
        const DelayLineParameters parameters { BlockParameter::constant (ms), BlockParameter::constant (feedback), true, freeze };

        forEachBlock (x.size(), blockSize, [&] (size_t i, int n) { line.process (x.data() + i, n, 0, parameters); });

        return x;
    }

    float sumOfMagnitudes (const std::vector<float>& x)
    {
        float sum = 0.0f;

        for (const float v : x)
            sum += std::abs (v);

        return sum;
    }

    struct ArrivalCase
    {
        int interpolation;
        float ms;
        double rate;
        int blockSize;
        int expected; // samples: the delay + 65 (cubic) or + 64 (linear), at least 64 + that
    };
}

// An impulse comes out once, whole, at the delay plus the read latency, for any block length
// (blocks longer than the delay included) and rate. (Times in ms rarely give whole samples in
// single precision: hence the tolerance.)
TEST (DelayLine, EchoArrivesAtTheDelayPlusTheReadLatency)
{
    const ArrivalCase cases[] = {
        { DelayReader::cubic, 0.0f, 44100.0, 64, 129 },
        { DelayReader::linear, 0.0f, 44100.0, 64, 128 },
        { DelayReader::cubic, 10.0f, 44100.0, 4096, 441 + 65 },
        { DelayReader::linear, 10.0f, 44100.0, 4096, 441 + 64 },
        { DelayReader::cubic, 1000.0f, 48000.0, 512, 48000 + 65 },
        { DelayReader::linear, 1000.0f, 96000.0, 1000, 96000 + 64 },
    };

    for (const auto& c : cases)
    {
        DelayLine line (4000.0f);
        line.setInterpolation (c.interpolation);
        line.prepare (2, c.rate);
        const auto y = run (line, impulse (c.expected * 2 + 1000, 0), c.ms, c.blockSize);

        EXPECT_NEAR (y[(size_t) c.expected], 1.0f, 1.0e-4f) << c.ms << " ms at " << c.rate;
        EXPECT_NEAR (sumOfMagnitudes (y), 1.0f, 1.0e-3f) << c.ms << " ms at " << c.rate;
    }
}

// Between whole samples: the cubic read is four-point Lagrange interpolation (a 1 kHz sine
// comes out within 1e-4 of the exactly delayed sine), the linear read is within its own,
// larger, error; both also where the read crosses the memory's wrap.
TEST (DelayLine, FractionalDelaysInterpolate)
{
    constexpr double rate = 44100.0, frequency = 1000.0;
    constexpr float ms = 2.2759637f; // 100.37 samples

    for (const auto& [interpolation, latency, tolerance] : { std::tuple (DelayReader::cubic, 65.0, 1.0e-4), std::tuple (DelayReader::linear, 64.0, 3.0e-3) })
    {
        DelayLine line (100.0f);
        line.setInterpolation (interpolation);
        line.prepare (1, rate);
        const auto y = run (line, sine (8192, frequency, rate), ms, 256);
        const double delay = (double) ((ms * 0.001f) * (float) rate) + latency;

        double worst = 0.0;

        for (int i = 1000; i < 8192; ++i)
            worst = std::max (worst, std::abs (y[(size_t) i] - std::sin (2.0 * M_PI * frequency * (i - delay) / rate)));

        EXPECT_LT (worst, tolerance) << interpolation;
    }
}

// A delay beyond what the memory holds is limited to the longest it can give, for short and
// long blocks: the impulse still comes out once and whole (never a read past the memory).
TEST (DelayLine, DelaysBeyondTheMemoryAreLimited)
{
    for (const int blockSize : { 1, 64, 100, 4096 })
    {
        DelayLine line (100.0f); // 4,410 samples: length 4,476
        line.prepare (1, 44100.0);
        const auto y = run (line, impulse (20000, 0), 500.0f, blockSize);
        const int arrival = peakIndex (y, 0, y.size());

        EXPECT_EQ (y[(size_t) arrival], 1.0f) << blockSize;
        EXPECT_EQ (sumOfMagnitudes (y), 1.0f) << blockSize;
        EXPECT_GE (arrival, 4400) << blockSize;
        EXPECT_LE (arrival, 4476) << blockSize;
    }
}

// Feedback repeats the echo at each delay, scaled by the feedback each time; freezing without
// feedback recirculates the memory at full level and shuts the input out.
TEST (DelayLine, FeedbackAndFreezeRepeatTheEcho)
{
    constexpr int delay = 441 + 65;

    DelayLine feedingBack (100.0f);
    feedingBack.prepare (1, 44100.0);
    auto y = run (feedingBack, impulse (4 * delay + 10, 0), 10.0f, 128, 0.5f);

    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR (y[(size_t) (k * delay)], std::pow (0.5f, (float) (k - 1)), 1.0e-4f) << k;

    DelayLine frozen (100.0f);
    frozen.prepare (1, 44100.0);
    run (frozen, impulse (delay - 10, 0), 10.0f, 128);
    auto input = std::vector<float> (4 * delay, 0.25f);
    y = run (frozen, input, 10.0f, 128, 0.0f, true);

    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (y[(size_t) (10 + k * delay)], 1.0f, 1.0e-4f) << k;

    EXPECT_NEAR (sumOfMagnitudes (y), 4.0f, 1.0e-3f);
}

// Reset empties the memory without moving the read and write positions: the delay stays.
TEST (DelayLine, ResetClearsTheMemoryAndKeepsTheDelay)
{
    DelayLine line (100.0f);
    line.prepare (1, 44100.0);
    run (line, impulse (300, 0), 10.0f, 64);
    line.reset();

    auto y = run (line, impulse (2000, 100), 10.0f, 64);
    EXPECT_NEAR (y[100 + 441 + 65], 1.0f, 1.0e-4f);
    EXPECT_NEAR (sumOfMagnitudes (y), 1.0f, 1.0e-3f);
}

// Hosts prepare again as they reconfigure: what was played before a prepare at a lower rate
// never echoes after a prepare back at the higher one, where the memory is longer again.
TEST (DelayLine, APrepareAtAnotherRateLeavesNothingOfWhatWasPlayed)
{
    DelayLine line (1000.0f);
    line.prepare (1, 96000.0);
    run (line, std::vector<float> (200000, 0.5f), 1000.0f, 512);

    line.prepare (1, 48000.0);
    line.prepare (1, 96000.0);

    EXPECT_EQ (sumOfMagnitudes (run (line, std::vector<float> (200000, 0.0f), 600.0f, 512)), 0.0f);
}

namespace
{
    // A line whose memory a test can inspect.
    class InspectedLine : public DelayLine
    {
    public:
        using DelayLine::DelayLine;

        size_t memoryBytes() const
        {
            size_t bytes = 0;

            for (const auto& buffer : buffers)
                bytes += (size_t) (buffer.length + 4) * sizeof (float);

            return bytes;
        }

        size_t residentMemory() const
        {
            size_t bytes = 0;

            for (const auto& buffer : buffers)
                bytes += residentBytes (buffer.storage.get(), (size_t) (buffer.length + 4) * sizeof (float));

            return bytes;
        }
    };
}

// A line's memory is faulted in by construction and by every prepare, whether it will run or
// not: a line that starts running, whichever thread switched it on, touches no memory for the
// first time. A reset after it ran clears it.
TEST (DelayLine, ItsMemoryIsFaultedInWhenConstructedAndPrepared)
{
    InspectedLine line (4000.0f);
    ASSERT_GT (line.memoryBytes(), 1000000u);
    EXPECT_GE (line.residentMemory(), line.memoryBytes()) << "constructed";

    line.prepare (2, 96000.0);
    ASSERT_GT (line.memoryBytes(), 3000000u);
    EXPECT_GE (line.residentMemory(), line.memoryBytes()) << "prepared for a higher rate";

    line.prepare (2, 44100.0);
    run (line, impulse (300, 0), 10.0f, 64);
    line.reset();

    auto y = run (line, impulse (2000, 100), 10.0f, 64);
    EXPECT_NEAR (y[100 + 441 + 65], 1.0f, 1.0e-4f);
    EXPECT_NEAR (sumOfMagnitudes (y), 1.0f, 1.0e-3f);
}

// A NaN or an infinity fed back would circulate for ever: the line drops it, and later input
// echoes as usual.
TEST (DelayLine, FeedbackRecoversFromNonFiniteInput)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        DelayLine line (100.0f);
        line.prepare (1, 44100.0);
        run (line, std::vector<float> (256, bad), 10.0f, 64, 0.5f);

        const auto y = run (line, impulse (2000, 0), 10.0f, 64, 0.5f);
        EXPECT_TRUE (allFinite (y.data(), (int) y.size())) << bad;
        EXPECT_NEAR (y[441 + 65], 1.0f, 1.0e-4f) << bad;
    }
}

// A read takes its taps straight from the memory where the positions climb by one (a steady
// or slowly moving delay) and gathers them where they skip about: both give the same values,
// wherever the memory's wrap falls in the block (inside a chunk of reads or on its edge).
TEST (DelayLine, ConsecutiveAndGatheredTapsReadAlike)
{
    constexpr double rate = 48000.0;
    constexpr int n = 200;
    const float near = 100.25f / (float) rate, far = 103.75f / (float) rate; // seconds

    DelayBuffer buffer;
    buffer.allocate (rate, 100.0f);
    const auto signal = noise (buffer.length + 1000, 1.0f, 7u);
    DelayLine::write (buffer, signal.data(), (int) signal.size());

    struct Pattern
    {
        const char* name;
        bool (*takesFar) (int i);
    };

    const Pattern patterns[] = {
        { "alternating", [] (int i) { return i % 2 == 1; } },
        { "a step per chunk", [] (int i) { return i % 64 >= 40; } },
        { "a step there and back per chunk", [] (int i) { return i % 64 >= 20 && i % 64 < 41; } },
    };

    for (const int interpolation : { (int) DelayReader::linear, (int) DelayReader::cubic })
    {
        // The read index puts the wrap (the first position at or above 3) at sample w.
        for (const int w : { 1, 5, 63, 64, 65, 130 })
        {
            DelayReader reader;
            reader.interpolation = interpolation;
            reader.sampleRate = (float) rate;
            const int readIndex = 64 + 3 + 100 - w;

            const auto read = [&] (const std::vector<float>& delays)
            {
                std::vector<float> y (n);
                reader.readIndex = readIndex;
                DelayLine::readInterpolated (reader, delays.data(), y.data(), buffer, n);
                return y;
            };

            const auto nearOnly = read (std::vector<float> (n, near));
            const auto farOnly = read (std::vector<float> (n, far));

            for (const auto& pattern : patterns)
            {
                std::vector<float> delays (n);

                for (int i = 0; i < n; ++i)
                    delays[(size_t) i] = pattern.takesFar (i) ? far : near;

                const auto mixed = read (delays);

                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (mixed[(size_t) i], (pattern.takesFar (i) ? farOnly : nearOnly)[(size_t) i])
                        << pattern.name << ", interpolation " << interpolation << ", wrap at " << w << ", sample " << i;
            }
        }
    }
}
