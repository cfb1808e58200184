#include "core/SampleBuffer.h"

#include <algorithm>
#include <thread>

SampleBuffer::SampleBuffer()
{
    // Zero and untouched: only the frames a sample writes take memory. The voices read no
    // frame at or beyond the length, so no page they read is one nothing wrote.
    for (int c = 0; c < maxChannels; ++c)
    {
        channels[c] = vec::makeUntouchedBuffer<float> ((size_t) capacity);
        channelPointers[c] = channels[c].get();
    }

    audioView = makeView (0);
}

SampleBuffer::~SampleBuffer() = default;

SampleBuffer::View SampleBuffer::makeView (int64_t frames) const noexcept
{
    View view;

    for (int c = 0; c < maxChannels; ++c)
        view.channels[c] = channelPointers[c];

    view.length = frames;
    view.numChannels = numChannels.load (std::memory_order_relaxed);
    view.sampleRate = sampleRate.load (std::memory_order_relaxed);
    view.reversed = isReversed();
    return view;
}

//==============================================================================
SampleBuffer::ReadScope::ReadScope (SampleBuffer& b) noexcept : buffer (b)
{
    // Registering before reading the length pairs with the writer's store of length 0
    // before it reads the reader count: either the writer sees this reader and waits, or
    // this reader sees a length written by that writer.
    buffer.readers.fetch_add (1, std::memory_order_seq_cst);
    const auto frames = buffer.length.load (std::memory_order_seq_cst);

    // A reader that saw no sample reads nothing, so it need not hold up a writer.
    counted = frames > 0;

    if (! counted)
        buffer.readers.fetch_sub (1, std::memory_order_release);

    buffer.audioView = buffer.makeView (frames);
}

SampleBuffer::ReadScope::~ReadScope()
{
    buffer.audioView.length = 0;

    if (counted)
        buffer.readers.fetch_sub (1, std::memory_order_release);
}

//==============================================================================
SampleBuffer::WriteScope::WriteScope (SampleBuffer& b)
    : buffer (b),
      lock (b.writerMutex),
      length (b.length.load (std::memory_order_relaxed)),
      numChannels (b.numChannels.load (std::memory_order_relaxed)),
      sampleRate (b.sampleRate.load (std::memory_order_relaxed))
{
    buffer.length.store (0, std::memory_order_seq_cst);

    while (buffer.readers.load (std::memory_order_seq_cst) != 0)
        std::this_thread::yield();
}

SampleBuffer::WriteScope::~WriteScope()
{
    buffer.numChannels.store (numChannels, std::memory_order_relaxed);
    buffer.sampleRate.store (sampleRate, std::memory_order_relaxed);
    buffer.length.store (length, std::memory_order_seq_cst);
}

void SampleBuffer::WriteScope::prepareFrames (int channels, int64_t from, int64_t frames) noexcept
{
    const auto start = std::clamp<int64_t> (from, 0, capacity);
    const auto bytes = (size_t) std::clamp<int64_t> (frames, 0, capacity - start) * sizeof (float);

    for (int c = 0; c < std::clamp (channels, 0, maxChannels); ++c)
        vec::prefault (buffer.channelPointers[c] + start, bytes);
}

void SampleBuffer::WriteScope::setLength (int64_t frames) noexcept
{
    length = std::clamp<int64_t> (frames, 0, capacity);
}

//==============================================================================
SampleBuffer::LockedReadScope::LockedReadScope (SampleBuffer& buffer)
    : lock (buffer.writerMutex), view (buffer.makeView (buffer.getLength()))
{
}
