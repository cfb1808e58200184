#pragma once

#include "core/Vector.h"

#include <atomic>
#include <cstdint>
#include <mutex>

// The instrument's one sample: two channel arrays of fixed capacity, rewritten in place by
// loads, crops and recordings while the voices read it on the audio thread.
//
// Hand-over: the audio thread opens a ReadScope around each block render (wait-free) and
// the voices use only the frames below the length it saw. A writer opens a WriteScope:
// it publishes length 0, then waits until no ReadScope that saw a non-zero length is
// still open (at most one block), so nothing reads while the data changes; closing the
// scope publishes the new channel count, rate and, last, the length. Writers are
// serialised by a mutex that the audio thread never takes. Never open a WriteScope on a
// thread that holds a ReadScope.
class SampleBuffer
{
public:
    static constexpr int maxChannels = 2;
    static constexpr int64_t capacity = 2646000;   // frames per channel: 60 s at 44.1 kHz

    SampleBuffer();
    ~SampleBuffer();

    SampleBuffer (const SampleBuffer&) = delete;
    SampleBuffer& operator= (const SampleBuffer&) = delete;

    // The sample as one reader sees it.
    struct View
    {
        const float* channels[maxChannels] {};
        int64_t length = 0;
        int numChannels = maxChannels;
        double sampleRate = 44100.0;
        bool reversed = false;
    };

    // Audio thread: a stable view of the sample for one block.
    class ReadScope
    {
    public:
        explicit ReadScope (SampleBuffer& buffer) noexcept;
        ~ReadScope();

        ReadScope (const ReadScope&) = delete;
        ReadScope& operator= (const ReadScope&) = delete;

        const View& getView() const noexcept { return buffer.audioView; }

    private:
        SampleBuffer& buffer;
        bool counted = false;
    };

    // A load, crop or recording: exclusive access to the data until the scope closes.
    // The fields start at the values before the write and are published on closing.
    class WriteScope
    {
    public:
        explicit WriteScope (SampleBuffer& buffer);
        ~WriteScope();

        WriteScope (const WriteScope&) = delete;
        WriteScope& operator= (const WriteScope&) = delete;

        float* getChannel (int channel) const noexcept { return buffer.channels[channel].get(); }
        float* const* getChannels() const noexcept { return buffer.channelPointers; }

        int64_t getLength() const noexcept { return length; }
        int getNumChannels() const noexcept { return numChannels; }
        double getSampleRate() const noexcept { return sampleRate; }
        bool isReversed() const noexcept { return buffer.isReversed(); }

        // Faults in that many frames from `from` on, of the first channels, before they are
        // written: the channel arrays take memory only where a sample was written, and one
        // call does this far more cheaply than the writes' own page faults.
        void prepareFrames (int channels, int64_t from, int64_t frames) noexcept;

        // Clamped to 0..capacity.
        void setLength (int64_t frames) noexcept;
        void setNumChannels (int channels) noexcept { numChannels = channels; }
        void setSampleRate (double rate) noexcept { sampleRate = rate; }

    private:
        SampleBuffer& buffer;
        std::unique_lock<std::mutex> lock;
        int64_t length;
        int numChannels;
        double sampleRate;
    };

    // A reader off the audio thread (an export): no write runs while the scope is open.
    class LockedReadScope
    {
    public:
        explicit LockedReadScope (SampleBuffer& buffer);

        const View& getView() const noexcept { return view; }

    private:
        std::lock_guard<std::mutex> lock;
        View view;
    };

    // A reader that must not wait (the editor's waveform): owns the data only when no
    // write runs or waits at the moment it opens; otherwise it reads nothing and tries later.
    class TryLockedReadScope
    {
    public:
        explicit TryLockedReadScope (SampleBuffer& buffer) : lock (buffer.writerMutex, std::try_to_lock) {}

        bool ownsData() const noexcept { return lock.owns_lock(); }

    private:
        std::unique_lock<std::mutex> lock;
    };

    // Written by the kernel on the audio thread; any thread may read it.
    void setReversed (bool shouldBeReversed) noexcept { reversed.store (shouldBeReversed, std::memory_order_relaxed); }
    bool isReversed() const noexcept { return reversed.load (std::memory_order_relaxed); }

    // The committed fields; a write may change them at any moment.
    int64_t getLength() const noexcept { return length.load (std::memory_order_acquire); }
    int getNumChannels() const noexcept { return numChannels.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate.load (std::memory_order_relaxed); }

    // The audio thread's view of the current block (length 0 outside a ReadScope).
    const View& getAudioView() const noexcept { return audioView; }

    // The channel arrays; their addresses never change, their contents only inside a scope.
    float* const* getChannelArrays() const noexcept { return channelPointers; }

private:
    View makeView (int64_t frames) const noexcept;

    vec::Buffer<float> channels[maxChannels];
    float* channelPointers[maxChannels] {};

    std::atomic<int64_t> length { 0 };
    std::atomic<int> numChannels { maxChannels };
    std::atomic<double> sampleRate { 44100.0 };
    std::atomic<bool> reversed { false };

    std::atomic<int> readers { 0 };
    std::mutex writerMutex;
    View audioView;
};
