#pragma once

#include "engine/Sampler.h"

// Blocks of per-sample values for the Granular mode.
struct GranularParameters
{
    const float* speed = nullptr;        // source speed ratio, -4..4
    const float* grainSize = nullptr;    // milliseconds, 4..2,000
    const float* turbulence = nullptr;   // 0..1, optional: random jumps of the grain starts
    const float* spread = nullptr;       // 0..1, optional: random grain levels
};

// The Granular mode: a source position moves through the sample at the speed ratio, with
// the loop rules of the wrapping read head, and two Hann-windowed grains per channel, half a
// grain apart, read from where it stood when each grain began, at the note's pitch.
// Grains run on their own clock; a note that restarts the source head restarts the clock
// and clears the grains at the note's sample.
class GranularSampler : public Sampler
{
public:
    static constexpr int grainsPerChannel = 2;
    static constexpr int maxDisplayChannels = 2;
    using GrainMarkerList = DisplayPointList<GrainMarker, (size_t) (grainsPerChannel * maxDisplayChannels)>;

    GranularSampler();

    void prepare (int channels, double rate) override;
    void reset() override;

    // Renders n samples of one channel into out (overwritten); gate, pitch and trigger as for
    // Sampler::render.
    void renderGrains (float* out, const float* gate, const float* pitch, const float* trigger, int n, int channel,
                       const GranularParameters& parameters) noexcept;

    // Every grain of every channel (grain by grain, channel by channel), position as a
    // fraction of the sample; empty for an empty sample. Call on the audio thread after
    // rendering; the voice publishes the copy.
    GrainMarkerList getGrains() const noexcept;

    // Grain reads wrap round the sample's end (else they stop at its last frame).
    bool wrapReads = true;

    // One sampler's grain clock and windows over a sub-block's channel 0, which others take
    // instead of working them out again where their clocks stand where it started and run at
    // the same grain sizes: the voices of a chord struck together run one clock. It points at
    // the sampler that ran it, so clear it before that sampler's windows change (each
    // sub-block, before channel 0).
    class SharedClock
    {
    public:
        void clear() noexcept { source = nullptr; }

    private:
        friend class GranularSampler;

        const GranularSampler* source = nullptr;
        const float* grainSize = nullptr;
        float startPhase = 0.0f, endPhase = 0.0f;
        int m = 0;
    };

    SharedClock* sharedClock = nullptr;

protected:
    enum class GrainOutput
    {
        add,                              // out += the grains
        overwrite,                        // out = the grains
        overwriteWithChannelZeroWindows   // the same, and the grain clock and windows are the last
                                          // call's (channel 0 of the same block, same sizes) when
                                          // the channel's clock stands where that call's started
    };

    // Renders the grains of one channel over m samples into out.
    void renderGrainBlock (float* out, const float* sourcePositions, const float* grainSize, const float* turbulence,
                           const float* spread, const float* ratios, int m, int channel,
                           GrainOutput output = GrainOutput::add) noexcept;

    WorkBuffer grainRatios;      // the note's speed ratios
    WorkBuffer sourcePositions;  // where each sample's new grains start

private:
    struct Grain
    {
        float previousWindowPhase = 0.0f;
        float start = 0.0f;           // source position in frames
        float offset = 0.0f;          // frames travelled since the start
        float alpha = 0.0f;
        float gain = 0.0f;
        float displayOffset = 0.0f;   // -1..1
    };

    void clearGrains (int channel) noexcept;
    bool takeSharedClock (float startPhase, const float* grainSize, int m) noexcept;
    void startGrain (Grain& grain, float source, const float* turbulence, const float* spread, int i, float length) noexcept;

    std::vector<Grain> grains;   // grain k of channel c at numChannels * k + c
    std::vector<float> phases;   // per channel: the grain clock, 0..1
    WorkBuffer clockPhases;
    WorkBuffer windowPhases[grainsPerChannel]; // each grain's window phase
    WorkBuffer windows[grainsPerChannel];      // each grain's Hann window
    float clockStartPhase = 0.0f, clockEndPhase = 0.0f;   // the last clock run's
    Grain clockStartGrains[grainsPerChannel];  // channel's grains when the last clock run began

    // The grain starts the last clock run found, in the order it looked for them.
    struct FoundStarts
    {
        static constexpr int capacity = 16;
        int at[capacity] {};
        int count = 0, replayed = 0;
        bool complete = true;
    };

    FoundStarts foundStarts[grainsPerChannel];
    WorkBuffer offsets[grainsPerChannel];      // each grain's offsets between grain starts
    WorkBuffer grainGains[grainsPerChannel];   // each grain's level times its window
    WorkBuffer reads[grainsPerChannel];        // each grain's read positions, then its samples
    WorkBuffer activity;         // 1 where the source head is active
    WorkBuffer noteStarts;       // 1 where a note restarts the source head
};
