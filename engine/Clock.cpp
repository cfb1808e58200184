#include "engine/Clock.h"

#include "core/Random.h"

#include <algorithm>
#include <cstdint>

namespace
{
    // Remainder in 0..m-1, also for negative a (positions before the song start).
    int64_t positiveModulo (int64_t a, int64_t m) noexcept
    {
        return ((a % m) + m) % m;
    }
}

bool passesProbability (double percent)
{
    return std::round (percent * 10.0) >= (double) (Random::next() % 1001);
}

//==============================================================================
void Clock::generateTicks (float* out, int numSamples, int startOffset)
{
    std::fill (out, out + numSamples, 0.0f);

    if (tempoSync)
        generateSynced (out, numSamples, startOffset);
    else
        generateFree (out, numSamples);
}

void Clock::generateFree (float* out, int numSamples)
{
    const auto stepSamples = (double) (rate / 1000.0f) * sampleRate;
    const auto longStep = (int) ((1.0 + swing) * stepSamples);
    const auto shortStepLength = (int) ((1.0 - swing) * stepSamples);

    // Step by step: a step fires (or not, by the probability) on its first sample, and the
    // counter wraps once it reaches the step's length (after one sample when it already has).
    for (int i = 0; i < numSamples;)
    {
        if (sampleCounter == 0)
            out[i] = passesProbability (probability) ? 1.0f : 0.0f;

        const int stepLength = shortStep ? shortStepLength : longStep;
        const int take = std::min (std::max (stepLength - sampleCounter, 1), numSamples - i);
        sampleCounter += take;
        i += take;

        if (sampleCounter >= stepLength)
        {
            sampleCounter = 0;
            shortStep = ! shortStep;
        }
    }
}

void Clock::generateSynced (float* out, int numSamples, int startOffset)
{
    const auto ticksPerStep = std::max (1, (int) std::round (ticksPerBeat / stepsPerBeat));
    const auto beatStep = tempo / 60.0 / sampleRate;
    const auto startPosition = position + startOffset * beatStep;
    const auto onStep = positiveModulo (stepTickOffset, ticksPerStep);

    for (int i = 0; i < numSamples; ++i)
    {
        // The position where sample i begins: a grid line is reached on the first sample
        // that starts at or after it.
        const auto beats = startPosition + i * beatStep;
        const auto tick = gridIndex (beats, ticksPerBeat);

        if (tick != lastTick)
        {
            if (positiveModulo (tick, ticksPerStep) == onStep)
                armed = true;

            lastTick = tick;
        }

        bool fire = false;

        if (armed)
        {
            // With swing, odd steps wait until the swing fraction of their step; one that
            // has not fired by 95 percent of the step fires as the next step's trigger.
            const auto stepIndex = (int64_t) std::floor ((double) tick / ticksPerStep);
            const auto phase = ((beats + gridTolerance) * ticksPerBeat - (double) (stepIndex * ticksPerStep)) / ticksPerStep;

            if (positiveModulo (stepIndex, 2) != 1 || swing <= 0.0 || (phase >= swing && phase < 0.95))
            {
                armed = false;
                fire = true;
            }
        }

        if (playing && fire && passesProbability (probability))
            out[i] = 1.0f;
    }
}

//==============================================================================
void SyncStage::prepare (double sampleRate)
{
    clock.prepare (1, sampleRate);
}

void SyncStage::setTransport (const TransportState& transport, bool isPlaying)
{
    if (transport.bpm > 0.0 && std::isfinite (transport.bpm))
        tempo = transport.bpm;

    if (! clock.playing && isPlaying)
        clock.lastTick = -1;

    playing = isPlaying;
    clock.tempo = tempo;
    clock.position = transport.ppqPosition;
    clock.playing = isPlaying;

    if (! isPlaying)
        clock.armed = false;
}

int SyncStage::kindOf (int parameterIndex) const
{
    const auto it = parameterMap.find (parameterIndex);
    return it != parameterMap.end() ? it->second : -1;
}
