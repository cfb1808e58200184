#pragma once

#include "core/ProcessBlock.h"
#include "engine/Clock.h"

#include <algorithm>
#include <array>
#include <cmath>

// A 16-step modulation source: outputs the value of its current step (plus a random
// offset drawn at each trigger), held until the next trigger. Audio thread only.
class Sequencer : public ProcessBlock
{
public:
    static constexpr int numSteps = 16;

    // n values into out. At each trigger the step either follows the host position (position
    // mode) or advances once every triggersPerStep triggers. startOffset is where this call
    // begins within the host block whose start `position` describes.
    virtual void process (const float* triggers, float* out, int numSamples, int startOffset);

    // Back to no step: the next advance selects step 0 and the output is 0 until then.
    virtual void restart();

    // Ignores indices outside the 16 steps.
    void setStepValue (int index, float value);

    int getCurrentStep() const noexcept { return currentStep; }

    int restartStep = -1;
    bool positionMode = true;
    float randomness = 0.0f;  // percent
    int triggersPerStep = 1;
    std::array<float, numSteps> stepValues {};  // bipolar, -1..1
    double stepsPerBeat = 4.0;
    int length = numSteps;    // 1..16
    double position = 0.0;    // quarter notes at the start of the host block
    double tempo = 120.0;

private:
    int currentStep = -1;
    int triggerCounter = 0;
    float outputValue = 0.0f;
    float randomOffset = 0.0f;
};

// A sequencer with its clock, driven by the kernel once per rendered piece.
template <typename SequencerType>
class SequencerStage : public SyncStage
{
public:
    void prepare (double sampleRate) override
    {
        SyncStage::prepare (sampleRate);
        sequencer.prepare (1, sampleRate);
    }

    void setTransport (const TransportState& transport, bool isPlaying) override
    {
        SyncStage::setTransport (transport, isPlaying);
        sequencer.tempo = tempo;
        sequencer.position = transport.ppqPosition;
    }

    virtual void setStepValue (int index, float value) = 0;

    // A change of a parameter in the stage's map (other indices are ignored). The map gives
    // each parameter its kind: 0 on, 1 mode, 2 triggers per step, 3 randomness, 4 length,
    // 5 arp reset.
    void setParameter (int index, float value)
    {
        const auto rounded = (int) std::round (value);

        switch (kindOf (index))
        {
            case 0: on = rounded != 0; break;
            case 1: mode = rounded; break;
            case 2: sequencer.triggersPerStep = rounded; break;
            case 3: sequencer.randomness = value; break;
            case 4: sequencer.length = std::clamp (rounded, 1, (int) SequencerType::numSteps); break;
            case 5: arpReset = rounded != 0; break;
            default: break;
        }
    }

    // Renders n values into out, starting at startOffset in the host block; 0 while the
    // stage is off. stepsPerBeat comes from "MotionSeqStepsPerBeat". In mode 0 noteTriggers
    // (1 where a note starts) advance the sequence; in mode 1 the clock does, on the host's
    // grid while it plays.
    void render (float* out, int numSamples, int startOffset, double stepsPerBeat, const float* noteTriggers)
    {
        std::fill (out, out + numSamples, 0.0f);

        if (! on)
            return;

        clock.stepsPerBeat = stepsPerBeat;
        sequencer.stepsPerBeat = stepsPerBeat;
        clock.generateTicks (ticks, numSamples, startOffset);
        sequencer.positionMode = mode == stepsPerBeatMode;
        sequencer.process (mode != trigForStepsMode ? ticks.data : noteTriggers, out, numSamples, startOffset);
    }

    static constexpr int trigForStepsMode = 0;
    static constexpr int stepsPerBeatMode = 1;

    int mode = trigForStepsMode;
    SequencerType sequencer;
    bool on = false;
    bool arpReset = false;  // restart the sequencer when the arpeggiator restarts
};

class MotionSequencerStage : public SequencerStage<Sequencer>
{
public:
    void setStepValue (int index, float value) override { sequencer.setStepValue (index, value); }
};
