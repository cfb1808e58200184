#pragma once

#include "core/ProcessBlock.h"
#include "core/Vector.h"

#include <vector>

// One channel's circular memory. Indices 4 .. length + 3 hold the signal; 0 .. 3 repeat
// length .. length + 3, so that a read across the wrap needs no special case.
struct DelayBuffer
{
    // Sizes the memory for maximumMs at the rate: length = n rounded up to a multiple of 4,
    // plus 64, with n = max (1, rate x maximumMs / 1000). Allocates only when the memory
    // must grow; the contents are cleared and the write index starts at 4. The memory is
    // faulted in (zeroed) as it is allocated, so processing never touches a page first.
    void allocate (double rate, float maximumMs);
    // Zeroes the memory, if anything was written to it since it was last clear.
    void clear() noexcept;

    float sampleRate = 44100.0f;
    int length = 0;
    int writeIndex = 4;
    vec::Buffer<float> storage;
    size_t capacity = 0; // floats
    size_t written = 0; // floats from the start that may hold data since the memory was last clear
};

// Where a reader stands in its buffer, and how it reads.
struct DelayReader
{
    enum Interpolation
    {
        linear = 1,
        cubic = 2
    };

    int readIndex = 4;
    int interpolation = cubic;
    float sampleRate = 44100.0f;
    float minimumDelay = 64.0f; // samples
};

struct DelayLineParameters
{
    BlockParameter delayTime; // ms
    BlockParameter feedback;  // gain
    bool write = true;
    bool freeze = false;
};

// A multi-channel circular delay with fractional reads.
//
// A read at delay d (samples, limited to the reader's minimum and to what the memory holds)
// returns the input of d + 65 samples ago with cubic (four-point Lagrange) interpolation, or
// d + 64 with linear interpolation. A block is read before it is written, so a block longer
// than the delay would read memory one turn old: process() therefore works in chunks of
// chunkLength samples, and owners that call read() and write() themselves do the same.
class DelayLine : public MultiChannelProcessBlock<DelayLineParameters>
{
public:
    explicit DelayLine (float maximumDelayMs);

    // Rebuilds every channel's memory for the rate (contents lost); readers start at index 4.
    void prepare (int channels, double rate) override;

    // Clears the memory; the read and write positions stay.
    void reset() override;

    // Per chunk: reads at the delay time; with feedback writes output x feedback (after
    // processFeedback) + input, else the input (the output when frozen); the output
    // replaces the input. Without the write flag nothing is written and the line input
    // is the output.
    void process (float* samples, int n, int channel, const DelayLineParameters& parameters) override;

    // Shapes the signal fed back into the line; nothing here.
    virtual void processFeedback (float* samples, int n, int channel);

    // Reads n samples (at most maxBlockSize) of a channel at per-sample delays in seconds and
    // advances its reader.
    void read (const float* delaysInSeconds, float* output, int n, int channel) noexcept;
    // Appends n samples to a channel's memory.
    void write (const float* samples, int n, int channel) noexcept;
    // Clears one channel's memory.
    void clear (int channel) noexcept;

    void setInterpolation (int interpolation) noexcept;
    void setMinimumDelay (float samples) noexcept;

    // Checks a chunk that a feedback loop is about to write back. False when it holds NaN or
    // infinity: that would circulate for ever, so the owner restarts the loop from silence.
    // A chunk far below hearing (under 1e-30) becomes exact silence: at the bottom of the
    // float range, rounding in a loop's high-pass can keep a residue circulating for ever.
    static bool settleFeedback (float* samples, int n) noexcept;

    static void write (DelayBuffer& buffer, const float* samples, int n) noexcept;
    static void readInterpolated (DelayReader& reader, const float* delaysInSeconds, float* output,
                                  const DelayBuffer& buffer, int n) noexcept;

    // Chunks no longer than the shortest delay (128 samples): a read before the write then
    // never reaches samples of the chunk that are not written yet.
    static constexpr int chunkLength = 64;

    const float maximumDelayMs;

protected:
    bool hasChannel (int channel) const noexcept { return channel >= 0 && channel < (int) buffers.size(); }

    std::vector<DelayBuffer> buffers;
    std::vector<DelayReader> readers;
    WorkBuffer readOutput;
    WorkBuffer lineInput;
    WorkBuffer delays;

private:
    int interpolation = DelayReader::cubic;
    float minimumDelay = 64.0f;
};
