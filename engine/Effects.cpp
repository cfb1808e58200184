/*
 * Runs the master delay, then the reverb fed through the shimmer, on the stereo voice sum, reading
 * each effect's per-sample parameter blocks from the list. setParameter switches an effect and
 * marks a reset as pending when it goes off; that effect's next render call clears its memory
 * first. A render call leaves the signal unchanged while its effect is off or while any of its
 * parameter blocks is missing.
 */
#include "engine/Effects.h"

#include "core/ParameterIndex.h"
#include "engine/NoteConversions.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int stereo = 2;

    // The blocks of the parameters, or false while one has not been rendered yet.
    template <size_t count>
    bool getBlocks (ParameterBufferList& parameters, const int (&indices)[count], const float* (&blocks)[count]) noexcept
    {
        for (size_t i = 0; i < count; ++i)
            if ((blocks[i] = parameters.getBuffer (0, (uint64_t) indices[i])) == nullptr)
                return false;

        return true;
    }
}

Effects::Effects()
{
    // The shimmer is mixed linearly: an amount of 30 % feeds the reverb 0.7 x dry + 0.3 x shimmer.
    shimmerMix.plateauLaw = false;
}

void Effects::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    delay.prepare (stereo, rate);
    reverb.prepare (stereo, rate);
    shimmer.prepare (stereo, rate);
    shimmerMix.prepare (stereo, rate);
    delayMix.prepare (stereo, rate);
    reverbMix.prepare (stereo, rate);
}

void Effects::reset()
{
    delay.reset();
    reverb.reset();
    shimmer.reset();
    delayResetPending = false;
    reverbResetPending = false;
}

void Effects::setParameter (int index, float value) noexcept
{
    using namespace ParameterIndex;

    switch (index)
    {
        case DelayState:
            delayOn = std::lround (value) != 0;
            // Switching back on does not cancel a pending reset; only the next render call of that
            // effect clears it.
            delayResetPending = delayResetPending || ! delayOn;
            break;

        case ReverbState:
            reverbOn = std::lround (value) != 0;
            reverbResetPending = reverbResetPending || ! reverbOn;
            break;

        case DelayPingPong: delay.setPingPong (value != 0.0f); break;
        case DelaySyncMode: delay.setSync (value != 0.0f); break;
        case DelaySyncTime: delay.setSyncTime (value); break;
        default: break;
    }
}

void Effects::renderDelay (float* samples, int n, int channel, ParameterBufferList& parameters) noexcept
{
    using namespace ParameterIndex;

    // A reset pending from switching off runs even when the delay is already on again.
    if (delayResetPending)
    {
        delay.reset();
        delayResetPending = false;
    }

    // Only the first maxBlockSize samples are processed; any beyond them pass unchanged.
    n = std::min (n, maxBlockSize);
    const float* blocks[6];

    if (! delayOn || n <= 0
        || ! getBlocks (parameters, { DelayFeedback, DelayFreeTime, DelayLowPass, DelayHighPass, DelayStereo, DelayMix }, blocks))
        return;

    // The delay works on a copy, so samples still holds the dry signal for the mix.
    vec::copy (samples, delayInput, n);
    delay.render (delayInput, n, channel, { blocks[0], blocks[1], blocks[2], blocks[3], blocks[4] });
    delayMix.mix (samples, delayInput, samples, n, blocks[5]);
}

void Effects::renderReverb (float* left, float* right, int n, ParameterBufferList& parameters) noexcept
{
    using namespace ParameterIndex;

    // The shimmer's echoes are part of the reverb's memory: both restart from silence.
    if (reverbResetPending)
    {
        reverb.reset();
        shimmer.reset();
        reverbResetPending = false;
    }

    n = std::min (n, maxBlockSize);
    const float* blocks[11];

    if (! reverbOn || n <= 0
        || ! getBlocks (parameters, { ReverbPreDelay, ReverbLowCut, ReverbLength, ReverbColor, ReverbRoomSize, ReverbModulationRate,
                                      ReverbModulationAmount, ReverbShimmerPitch, ReverbShimmerDelayTime, ReverbShimmerAmount, ReverbMix },
                        blocks))
        return;

    const auto [preDelay, lowCutNotes, length, colour, roomSize, modulationRate, modulationAmount,
                shimmerPitch, shimmerTime, shimmerAmount, mix] = blocks;
    float* const io[stereo] = { left, right };

    for (int c = 0; c < stereo; ++c)
    {
        // Each channel's shimmer also works on a copy; the dry signal plus the shimmer, mixed by
        // "ReverbShimmerAmount", becomes that channel's reverb input.
        vec::copy (io[c], shimmerBuffers[c], n);
        shimmer.process (shimmerBuffers[c], n, c, { colour, shimmerTime, BlockParameter::block (shimmerPitch) });
        shimmerMix.mix (io[c], shimmerBuffers[c], reverbInputs[c], n, shimmerAmount);
    }

    // The low cut arrives in note numbers and is converted to Hz before the reverb reads it.
    noteToFrequency (lowCutNotes, lowCutFrequency, n);

    reverb.render (reverbInputs[0], reverbInputs[1], n,
                   { preDelay, lowCutFrequency, length, colour, roomSize, modulationRate, modulationAmount });

    // reverbInputs now hold the reverb's output, mixed here as the wet signal against the
    // unchanged dry in io.
    for (int c = 0; c < stereo; ++c)
        reverbMix.mix (io[c], reverbInputs[c], io[c], n, mix);
}
