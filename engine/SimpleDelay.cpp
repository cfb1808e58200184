#include "engine/SimpleDelay.h"

#include <algorithm>

SimpleDelay::SimpleDelay() = default;

void SimpleDelay::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    lineA.prepare (channels, rate);
    lineB.prepare (channels, rate);
    lowPass.prepare (channels, rate);
    highPass.prepare (channels, rate);
}

void SimpleDelay::reset()
{
    lineA.reset();
    lineB.reset();
    // The filters' memory holds the last input: an echo of it would follow a restart.
    lowPass.clearMemory();
    highPass.clearMemory();
    clearLineB = false;
}

void SimpleDelay::setPingPong (bool on) noexcept
{
    // Line B stands still while ping-pong is off: what it held would come back.
    if (on && ! pingPong)
        clearLineB = true;

    pingPong = on;
}

void SimpleDelay::render (float* samples, int n, int channel, const SimpleDelayParameters& parameters) noexcept
{
    if (n <= 0 || channel < 0 || channel >= numChannels)
        return;

    n = std::min (n, maxBlockSize);

    if (clearLineB)
    {
        lineB.reset();
        clearLineB = false;
    }

    if (sync)
    {
        const auto barMs = (float) (60.0 / (double) tempo * 1000.0 * 4.0);
        vec::fill (times, barMs * syncTime * 0.001f, n);
    }
    else
    {
        vec::multiply (parameters.freeTime, 0.001f, times, n);
    }

    // Chunks short enough that each echo is read after it was written.
    for (int offset = 0; offset < n; offset += DelayLine::chunkLength)
    {
        const int m = std::min (DelayLine::chunkLength, n - offset);
        float* x = samples + offset;
        const float* feedback = parameters.feedback + offset;

        lineA.read (times + offset, outputA, m, channel);

        if (pingPong)
        {
            lineB.read (times + offset, outputB, m, channel);

            // Line A takes line B's echo back with the input, line B line A's echo.
            vec::multiplyAdd (outputB, feedback, x, lineInput, m);

            // Channel 0 hears line A by s = (stereo + 1) / 2 and line B by 1 - s, channel 1 the
            // other way round: wet = other + s (own - other), written over the input.
            const float* own = channel == 0 ? outputA.data : outputB.data;
            const float* other = channel == 0 ? outputB.data : outputA.data;
            vec::add (parameters.stereo + offset, 1.0f, weights, m);
            vec::multiply (weights.data, 0.5f, m);
            vec::subtract (own, other, x, m);
            vec::multiplyAdd (x, weights, other, x, m);

            vec::multiply (outputA.data, feedback, m);
            filterFeedback (lineInput, m, channel, offset, parameters);
            lineA.write (lineInput, m, channel);
            lineB.write (outputA, m, channel);
        }
        else
        {
            vec::multiplyAdd (outputA, feedback, x, lineInput, m);
            filterFeedback (lineInput, m, channel, offset, parameters);
            lineA.write (lineInput, m, channel);
            vec::copy (outputA, x, m);
        }
    }
}

void SimpleDelay::filterFeedback (float* samples, int n, int channel, int offset, const SimpleDelayParameters& parameters) noexcept
{
    highPass.process (samples, n, channel, { BlockParameter::block (parameters.highPass + offset), BlockParameter::constant (-3.0f), {} });
    lowPass.process (samples, n, channel, { BlockParameter::block (parameters.lowPass + offset), BlockParameter::constant (-3.0f), {} });

    if (! DelayLine::settleFeedback (samples, n))
    {
        dropChannel (channel);
        vec::zero (samples, n);
    }
}

void SimpleDelay::dropChannel (int channel) noexcept
{
    lineA.clear (channel);
    lineB.clear (channel);
    lowPass.clearMemory();
    highPass.clearMemory();
}
