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
        // rises to. trigger: not 0 at the sample where a new note starts.
        void render (float* output, int n, const float* gate, const float* peak, const float* trigger,
                     const ADSRParameters& parameters) noexcept;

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
        void fillRates (float* rates, const BlockParameter& time, bool useBlock, float constantTime, int n) const noexcept;

        // A block that would change nothing: sustaining at a level the last block already held,
        // with the same gate, peak, sustain and decay time and nothing restarting it, or silent
        // with the gate closed.
        bool holdsLevel (int n, const float* gate, const float* peak, const float* trigger,
                         const ADSRParameters& parameters) const noexcept;

        // After a full render: whether it held its sustain level throughout on constant settings.
        void noteHeldSustain (const float* output, int n, const float* gate, const float* peak, const float* trigger,
                              const ADSRParameters& parameters, int startState, float startLevel) noexcept;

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
}
