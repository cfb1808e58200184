#include "engine/Reverb.h"

#include <algorithm>
#include <cmath>

DelayLineDamped::DelayLineDamped (float maximumDelayMs)
    : DelayLine (maximumDelayMs),
      dampingFrequency (defaultFrequency),
      dampingAmount (noDamping)
{
    // Filled for a whole maximum block, so processFeedback can read n values from it for any n up
    // to maxBlockSize.
    vec::fill (defaultFrequency, 3000.0f, maxBlockSize);
}

void DelayLineDamped::prepare (int channels, double rate)
{
    DelayLine::prepare (channels, rate);
    // The low-pass is prepared with the line's channels and rate because processFeedback passes it
    // the line's channel index.
    lowPass.prepare (channels, rate);
}

void DelayLineDamped::reset()
{
    DelayLine::reset();
    lowPass.clearMemory();
}

void DelayLineDamped::processFeedback (float* samples, int n, int channel)
{
    // The filter runs on a copy because the unfiltered x is still needed for lowpass(x) - x. With
    // amount 0 the samples pass through unchanged; with amount 1 they become lowpass(x).
    vec::copy (samples, filtered, n);
    lowPass.process (filtered, n, channel, { BlockParameter::block (dampingFrequency), BlockParameter::constant (-3.0f), {} });
    vec::subtract (filtered, samples, filtered, n);
    vec::multiplyAdd (filtered, dampingAmount, samples, samples, n);
}

//==============================================================================
EarlyReflections::EarlyReflections() : DelayGroup (1000.0f, { 19.392f, 16.364f, 7.645f, 4.2546f }) {}

void EarlyReflections::prepare (int channels, double rate)
{
    // The lines are mono whatever the channel count; the caller's count is only kept in
    // numChannels.
    DelayGroup::prepare (1, rate);
    numChannels = channels;
}

void EarlyReflections::process (const float* left, const float* right, float* outLeft, float* outRight, int offset, int n) noexcept
{
    // l and e run in the outputs: each stage delays e, then e = l - delayed, l = l + delayed.
    float* l = outLeft;
    float* e = outRight;
    vec::copy (left, l, n);
    vec::copy (right, e, n);

    for (int k = 0; k < lineCount; ++k)
    {
        auto& entry = *entries[(size_t) k];
        // Line times are in ms, so times 0.001 gives seconds (19.392 ms becomes 0.019392), read
        // from this chunk's offset in the block.
        vec::multiply (entry.times + offset, 0.001f, delays, n);
        entry.line.read (delays, delayed, n, 0);
        entry.line.write (e, n, 0);

        if (k < lineCount - 1)
        {
            vec::subtract (l, delayed, e, n);
            vec::add (l, delayed.data, n);
        }
        else
        {
            vec::copy (delayed, e, n);
        }
    }
}

//==============================================================================
VornixDSP::Reverb::Reverb (float maximumLineMs)
    : DelayGroup (maximumLineMs, { 58.6435f, 69.4325f, 74.5234f, 86.1244f })
{
}

void VornixDSP::Reverb::prepare (int channels, double rate)
{
    DelayGroup::prepare (1, rate);
    numChannels = channels;
    // With one channel, processChunk points r at l, so the right buffer is never touched.
    mono = channels == 1;
    early.prepare (channels, rate);
}

void VornixDSP::Reverb::reset()
{
    DelayGroup::reset();
    early.reset();
    // Clearing gainStarted makes the next block start at its target gain instead of gliding from a
    // stale value.
    gainStarted = false;
}

void VornixDSP::Reverb::writeToLine (int index, const float* samples, int n) noexcept
{
    entries[(size_t) index]->line.write (samples, n, 0);
}

void VornixDSP::Reverb::renderFeedbackGain (int n, float length) noexcept
{
    // The fourth line's time in ms, converted to seconds.
    const float t4 = entries[lineCount - 1]->time * 0.001f;
    // Example: t4 = 86.1244 ms and length 2 s give 0.5 x 0.001^0.0431, about 0.5 x 0.743 = 0.371.
    // Freeze holds 0.5, so there is no loss beyond damping. A length of 0 with t4 > 0 gives
    // pow(0.001, inf) = 0, which means no feedback.
    const float target = freeze ? 0.5f : 0.5f * std::pow (0.001f, t4 / length);

    // The first block after a reset starts at the gain; later changes glide over one block.
    if (! gainStarted || target == previousGain)
    {
        vec::fill (gainRamp, target, n);
    }
    else
    {
        // Example: a glide from 0.4 to 0.5 over n = 100 steps by 0.001 per sample, so the target
        // is held from the next block on.
        vec::slope (gainRamp, previousGain, (target - previousGain) / (float) n, n);
    }

    previousGain = target;
    gainStarted = true;
}

void VornixDSP::Reverb::process (float* left, float* right, int n, const float* length, const float* colour,
                                 const float* dampingAmount) noexcept
{
    // The work buffers hold maxBlockSize samples, so a longer call is cut to that length rather
    // than split. Only length[0] sets the block's feedback gain.
    n = std::min (n, maxBlockSize);

    if (n <= 0)
        return;

    renderFeedbackGain (n, length[0]);
    // Percent to fraction: 40 becomes 0.4.
    vec::multiply (dampingAmount, 0.01f, dampingFraction, n);

    // Chunks short enough that each line is read after it was written, whatever the room.
    for (int offset = 0; offset < n; offset += DelayLine::chunkLength)
        processChunk (left, right, offset, std::min (DelayLine::chunkLength, n - offset), colour);
}

