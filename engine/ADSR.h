#pragma once

#include "core/ProcessBlock.h"

// Times in milliseconds, sustain as a fraction of the peak.
struct ADSRParameters
{
    BlockParameter attack;
    BlockParameter decay;
    BlockParameter sustain;
    BlockParameter release;
};

namespace VornixDSP
{
    class DecayBatch;

    // Envelope generator: a linear attack to the peak, an exponential decay to sustain x peak
    // (the decay time is its time constant) and a linear release that takes the release time
    // from wherever the level stood.
    class ADSR : public ProcessBlock
    {
    public:
        enum State
        {
            attack,
            decay,          // decay, then sustain
            release,        // release, then idle at 0
            fadeThenAttack, // a restart without the no-fade flag: down to 0 over 128 samples, then attack
            killFade        // down to 0 over 128 samples; stays until the next start (or note trigger)
        };

        ADSR();

        void prepare (int channels, double rate) override;
        void reset() override;

        // Writes n values. gate: 1 while a note is held, else 0. peak: the level the attack
        // rises to. trigger: not 0 at the sample where a new note starts. steadyNotes: the
        // caller knows that gate and peak hold their first values throughout and no trigger
        // comes, and only peak[0] need be written (parameters tell the same of their blocks
        // with BlockParameter::steady).
        //
        // With a batch, a steady block whose rest is a decay may leave that decay to the batch:
        // the output and the envelope's state are then complete only after batch->run().
        void render (float* output, int n, const float* gate, const float* peak, const float* trigger,
                     const ADSRParameters& parameters, bool steadyNotes = false, DecayBatch* batch = nullptr) noexcept;

        // A falling level below this is silence and snaps to exactly 0, so an envelope that
        // decays towards 0 ends (its owner waits for exactly 0) instead of creeping into
        // denormals.
        static constexpr float silenceLevel = 1.0e-6f;

        bool squareOutput = true;
        bool noFade = true;
        bool restartOnTrigger = false;
        bool attackFollowsBlock = false;
        int state = release;
        float latchedAttackTime = 0.0f;
        float level = 0.0f;
        bool previousGate = false;
        float releaseStartLevel = 1.0f;

    private:
        friend class DecayBatch;

        // The state machine's values while a block renders.
        struct Running
        {
            int state;
            float level;
            bool wasOn;
            float releaseFrom;
            bool noFade, restartOnTrigger;

            float step (float gate, float peak, bool triggered, float attackRate, float decayRate, float releaseRate,
                        float sustain) noexcept;
        };

        // A block with one gate, peak and setting throughout: the stages run by segments.
        // Returns n, or, when a decay may be left undone, where the decay that ends the block
        // starts (its target and rate in the last two arguments).
        int renderSteady (Running& running, float* output, int n, float gate, float peak, bool triggered,
                          float attackRate, float decayRate, float releaseRate, float sustain, bool mayLeaveDecay,
                          float& decayTarget, float& leftDecayRate) noexcept;

        // A render's arguments and where it stood, kept while its decay waits in a batch.
        struct Render
        {
            float* output;
            int n;
            const float* gate;
            const float* peak;
            const float* trigger;
            ADSRParameters parameters;
            bool steadyNotes;
            int startState;
            float startLevel;
        };

        // Takes the running state back and completes the block (the sustain check, squaring).
        void finishRender (const Render& render, const Running& running) noexcept;

        struct WaitingDecay
        {
            Render render;
            Running running;
            int from;
            float target, rate;
        };

        WaitingDecay waiting;

        // A decay towards target from the running level, for at most n samples; returns the
        // samples written, fewer where the level stops moving.
        int renderDecay (Running& running, float* output, int n, float target, float rate) noexcept;

        // A release by a constant step from the running level (0 < level <= 1), likewise.
        int renderRelease (Running& running, float* output, int n, float step) noexcept;

        // The attack from a level below the peak p, with the given step, as Running::step()
        // takes it: writes levels up to the sample that reaches the peak (or fewer, where the
        // block ends or more steps than estimated are needed) and returns their count; the
        // level reached is left in running.
        int renderAttack (Running& running, float* output, int n, float p, float step) noexcept;

        void fillRates (float* rates, const BlockParameter& time, bool useBlock, float constantTime, int n) const noexcept;

        // A block that would change nothing: sustaining at a level the last block already held,
        // with the same gate, peak, sustain and decay time and nothing restarting it, or silent
        // with the gate closed.
        bool holdsLevel (int n, const float* gate, const float* peak, const float* trigger,
                         const ADSRParameters& parameters, bool steadyNotes) const noexcept;

        // After a full render: whether it held its sustain level throughout on constant settings.
        void noteHeldSustain (const float* output, int n, const float* gate, const float* peak, const float* trigger,
                              const ADSRParameters& parameters, int startState, float startLevel, bool steadyNotes) noexcept;

        // The constant settings of the last block that held its sustain level.
        struct HeldSustain
        {
            bool valid = false;
            float level, gate, peak, sustain, decay;
        };

        HeldSustain heldSustain;

        WorkBuffer attackRates;
        WorkBuffer decayRates;
        WorkBuffer releaseRates;
    };

    // Decays that envelopes left undone (ADSR::render with a batch), run together. A decay is a
    // chain of steps, each waiting for the one before; run side by side, the decays of many
    // envelopes keep the processor busy where one alone would leave it waiting. The steps are
    // the same, so is the output.
    class DecayBatch
    {
    public:
        static constexpr int capacity = 64;

        bool hasRoom() const noexcept { return count < capacity; }

        // Runs every waiting decay and completes its envelope's block; the batch is then empty.
        void run() noexcept;

    private:
        friend class ADSR;

        ADSR* envelopes[capacity] {};
        int count = 0;
    };
}
