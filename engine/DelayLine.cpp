#include "engine/DelayLine.h"

#include <algorithm>

namespace
{
    // Reads sit this many samples behind the read index, on top of the delay itself.
    constexpr int readOffset = 64;
    // The delay stays this far below the memory's length (plus the block), so that no tap
    // reaches memory that this block writes, before or after the read, nor below index 0.
    constexpr int lengthMargin = 68;
    constexpr int mirrorLength = 4;
    constexpr float silenceFloor = 1.0e-30f;
}

void DelayBuffer::allocate (double rate, float maximumMs)
{
    sampleRate = (float) rate;
    const int n = std::max (1, (int) (rate * maximumMs * 0.001));
    length = (n + 3) / 4 * 4 + 64;

    const auto needed = (size_t) length + mirrorLength;

    // New memory comes zeroed and faulted in; memory kept from before is cleared.
    if (needed > capacity)
    {
        storage = vec::makeBuffer ((size_t) needed);
        capacity = needed;
        written = 0;
    }
    else
    {
        clear();
    }

    writeIndex = mirrorLength;
}

void DelayBuffer::clear() noexcept
{
    // Memory never written still reads as zero: switching off an effect that never ran costs
    // nothing. What an earlier, longer length wrote is cleared too, or a longer length later
    // would read it.
    if (storage != nullptr && written > 0)
        vec::zero (storage.get(), (int) written);

    written = 0;
}

//==============================================================================
DelayLine::DelayLine (float maximumDelay) : maximumDelayMs (maximumDelay)
{
    DelayLine::prepare (numChannels, sampleRate);
}

void DelayLine::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    const auto count = (size_t) std::max (channels, 0);
    buffers.resize (count);

    DelayReader reader;
    reader.interpolation = interpolation;
    reader.minimumDelay = minimumDelay;
    reader.sampleRate = (float) rate;
    readers.assign (count, reader);

    for (auto& buffer : buffers)
        buffer.allocate (rate, maximumDelayMs);
}

void DelayLine::reset()
{
    for (auto& buffer : buffers)
        buffer.clear();
}

void DelayLine::clear (int channel) noexcept
{
    if (hasChannel (channel))
        buffers[(size_t) channel].clear();
}

void DelayLine::setInterpolation (int mode) noexcept
{
    interpolation = mode;

    for (auto& reader : readers)
        reader.interpolation = mode;
}

void DelayLine::setMinimumDelay (float samples) noexcept
{
    minimumDelay = samples;

    for (auto& reader : readers)
        reader.minimumDelay = samples;
}

void DelayLine::processFeedback (float*, int, int) {}

void DelayLine::read (const float* delaysInSeconds, float* output, int n, int channel) noexcept
{
    if (hasChannel (channel))
        readInterpolated (readers[(size_t) channel], delaysInSeconds, output, buffers[(size_t) channel], n);
}

void DelayLine::write (const float* samples, int n, int channel) noexcept
{
    if (hasChannel (channel))
        write (buffers[(size_t) channel], samples, n);
}

void DelayLine::process (float* samples, int n, int channel, const DelayLineParameters& parameters)
{
    if (n <= 0 || ! hasChannel (channel))
        return;

    // With a constant time the feedback is one value per call; with a time block it follows
    // its own block, and there is none without one.
    const bool constantTime = ! parameters.delayTime.hasBuffer;
    const float feedback = parameters.feedback.hasBuffer ? parameters.feedback.buffer[0] : parameters.feedback.value;
    const bool feedsBack = constantTime ? feedback != 0.0f : parameters.feedback.hasBuffer;

    for (int offset = 0; offset < n; offset += chunkLength)
    {
        const int m = std::min (chunkLength, n - offset);
        float* x = samples + offset;

        if (constantTime)
            vec::fill (delays, parameters.delayTime.value * 0.001f, m);
        else
            vec::multiply (parameters.delayTime.buffer + offset, 0.001f, delays, m);

        read (delays, readOutput, m, channel);

        const float* input = x;

        if (feedsBack)
        {
            vec::copy (readOutput, lineInput, m);
            processFeedback (lineInput, m, channel);

            if (constantTime)
                vec::scaleAdd (lineInput, feedback, x, lineInput, m);
            else
                vec::multiplyAdd (lineInput, parameters.feedback.buffer + offset, x, lineInput, m);

            if (! settleFeedback (lineInput, m))
            {
                clear (channel);
                vec::zero (lineInput, m);
            }

            input = lineInput;
        }
        else if (parameters.freeze)
        {
            input = readOutput;
        }

        if (parameters.write)
        {
            write (input, m, channel);
            vec::copy (readOutput, x, m);
        }
        else
        {
            vec::copy (input, x, m);
        }
    }
}

//==============================================================================
bool DelayLine::settleFeedback (float* samples, int n) noexcept
{
    if (! vec::allFinite (samples, n))
        return false;

    if (vec::findMaximumAbsolute (samples, n) < silenceFloor)
        vec::zero (samples, n);

    return true;
}

void DelayLine::write (DelayBuffer& buffer, const float* samples, int n) noexcept
{
    float* storage = buffer.storage.get();
    const int end = buffer.length + mirrorLength;
    buffer.written = std::max (buffer.written, (size_t) end);

    while (n > 0)
    {
        const int m = std::min (n, end - buffer.writeIndex);
        vec::copy (samples, storage + buffer.writeIndex, m);
        buffer.writeIndex += m;
        samples += m;
        n -= m;

        if (buffer.writeIndex == end)
            buffer.writeIndex = mirrorLength;
    }

    vec::copy (storage + buffer.length, storage, mirrorLength);
}

void DelayLine::readInterpolated (DelayReader& reader, const float* delaysInSeconds, float* output,
                                  const DelayBuffer& buffer, int n) noexcept
{
    n = std::min (n, maxBlockSize);

    if (n <= 0)
        return;

    // Whole-sample positions start at the read index - 64 (exact in single precision).
    const int length = buffer.length;
    vec::DelayRead read;
    read.memory = buffer.storage.get();
    read.lastIndex = length + mirrorLength - 1;
    read.wrap = (float) length;
    read.head = (float) (reader.readIndex - readOffset);
    read.scale = reader.sampleRate;
    read.shortest = reader.minimumDelay;
    read.longest = (float) std::max (length - n - lengthMargin, (int) reader.minimumDelay);
    read.cubic = reader.interpolation == DelayReader::cubic;
    vec::readDelay (read, delaysInSeconds, output, n);

    reader.readIndex = (reader.readIndex + n) % length;
}
