#include "engine/Sequencer.h"

#include "core/Random.h"

void Sequencer::process (const float* triggers, float* out, int numSamples, int startOffset)
{
    const auto beatStep = tempo / 60.0 / sampleRate;

    for (int i = 0; i < numSamples; ++i)
    {
        if (triggers[i] > 0.0f)
        {
            randomOffset = (Random::nextUnit() - 0.5f) * 2.0f * (randomness / 100.0f);

            if (positionMode)
            {
                // The step under the sample, read the way the clock finds the grid, so a
                // trigger on a step's first sample reads that step. Before the song start
                // the step is negative and the output 0.
                currentStep = gridIndex (position + (startOffset + i) * beatStep, stepsPerBeat) % length;
            }
            else if (++triggerCounter >= triggersPerStep)
            {
                triggerCounter = 0;
                currentStep = (currentStep + 1) % length;
            }

            outputValue = currentStep >= 0 ? stepValues[(size_t) currentStep] + randomOffset : 0.0f;
        }

        out[i] = outputValue;
    }
}

void Sequencer::restart()
{
    currentStep = restartStep;
    outputValue = 0.0f;
    randomOffset = 0.0f;
    triggerCounter = 0;
}

void Sequencer::setStepValue (int index, float value)
{
    if (index >= 0 && index < numSteps)
        stepValues[(size_t) index] = value;
}
