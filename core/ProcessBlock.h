#pragma once

#include <cstdint>

// No render call ever covers more samples than this.
constexpr int maxBlockSize = 4096;

// Root of every DSP block.
class ProcessBlock
{
public:
    virtual ~ProcessBlock() = default;

    virtual void prepare (int channels, double rate)
    {
        numChannels = channels;
        sampleRate = rate;
    }

    virtual void reset() {}

    double sampleRate = 44100.0;
    int numChannels = 2;
    uint64_t blockSize = 64;
};

// Blocks that process one channel of samples in place per call, with a parameter record.
template <typename Parameters>
class MultiChannelProcessBlock : public ProcessBlock
{
public:
    virtual void process (float* samples, int n, int channel, const Parameters& parameters) = 0;
};

// Blocks that process samples in place with a parameter record, whatever the channel.
template <typename Parameters>
class MonoProcessBlock : public ProcessBlock
{
public:
    virtual void process (float* samples, int n, const Parameters& parameters) = 0;
};

// The record of blocks that take no parameters.
struct ProcessBlockParameters
{
};

// One entry of a parameter record: a constant, or a block of per-sample values when
// hasBuffer is set.
struct BlockParameter
{
    float value = 0.0f;
    const float* buffer = nullptr;
    bool hasBuffer = false;
    bool steady = false;   // the buffer holds one value throughout (its owner knows it)

    static BlockParameter constant (float v) noexcept { return { v, nullptr, false, false }; }
    static BlockParameter block (const float* b, bool isSteady = false) noexcept { return { 0.0f, b, b != nullptr, isSteady }; }

    // One value for the whole block: a constant, or a block known to hold one.
    bool isSteady() const noexcept { return ! hasBuffer || steady; }

    float at (int i) const noexcept { return hasBuffer ? buffer[i] : value; }
};

// One DSP work buffer of maxBlockSize floats, 64-byte aligned and zeroed at construction.
class WorkBuffer
{
public:
    WorkBuffer();
    ~WorkBuffer();

    WorkBuffer (const WorkBuffer&) = delete;
    WorkBuffer& operator= (const WorkBuffer&) = delete;

    float* data;
    const uint64_t size = maxBlockSize;

    operator float*() const noexcept { return data; }
};
