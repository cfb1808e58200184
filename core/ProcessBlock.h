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