void VornixDSP::Reverb::processChunk (float* left, float* right, int offset, int n, const float* colour) noexcept
{
    float* l = left + offset;
    // In mono, r aliases l, so the network takes the same input on both sides and writes its
    // output once, to l.
    float* r = mono ? l : right + offset;

    // The input enters the network as it is, or as early reflections; l and r are overwritten
    // only once the network has taken it.
    const float* input[2] = { l, r };

    if (earlyReflectionsOn)
    {
        early.process (l, r, inputs[0], inputs[1], offset, n);
        input[0] = inputs[0];
        input[1] = inputs[1];
    }

    for (int k = 0; k < lineCount; ++k)
    {
        auto& entry = *entries[(size_t) k];
        vec::multiply (entry.times + offset, 0.001f, delays, n);
        entry.line.read (delays, y[k], n, 0);
        // The damping pointers are set to this chunk's slice of the colour and damping blocks,
        // because processFeedback reads them from their start.
        entry.line.dampingFrequency = colour + offset;
        entry.line.dampingAmount = dampingFraction + offset;
        entry.line.processFeedback (y[k], n, 0);
        // The gain ramp is applied after damping, so it sets the level of each line going into the
        // mix.
        vec::multiply (y[k].data, gainRamp + offset, n);
    }

    vec::add (y[0].data, input[0], n);
    vec::add (y[1].data, input[1], n);

    // Two butterfly stages form the Hadamard mix: secondMix[0] = y0+y1+y2+y3, [1] = y0-y1+y2-y3,
    // [2] = y0+y1-y2-y3, [3] = y0-y1-y2+y3.
    vec::add (y[0], y[1], firstMix[0], n);
    vec::subtract (y[0], y[1], firstMix[1], n);
    vec::add (y[2], y[3], firstMix[2], n);
    vec::subtract (y[2], y[3], firstMix[3], n);

    vec::add (firstMix[0], firstMix[2], secondMix[0], n);
    vec::add (firstMix[1], firstMix[3], secondMix[1], n);
    vec::subtract (firstMix[0], firstMix[2], secondMix[2], n);
    vec::subtract (firstMix[1], firstMix[3], secondMix[3], n);

    // The output: the sums of lines 0 and 2 and of lines 1 and 3 (mono: their mean, the sum
    // of all four lines that the first mix line carries).
    if (mono)
    {
        vec::multiply (secondMix[0], 0.5f * outputGain, l, n);
    }
    else
    {
        vec::add (y[0], y[2], l, n);
        vec::add (y[1], y[3], r, n);
        vec::multiply (l, outputGain, n);
        vec::multiply (r, outputGain, n);
    }

    bool finite = true;

    // settleFeedback comes before the &&, so every mix is still passed to it after one has
    // returned false.
    for (auto& mix : secondMix)
        finite = DelayLine::settleFeedback (mix, n) && finite;

    if (! finite)
    {
        // When any mix returns false, every line, damping filter and the early reflections are
        // cleared and zeros are written back, so the network restarts from silence. This chunk's
        // output is already written by then.
        reset();

        for (auto& mix : secondMix)
            vec::zero (mix, n);
    }

    // The write-back comes after all four reads because each line's new input depends on the
    // output of every line.
    for (int k = 0; k < lineCount; ++k)
        writeToLine (k, secondMix[k], n);
}

//==============================================================================
void ShimmerReverb::prepare (int channels, double rate)
{
    Reverb::prepare (channels, rate);
    setInterpolation (DelayReader::linear);
    early.setInterpolation (DelayReader::linear);
}

void ShimmerReverb::modulateLines (const float* roomSize, const float* const* lfos, int n) noexcept
{
    n = std::min (n, maxBlockSize);

    if (n <= 0)
        return;

    // Example: room size 50 gives (50 + 20) / 32.046, about 2.184, so the fourth line's 86.1244 ms
    // becomes about 188.1 ms before modulation.
    vec::add (roomSize, 20.0f, roomScale, n);
    vec::divide (roomScale.data, 32.0461540222168f, n);

    for (int k = 0; k < lineCount; ++k)
    {
        auto& entry = *entries[(size_t) k];
        vec::multiply (roomScale, entry.baseTime, entry.times, n);
        // time keeps the first sample's unmodulated value. renderFeedbackGain reads the fourth
        // line's time, so the decay follows the room size but not the LFOs.
        entry.time = entry.times[0];
        vec::scaleAdd (lfos[k], 1.25f, entry.times, entry.times, n);
        // The absolute value folds a time pushed below zero by the LFO back into a positive delay.
        vec::abs (entry.times, entry.times, n);

        auto& earlyEntry = early[k];
        vec::multiply (roomScale, earlyEntry.baseTime, earlyEntry.times, n);
        vec::scaleAdd (lfos[k], 1.2f, earlyEntry.times, earlyEntry.times, n);
        vec::abs (earlyEntry.times, earlyEntry.times, n);
    }
}
