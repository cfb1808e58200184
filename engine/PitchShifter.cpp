/*
 * Shifts pitch with two delay taps whose read positions sweep through a window of recent input,
 * and wraps that shifter in a feedback delay. PitchShifter keeps one phase, one delay buffer and
 * two linear readers per channel. Each process call writes the block, advances the phase, turns it
 * into two delays and cross-fades the taps over the samples. PitchShiftedDelay works in chunks: it
 * reads its line, adds the scaled echo to the input, shifts and filters that, writes it back and
 * outputs the echo.
 */
#include "engine/PitchShifter.h"

#include "engine/NoteConversions.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float pi = 3.14159265f;

    // A buffered parameter is moved to start at the given sample offset; a constant one is
    // returned as it is.
    BlockParameter from (const BlockParameter& parameter, int offset) noexcept
    {
        return parameter.hasBuffer ? BlockParameter::block (parameter.buffer + offset) : parameter;
    }
}

PitchShifter::PitchShifter()
{
    // The qualified call runs this class's prepare, building per-channel state from the current
    // numChannels and sampleRate.
    PitchShifter::prepare (numChannels, sampleRate);
}

void PitchShifter::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    // A negative channel count leaves no states, so process() returns at once for every channel.
    states.resize ((size_t) std::max (channels, 0));

    DelayReader reader;
    reader.interpolation = DelayReader::linear;
    reader.sampleRate = (float) rate;

    for (auto& state : states)
    {
        state.phase = 0.0;
        state.buffer.allocate (rate, maximumTapDelayMs);
        state.tapA = reader;
        state.tapB = reader;
    }
}

void PitchShifter::reset()
{
    for (auto& state : states)
        state.buffer.clear();
}

void PitchShifter::process (float* samples, int n, int channel, const PitchShifterParameters& parameters)
{
    if (n <= 0 || channel < 0 || channel >= (int) states.size())
        return;

    n = std::min (n, maxBlockSize);
    auto& state = states[(size_t) channel];
    // The block is written before either tap reads, so the shortest delays can reach this block's
    // own samples.
    DelayLine::write (state.buffer, samples, n);

    const float semitones = parameters.usePitch ? parameters.pitch.at (0) : (float) fixedPitch + finePitch;
    const float ratio = noteToFrequency (semitones + 60.0f) / noteToFrequency (60.0f);
    const float window = parameters.window.at (0);
    // This is the phase change per sample that moves the delay by 1 - ratio seconds per second.
    // For example, ratio 2, window 500 ms and 48000 Hz give a rate of about -0.0000208, so the
    // delay shrinks one sample per sample and the taps read at double speed. Ratio 1 gives 0 and a
    // fixed delay.
    const auto rate = (float) (-(ratio - 1.0f) / (window * 0.001f)) / (float) sampleRate;

    // The sweep position of tap A, and tap B half a window on, from the phase in double
    // precision: the positions do not depend on where the blocks start.
    vec::phaseRamp (state.phase, (double) rate, 0.0, phaseA, n);
    vec::phaseRamp (state.phase, (double) rate, 0.5, phaseB, n);

    const double next = state.phase + (double) rate * n;
    // Keeps the phase in 0..1 for either sign of the rate: a next value of -0.2 becomes 0.8.
    state.phase = next - std::floor (next);

    if (parameters.window.hasBuffer)
    {
        // Uses the per-sample window in ms, scaled to seconds; the sweep rate above still uses
        // only the block's first window value.
        vec::multiply (phaseA, parameters.window.buffer, delayA, n);
        vec::multiply (phaseB, parameters.window.buffer, delayB, n);
        vec::multiply (delayA.data, 0.001f, n);
        vec::multiply (delayB.data, 0.001f, n);
    }
    else
    {
        vec::multiply (phaseA, window * 0.001f, delayA, n);
        vec::multiply (phaseB, window * 0.001f, delayB, n);
    }

    DelayLine::readInterpolated (state.tapA, delayA, outputA, state.buffer, n);
    DelayLine::readInterpolated (state.tapB, delayB, outputB, state.buffer, n);

    // Gains cos (pi (phase - 1/2)): silent at both ends of the sweep, sine and cosine of one angle.
    for (float* phase : { phaseA.data, phaseB.data })
    {
        vec::add (phase, -0.5f, n);
        vec::multiply (phase, pi, n);
        vec::cos (phase, phase, n);
    }

    // Tap A is weighted in place, then tap B's weighted output is added and the sum written over
    // samples. The two squared gains add up to 1, so the mix keeps constant power through each
    // jump.
    vec::multiply (outputA.data, phaseA.data, n);
    vec::multiplyAdd (outputB, phaseB, outputA, samples, n);
}

//==============================================================================
PitchShiftedDelay::PitchShiftedDelay()
{
    line.setInterpolation (DelayReader::linear);
}

void PitchShiftedDelay::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    line.prepare (channels, rate);
    shifter.prepare (channels, rate);
    highPass.prepare (channels, rate);
    lowPass.prepare (channels, rate);
}

void PitchShiftedDelay::reset()
{
    line.reset();
    shifter.reset();
    highPass.clearMemory();
    lowPass.clearMemory();
}

void PitchShiftedDelay::process (float* samples, int n, int channel, const PitchShiftedDelayParameters& parameters)
{
    if (! active)
    {
        // Resets only on the first inactive call, so a delay left off does no work per block.
        if (wasActive)
            reset();

        wasActive = false;
        return;
    }

    wasActive = true;

    if (n <= 0 || channel < 0 || channel >= numChannels)
        return;

    n = std::min (n, maxBlockSize);

    // Chunks short enough that each echo is read after it was written.
    for (int offset = 0; offset < n; offset += DelayLine::chunkLength)
    {
        const int m = std::min (DelayLine::chunkLength, n - offset);
        float* x = samples + offset;
        const auto pitch = from (parameters.pitch, offset);

        // Converts this chunk's delay times from ms to seconds.
        vec::multiply (parameters.delayTime + offset, 0.001f, delays, m);
        line.read (delays, readOutput, m, channel);

        // Feedback comes from the chunk's first pitch value: 24 semitones gives 0.8, 6 gives 0.4
        // and 0 gives none.
        const float feedback = 0.8f * std::sqrt (std::abs (pitch.at (0)) / 24.0f);
        vec::scaleAdd (readOutput, feedback, x, lineInput, m);

        // The input plus echo is shifted with a fixed 500 ms window, then passes a 50 Hz high-pass
        // and a low-pass at 0.6 times the chunk's first lowPass value.
        shifter.process (lineInput, m, channel, { BlockParameter::constant (windowMs), pitch, true });
        highPass.process (lineInput, m, channel, { BlockParameter::constant (50.0f), BlockParameter::constant (-8.0f), {} });
        lowPass.process (lineInput, m, channel, { BlockParameter::constant (0.6f * parameters.lowPass[offset]),
                                                  BlockParameter::constant (-8.0f), {} });

        // When settleFeedback rejects the chunk, every memory is cleared and silence is written,
        // so the loop restarts from nothing.
        if (! DelayLine::settleFeedback (lineInput, m))
        {
            reset();
            vec::zero (lineInput, m);
        }

        line.write (lineInput, m, channel);
        vec::copy (readOutput, x, m);
    }
}
