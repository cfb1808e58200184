#pragma once

#include <cstddef>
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

// The storage of the DSP work buffers: maxBlockSize samples each, zeroed, of which only the
// first committedSamples() take memory. An engine has over a thousand of them and renders no
// more samples at once than the largest block it was prepared for, so a buffer's tail is
// never touched: pages come zeroed from the operating system and only the committed part is
// faulted in, off the audio thread (when a buffer is made, and when the commitment grows).
namespace blockMemory
{
    // Zeroed storage for maxBlockSize samples of bytesPerSample bytes (4 or 8), 64-byte aligned.
    // Allocates: not on the audio thread.
    void* allocate (size_t bytesPerSample);
    void release (void* p, size_t bytesPerSample) noexcept;

    // Faults in the first `samples` samples of every buffer, now and of those made later
    // (the commitment only grows, process-wide, at most maxBlockSize). Not on the audio thread;
    // contents are kept, so other engines may be rendering meanwhile.
    void commit (int samples);

    // How many samples at the start of every buffer may be used without a page fault.
    int committedSamples() noexcept;
}

// One DSP work buffer of maxBlockSize samples, 64-byte aligned and zeroed at construction (see
// blockMemory for which part of it takes memory).
template <typename T>
class BasicWorkBuffer
{
public:
    static_assert (sizeof (T) == 4 || sizeof (T) == 8, "block memory holds 4- or 8-byte samples");

    BasicWorkBuffer() : data (static_cast<T*> (blockMemory::allocate (sizeof (T)))) {}
    ~BasicWorkBuffer() { blockMemory::release (data, sizeof (T)); }

    BasicWorkBuffer (const BasicWorkBuffer&) = delete;
    BasicWorkBuffer& operator= (const BasicWorkBuffer&) = delete;

    T* data;
    const uint64_t size = maxBlockSize;

    operator T*() const noexcept { return data; }
};

using WorkBuffer = BasicWorkBuffer<float>;
