#include "engine/CloudSampler.h"

#include <algorithm>

CloudSampler::CloudSampler()
{
    CloudSampler::prepare (numChannels, sampleRate);
}

void CloudSampler::prepare (int channels, double rate)
{
    GranularSampler::prepare (channels, rate);
    lfo.prepare (channels, rate);
    lfo.waveform = Lfo::sine;
    lfo.smoothing = false;
    lfo.squareDepth = false;
}

void CloudSampler::reset()
{
    GranularSampler::reset();
    lfo.reset();
}

void CloudSampler::renderCloud (float* out, const float* pitch, int n, int channel, const CloudParameters& parameters) noexcept
{
    if (n <= 0)
        return;

    vec::zero (out, n);
    pitchToSpeedRatio (pitch, grainRatios, n);

    LfoParameters sweep;
    sweep.rate = parameters.rate;
    lfo.render (lfoOutput, n, channel, sweep, nullptr);

    const auto length = view().length;
    displayLength = length;

    const auto startPosition = (float) framePosition (start);
    const float range = (float) framePosition (end) - startPosition;

    vec::multiply (parameters.position, range, sourcePositions, n);
    vec::add (sourcePositions, startPosition, n);
    vec::multiply (lfoOutput, parameters.window, n);
    vec::scaleAdd (lfoOutput, range, sourcePositions, sourcePositions, n);

    // Room for the block's first grain before the end; a sample shorter than a grain starts
    // every grain at its first frame.
    const auto lastStart = (float) length - parameters.grainSize[0] * 0.001f * (float) sampleRate;
    vec::clamp (sourcePositions, 0.0f, std::max (lastStart, 0.0f), n);

    auto& head = heads[(size_t) channel];
    head.position = sourcePositions[0];
    head.alpha = 1.0f;
    heads[(size_t) (numChannels + channel)].alpha = 0.0f;

    renderGrainBlock (out, sourcePositions, parameters.grainSize, parameters.turbulence, parameters.spread, grainRatios, n, channel);
}
