#pragma once

#include "core/ProcessBlock.h"
#include "engine/BiquadFilter.h"

#include <array>
#include <cstdint>

// Blocks of per-sample values; any may be absent (null).
struct LfoParameters
{
    const float* rate = nullptr;         // Hz (the first value of the block is used)
    const float* syncOffset = nullptr;   // percent of a cycle
    const float* stereoOffset = nullptr; // fraction of a cycle, signed (the first value is used)
    const float* depth = nullptr;        // percent
};

// Low-frequency oscillator: free running, tempo-locked while the host plays, or free and
// restarted by a trigger signal. Channel 0 advances the oscillator; later channels of the same
// block read channel 0's phase, offset by the stereo offset, so render channel 0 first.
class Lfo : public ProcessBlock
{
public:
    enum Waveform
    {
        sine,
        triangle,
        rampUp,
        rampDown,
        square,
        sampleAndHold
    };

    enum SyncMode
    {
        freeRate,
        tempoSync,     // locked to the host's beats while it plays; free at the tempo's rate while stopped
        triggeredRate  // free rate, phase restarted wherever the trigger block is not 0
    };

    Lfo();

    void prepare (int channels, double rate) override;
    void reset() override;

    // Writes n values in -1..1, times the depth. trigger may be null.
    void render (float* output, int n, int channel, const LfoParameters& parameters, const float* trigger) noexcept;

    // One LFO's render that others may take instead of rendering: the voices of a chord struck
    // together run their LFOs from one state, so one render serves them all. It points at the
    // rendering LFO and its output, so clear it before either changes (each sub-block).
    class SharedRender
    {
    public:
        void clear() noexcept { source = nullptr; }

    private:
        friend class Lfo;

        // Everything a free or triggered render on channel 0 reads, the trigger as the
        // positions of its restarts.
        struct Start
        {
            static constexpr int maxRestarts = 8;

            float phase, rate, minimumRate;
            double sampleRate;
            int waveform, syncMode, n;
            bool smoothing;
            std::array<float, 4> smootherMemory;
            int restarts;
            std::array<int, maxRestarts> restartAt;

            bool operator== (const Start& other) const noexcept;
        };

        Start start {};
        const Lfo* source = nullptr;
        const float* output = nullptr;
    };

    // As render() on channel 0 with neither depth nor stereo offset, except that an LFO whose
    // state and inputs are those `shared` started from takes its values and end state instead;
    // otherwise its own render goes into `shared`. Sample-and-hold, which draws random values,
    // and a tempo-locked cycle, which reads the host, always render; so does every LFO when
    // `shared` is null.
    void render (float* output, int n, const LfoParameters& parameters, const float* trigger,
                 SharedRender* shared) noexcept;

    // Moves on by n samples as render() would on channel 0 with no trigger, for an owner that
    // does not listen: the phase lands where render() leaves it. An LFO whose state is more
    // than its phase (tempo-locked, smoothed, or with the sample-and-hold timer) renders into
    // `unheard` (n values) instead.
    void advance (int n, const LfoParameters& parameters, float* unheard) noexcept;

    float phase = 0.0f;
    float sampleAndHoldTimer = 99999.0f; // ms
    float heldA = 0.0f;
    float heldB = 0.0f;
    double beatPosition = 0.0;
    bool playing = false;
    float tempo = 120.0f;
    float beatsPerCycleUnit = 4.0f;
    float syncRate = 1.0f; // cycle length in units of four beats
    int waveform = sine;
    int syncMode = freeRate;
    bool smoothing = false;
    bool squareDepth = true;
    bool sampleAndHoldTimerOn = true;
    float minimumRate = 0.01f;

    static constexpr float maximumRate = 80.0f;

private:
    void renderTempoLocked (float* output, int n, int channel, const LfoParameters& parameters, float stereoOffset) noexcept;
    void renderFree (float* output, int n, int channel, const LfoParameters& parameters, const float* trigger,
                     float stereoOffset) noexcept;
    void runSampleAndHoldTimer (int n, float period, const LfoParameters& parameters, const float* trigger,
                                float stereoOffset) noexcept;

    static float randomValue() noexcept;

    // The value of a tempo-locked sample-and-hold cycle (by its index since the song's start)
    // that a pair of channels shares: drawn when first asked for.
    float valueOfCycle (int64_t cycle) noexcept;

    // The start of a free or triggered render on channel 0; false where one cannot be shared.
    bool startOf (int n, const LfoParameters& parameters, const float* trigger, SharedRender::Start& start) const noexcept;

    WorkBuffer phases; // channel 0's phase ramp, read by the other channels
    WorkBuffer depths;
    WorkBuffer work;
    float channelHeld[2] {};
    bool channelEdge[2] {};

    // The values of the latest cycles a pair of channels took, by cycle index modulo the size
    // (a power of two): the cycles of a block at the fastest sync rate up to about 700 BPM at
    // 48 kHz; past that a trailing channel may draw values of its own.
    struct DrawnCycle
    {
        int64_t cycle = 0;
        float value = 0.0f;
        bool drawn = false;
    };

    std::array<DrawnCycle, 16> drawnCycles {};
    BiquadFilter smoother { BiquadFilter::lowpass, 1 };
};
