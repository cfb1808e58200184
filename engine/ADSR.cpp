#include "engine/ADSR.h"

#include "core/Vector.h"

#include <algorithm>
#include <limits>

VornixDSP::ADSR::ADSR() = default;

void VornixDSP::ADSR::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    level = 0.0f;
}

void VornixDSP::ADSR::reset()
{
    level = 0.0f;
    state = release;
    previousGate = false;
}

// Rates are fractions of the full range per sample.
void VornixDSP::ADSR::fillRates (float* rates, const BlockParameter& time, bool useBlock, float constantTime, int n) const noexcept
{
    if (useBlock && time.hasBuffer)
    {
        vec::copy (time.buffer, rates, n);
        vec::clamp (rates, 0.01f, std::numeric_limits<float>::max(), n);
        vec::multiply (rates, (float) sampleRate, n);
        vec::divide (1000.0f, rates, rates, n);
    }
    else
    {
        const auto rate = constantTime == 0.0f ? 1.0 : 1000.0 / ((double) std::max (constantTime, 0.01f) * sampleRate);
        vec::fill (rates, (float) rate, n);
    }
}

void VornixDSP::ADSR::render (float* output, int n, const float* gate, const float* peak, const float* trigger,
                              const ADSRParameters& parameters) noexcept
{
    if (n <= 0)
        return;

    if (state == release || state == killFade)
        latchedAttackTime = parameters.attack.at (0);

    fillRates (attackRates, parameters.attack, attackFollowsBlock, latchedAttackTime, n);
    fillRates (decayRates, parameters.decay, true, parameters.decay.value, n);
    fillRates (releaseRates, parameters.release, true, parameters.release.value, n);

    // The state lives in locals for the loop: written through `output`, members would have to
    // be reloaded every sample.
    const float* sustain = parameters.sustain.buffer;
    const bool sustainIsBlock = parameters.sustain.hasBuffer;
    const float sustainValue = parameters.sustain.value;
    const float* attackRate = attackRates;
    const float* decayRate = decayRates;
    const float* releaseRate = releaseRates;
    int s = state;
    float x = level;
    bool wasOn = previousGate;
    float releaseFrom = releaseStartLevel;

    for (int i = 0; i < n; ++i)
    {
        float step = 0.0f;
        float upper = 1.0f;
        float lower = 0.0f;
        const float g = gate[i];
        const float p = peak[i];

        if (g == 0.0f && wasOn && s != killFade)
        {
            releaseFrom = x;
            s = release;
        }
        else if ((g == 1.0f && ! wasOn) || (trigger[i] != 0.0f && restartOnTrigger))
        {
            s = noFade ? attack : fadeThenAttack;
        }

        wasOn = g != 0.0f;

        if (s == attack)
        {
            if (x == p)
                s = decay;
            else if (p > x)
            {
                step = p * attackRate[i];
                upper = p;
            }
        }

        switch (s)
        {
            case decay:
            {
                const float target = (sustainIsBlock ? sustain[i] : sustainValue) * p;

                if (x != target)
                {
                    step = (target - x) * decayRate[i];

                    if (x > target)
                        lower = target;
                    else
                        upper = target;
                }
                break;
            }

            case release:
                if (x != 0.0f)
                    step = -(releaseFrom * releaseRate[i]);
                break;

            case fadeThenAttack:
                if (x == 0.0f)
                    s = attack;
                else
                    step = -(p / 128.0f);
                break;

            case killFade:
                step = -(p / 128.0f);
                break;

            default:
                break;
        }

        output[i] = x;

        // A held level (sustain, idle, or a decay that has come as close to its target as
        // float steps allow) skips the update, which keeps it off the sample-to-sample
        // dependency chain.
        const float moved = x + step;

        if (moved != x || x > upper || x < lower)
            x = std::max (std::min (moved, upper), lower);

        if (step < 0.0f && x < silenceLevel)
            x = 0.0f;
    }

    state = s;
    level = x;
    previousGate = wasOn;
    releaseStartLevel = releaseFrom;

    if (squareOutput)
        vec::square (output, output, n);
}
