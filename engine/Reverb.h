#pragma once

#include "engine/BiquadFilter.h"
#include "engine/DelayLine.h"

#include <array>
#include <memory>
#include <vector>

// Four delay lines with their delay times: the current time (ms) and a block of per-sample
// times (ms) that the owner writes before each block.
template <typename Line>
class DelayGroup : public ProcessBlock
{
public:
    static constexpr int lineCount = 4;

    struct Entry
    {
        Entry (float maximumMs, float base) : line (maximumMs), baseTime (base), time (base)
        {
            vec::fill (times, base, maxBlockSize);
        }

        Line line;
        const float baseTime; // ms, at the room scale 1
        float time;           // ms
        WorkBuffer times;     // ms per sample
    };

    DelayGroup (float maximumMs, const std::array<float, lineCount>& baseTimes)
    {
        for (const float base : baseTimes)
            entries.push_back (std::make_unique<Entry> (maximumMs, base));
    }

    void prepare (int channels, double rate) override
    {
        ProcessBlock::prepare (channels, rate);

        for (auto& entry : entries)
            entry->line.prepare (channels, rate);
    }

    void reset() override
    {
        for (auto& entry : entries)
            entry->line.reset();
    }

    // The shortest delay (samples) of every line.
    virtual void setLineValue (float minimumDelay)
    {
        for (auto& entry : entries)
            entry->line.setMinimumDelay (minimumDelay);
    }

    void setInterpolation (int interpolation) noexcept
    {
        for (auto& entry : entries)
            entry->line.setInterpolation (interpolation);
    }

    Entry& operator[] (int index) noexcept { return *entries[(size_t) index]; }

protected:
    std::vector<std::unique_ptr<Entry>> entries;
};

// A delay line whose feedback passes a low-pass: x + amount (lowpass (x) - x).
class DelayLineDamped : public DelayLine
{
public:
    explicit DelayLineDamped (float maximumDelayMs);

    void prepare (int channels, double rate) override;
    // Clears the memory and the damping filter's memory.
    void reset() override;
    void processFeedback (float* samples, int n, int channel) override;

    // Per-sample damping of the samples of the next processFeedback: the owner points these
    // at its blocks (3,000 Hz and no damping until then).
    const float* dampingFrequency; // Hz
    const float* dampingAmount;    // 0..1

private:
    BiquadFilter lowPass { BiquadFilter::lowpass, 1 };
    WorkBuffer filtered;
    WorkBuffer defaultFrequency;
    WorkBuffer noDamping;
};

// Four mono lines that turn a stereo pair into early reflections: three sum-and-difference
// stages and a last delay of the difference.
class EarlyReflections : public DelayGroup<DelayLine>
{
public:
    EarlyReflections();

    // Prepares the lines for one channel.
    void prepare (int channels, double rate) override;

    // n samples (at most a delay chunk) from left and right into the two outputs; the lines
    // read their times from offset on.
    void process (const float* left, const float* right, float* outLeft, float* outRight, int offset, int n) noexcept;

private:
    WorkBuffer delays;
    WorkBuffer delayed;
};

namespace VornixDSP
{
    // A feedback delay network: four damped mono lines mixed by a 4 x 4 Hadamard matrix, the
    // input added to the first two lines, the output taken from their sums. The feedback gain
    // 0.5 x 0.001^(t4 / length) (t4 the fourth line's time) makes one pass through that line
    // lose 60 t4 / length dB; the unnormalised mix with 0.5 is otherwise lossless.
    class Reverb : public DelayGroup<DelayLineDamped>
    {
    public:
        explicit Reverb (float maximumLineMs);

        // Mono lines; with one channel the reverb is mono (right is not used).
        void prepare (int channels, double rate) override;
        // Clears every memory (lines, damping, early reflections).
        void reset() override;

        // In place: left and right become the reverb's output. length in seconds, colour (the
        // damping frequency) in hertz, damping amount in percent; the lines' time blocks must
        // hold n values.
        void process (float* left, float* right, int n, const float* length, const float* colour, const float* dampingAmount) noexcept;

        void writeToLine (int index, const float* samples, int n) noexcept;

        bool earlyReflectionsOn = true;
        float outputGain = 0.259f;
        bool freeze = false;

    protected:
        EarlyReflections early;
        bool mono = false;

    private:
        void renderFeedbackGain (int n, float length) noexcept;
        void processChunk (float* left, float* right, int offset, int n, const float* colour) noexcept;

        WorkBuffer gainRamp;
        WorkBuffer dampingFraction;
        WorkBuffer delays;
        WorkBuffer inputs[2];
        WorkBuffer y[lineCount];
        WorkBuffer firstMix[lineCount];
        WorkBuffer secondMix[lineCount];
        float previousGain = 0.0f;
        bool gainStarted = false;
    };
}

// The reverb with line times scaled by a room size and modulated by four LFOs.
class ShimmerReverb : public VornixDSP::Reverb
{
public:
    using VornixDSP::Reverb::Reverb;

    // As the reverb's, with linear reads on every line.
    void prepare (int channels, double rate) override;

    // Line times for the next n samples: the room scale (room size + 20) / 32.046 (0.62 at 0,
    // 3.75 at 100) times each base time, plus 1.25 ms (early lines 1.2 ms) times the LFO.
    void modulateLines (const float* roomSize, const float* const* lfos, int n) noexcept;

private:
    WorkBuffer roomScale;
};
