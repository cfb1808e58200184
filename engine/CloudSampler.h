#pragma once

#include "engine/GranularSampler.h"
#include "engine/Lfo.h"

// Blocks of per-sample values for the Cloud mode.
struct CloudParameters
{
    const float* grainSize = nullptr;    // milliseconds, 4..2,000
    const float* window = nullptr;       // depth of the position sweep, 0..0.5 of the start..end range
    const float* turbulence = nullptr;   // 0..1, optional
    const float* position = nullptr;     // 0..1 of the start..end range
    const float* rate = nullptr;         // Hz of the position sweep
    const float* spread = nullptr;       // 0..1, optional
};

// The Cloud mode: grains as in the Granular mode, started from a position within the
// start..end range that a sine LFO sweeps. Notes, loops and the source speed play no part;
// only a reset restarts the grains.
class CloudSampler : public GranularSampler
{
public:
    CloudSampler();

    void prepare (int channels, double rate) override;

    // Also restarts the position sweep, so every note after a reset sweeps the same way. Left
    // running, the sweep would take up wherever the voice stopped rendering: the end of the
    // sub-block in which it fell silent, so the sound would change with the host's block size.
    void reset() override;

    // Renders n samples of one channel into out (overwritten); pitch as for Sampler::render.
    // Render channel 0 first in each block: later channels follow its LFO.
    void renderCloud (float* out, const float* pitch, int n, int channel, const CloudParameters& parameters) noexcept;

    // Where set, voices whose sweeps run from one state share one render of it (Lfo::render);
    // the owner clears it before each sub-block's channel 0.
    Lfo::SharedRender* sweepShared = nullptr;

private:
    struct Inputs
    {
        const float* pitch;
        int n;
        CloudParameters parameters;

        bool operator== (const Inputs& other) const noexcept;
    };

    Lfo lfo;
    WorkBuffer lfoOutput;
    WorkBuffer sweep;
    Inputs channelZeroInputs {};
    bool channelZeroRendered = false;
};
