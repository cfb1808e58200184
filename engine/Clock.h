#pragma once

#include "core/ProcessBlock.h"
#include "core/TransportState.h"

#include <cmath>
#include <map>

// Host positions carry rounding; a grid line this close above a sample's position counts
// as reached on that sample, so a line that falls exactly on a sample is found there
// whatever block size the host uses.
constexpr double gridTolerance = 1.0e-9;

// The grid division (of divisionsPerBeat per beat) that a beat position lies in.
inline int gridIndex (double beats, double divisionsPerBeat) noexcept
{
    return (int) std::floor ((beats + gridTolerance) * divisionsPerBeat);
}

// The trigger probability test for a percentage: draws a random number even at 100 percent.
bool passesProbability (double percent);

// Writes one trigger value per sample (1 or 0), either free-running at a rate in
// milliseconds or on the host's beat grid. Audio thread only.
class Clock : public ProcessBlock
{
public:
    // n trigger values into out. startOffset is where this call begins within the host
    // block whose start `position` describes; only the beat-locked mode uses it.
    void generateTicks (float* out, int numSamples, int startOffset);

    // Settings; the stage owners write tempoSync, stepsPerBeat and rate every block.
    bool tempoSync = true;
    double swing = 0.0;          // fraction of a step
    double probability = 100.0;  // percent
    double stepsPerBeat = 4.0;
    int ticksPerBeat = 96;
    float rate = 250.0f;         // milliseconds per step when free-running
    int stepTickOffset = 0;

    // Host transport, from SyncStage::setTransport.
    double tempo = 120.0;        // beats per minute
    double position = 0.0;       // quarter notes at the start of the host block
    bool playing = false;

    // Running state.
    int lastTick = -1;
    int sampleCounter = 0;       // free mode; 0 makes the next sample trigger
    bool armed = false;          // beat-locked: a step start reached but not yet fired
    bool shortStep = false;      // free mode: the current step is the short one of a swung pair

private:
    void generateFree (float* out, int numSamples);
    void generateSynced (float* out, int numSamples, int startOffset);
};

// Base of the note generators: owns a clock and its trigger buffer, keeps the host
// tempo and play state, and maps product parameter indices to the stage's own kinds.
class SyncStage
{
public:
    virtual ~SyncStage() = default;

    virtual void prepare (double sampleRate);

    // Every render, before the stage renders. A tempo that is not a positive number keeps
    // the previous one, so nothing downstream divides by zero.
    virtual void setTransport (const TransportState& transport, bool isPlaying);

    // The stage's kind for a parameter index, or -1 when the stage doesn't handle it.
    int kindOf (int parameterIndex) const;

    std::map<int, int> parameterMap;
    Clock clock;
    WorkBuffer ticks;
    bool playing = false;
    double tempo = 120.0;
};
