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

bool CloudSampler::Inputs::operator== (const Inputs& other) const noexcept
{
    const auto& a = parameters;
    const auto& b = other.parameters;
    return pitch == other.pitch && n == other.n && a.grainSize == b.grainSize && a.window == b.window
        && a.turbulence == b.turbulence && a.position == b.position && a.rate == b.rate && a.spread == b.spread;
}

void CloudSampler::renderCloud (float* out, const float* pitch, int n, int channel, const CloudParameters& parameters) noexcept
{
    if (n <= 0)
        return;

    const Inputs inputs { pitch, n, parameters };
    const bool shared = channelsShareInputs && channel > 0 && channelZeroRendered && inputs == channelZeroInputs;
    channelZeroRendered = channel == 0;
    channelZeroInputs = inputs;

    const auto length = view().length;
    displayLength = length;

    // Channel 0's speeds and source positions hold for the later channels of the block (the
    // sweep has no stereo offset, so every channel follows channel 0's LFO).
    if (! shared)
    {
        pitchToSpeedRatio (pitch, grainRatios, n);

        LfoParameters sweepParameters;
        sweepParameters.rate = parameters.rate;

        // The sweep's values stay as rendered while another voice may take them.
        if (channel == 0)
            lfo.render (lfoOutput, n, sweepParameters, nullptr, sweepShared);
        else
            lfo.render (lfoOutput, n, channel, sweepParameters, nullptr);

        const auto startPosition = (float) framePosition (start);
        const float range = (float) framePosition (end) - startPosition;

        vec::multiply (parameters.position, range, sourcePositions, n);
        vec::add (sourcePositions, startPosition, n);
        vec::multiply (lfoOutput, parameters.window, sweep, n);
        vec::scaleAdd (sweep, range, sourcePositions, sourcePositions, n);

        // Room for the block's first grain before the end; a sample shorter than a grain starts
        // every grain at its first frame.
        const auto lastStart = (float) length - parameters.grainSize[0] * 0.001f * (float) sampleRate;
        vec::clamp (sourcePositions, 0.0f, std::max (lastStart, 0.0f), n);
    }

    auto& head = heads[(size_t) channel];
    head.position = sourcePositions[0];
    head.alpha = 1.0f;
    heads[(size_t) (numChannels + channel)].alpha = 0.0f;

    renderGrainBlock (out, sourcePositions, parameters.grainSize, parameters.turbulence, parameters.spread, grainRatios, n,
                      channel, shared ? GrainOutput::overwriteWithChannelZeroWindows : GrainOutput::overwrite);
}
