/*
 * Wraps the shimmer reverb network as the master reverb. Each channel passes through the low cut,
 * loses any non-finite block and is pre-delayed. Four LFOs, a quarter cycle apart, then sway the
 * network's line lengths by room size before the network processes both channels. The wet result
 * is scaled by 0.7.
 */
#include "engine/SimpleReverb.h"

#include <algorithm>

SimpleReverb::SimpleReverb()
{
    reverb.earlyReflectionsOn = false;
    reverb.outputGain = 0.58f;
    // Damping is a constant 70 percent for every sample; the block is filled once here and never
    // changes.
    vec::fill (dampingAmount, 70.0f, maxBlockSize);

    // These give the four LFOs phase offsets of 0, 0.25, 0.5 and 0.75.
    for (int k = 0; k < 4; ++k)
        vec::fill (phaseOffsets[k], 0.25f * (float) k, maxBlockSize);
}

void SimpleReverb::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    reverb.prepare (channels, rate);
    preDelay.prepare (channels, rate);
    lowCut.prepare (channels, rate);
    lfo.prepare (4, rate);
    lfo.sampleAndHoldTimerOn = false;
}

void SimpleReverb::reset()
{
    lowCut.clearMemory();
    reverb.reset();
    preDelay.reset();
    lfo.reset();
}

void SimpleReverb::render (float* left, float* right, int n, const SimpleReverbParameters& parameters) noexcept
{
    // The work buffers hold maxBlockSize samples, so longer requests are cut to that length.
    n = std::min (n, maxBlockSize);

    if (n <= 0)
        return;

    const float* lfos[4];

    for (int k = 0; k < 4; ++k)
    {
        // Each LFO renders into its own output at the shared rate and amount, differing only in
        // phase.
        lfo.render (lfoOutputs[k], n, k, { parameters.modulationRate, nullptr, phaseOffsets[k], parameters.modulationAmount }, nullptr);
        lfos[k] = lfoOutputs[k];
    }

    float* const io[2] = { left, right };
    // With one channel prepared, right is never read or written.
    const int channels = std::min (numChannels, 2);

    for (int c = 0; c < channels; ++c)
    {
        float* x = io[c];
        lowCut.process (x, n, c, { BlockParameter::block (parameters.lowCut), BlockParameter::constant (-3.0f), {} });

        // A non-finite input would stay in the filter for ever: drop it here, before the
        // pre-delay and the network hold it.
        if (! vec::allFinite (x, n))
        {
            lowCut.clearMemory();
            vec::zero (x, n);
        }

        preDelay.process (x, n, c, { BlockParameter::block (parameters.preDelay), {}, true, false });
    }

    // The lines must be modulated before process reads them in the same sub-block.
    reverb.modulateLines (parameters.roomSize, lfos, n);
    reverb.process (left, right, n, parameters.length, parameters.colour, dampingAmount);

    for (int c = 0; c < channels; ++c)
        vec::multiply (io[c], 0.7f, n);
}
