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

namespace
{
    bool isConstantAt (const float* values, int n, float value) noexcept
    {
        return vec::findMinimum (values, n) == value && vec::findMaximum (values, n) == value;
    }

    bool isConstantAt (const BlockParameter& parameter, int n, float value) noexcept
    {
        return parameter.hasBuffer ? isConstantAt (parameter.buffer, n, value) : parameter.value == value;
    }

    bool isConstant (const BlockParameter& parameter, int n) noexcept
    {
        return ! parameter.hasBuffer || isConstantAt (parameter.buffer, n, parameter.buffer[0]);
    }
}

bool VornixDSP::ADSR::holdsLevel (int n, const float* gate, const float* peak, const float* trigger,
                                  const ADSRParameters& parameters) const noexcept
{
    if (restartOnTrigger && vec::findMaximumAbsolute (trigger, n) != 0.0f)
        return false;

    if (level == 0.0f && ! previousGate && (state == release || state == killFade))
        return vec::findMaximumAbsolute (gate, n) == 0.0f;

    return heldSustain.valid && state == decay && level == heldSustain.level && previousGate
        && isConstantAt (gate, n, heldSustain.gate) && isConstantAt (peak, n, heldSustain.peak)
        && isConstantAt (parameters.sustain, n, heldSustain.sustain) && isConstantAt (parameters.decay, n, heldSustain.decay);
}

void VornixDSP::ADSR::noteHeldSustain (const float* output, int n, const float* gate, const float* peak, const float* trigger,
                                       const ADSRParameters& parameters, int startState, float startLevel) noexcept
{
    heldSustain.valid = startState == decay && state == decay && level == startLevel && gate[0] != 0.0f
                     && isConstantAt (output, n, startLevel) && isConstantAt (gate, n, gate[0]) && isConstantAt (peak, n, peak[0])
                     && isConstant (parameters.sustain, n) && isConstant (parameters.decay, n)
                     && ! (restartOnTrigger && vec::findMaximumAbsolute (trigger, n) != 0.0f);

    if (heldSustain.valid)
        heldSustain = { true, level, gate[0], peak[0], parameters.sustain.at (0), parameters.decay.at (0) };
}

void VornixDSP::ADSR::render (float* output, int n, const float* gate, const float* peak, const float* trigger,
                              const ADSRParameters& parameters) noexcept
{
    if (n <= 0)
        return;

    if (state == release || state == killFade)
        latchedAttackTime = parameters.attack.at (0);

    // Most of a note's time: nothing moves, and the loop below would only confirm it.
    if (holdsLevel (n, gate, peak, trigger, parameters))
    {
        vec::fill (output, squareOutput ? level * level : level, n);
        return;
    }

    const int startState = state;
    const float startLevel = level;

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
        // A killed voice may take its next note while the gate stays high (the voice that
        // gives way to a waiting key): that note's trigger is its start.
        else if ((g == 1.0f && ! wasOn) || (trigger[i] != 0.0f && (restartOnTrigger || s == killFade)))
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

    if (s == decay)
        noteHeldSustain (output, n, gate, peak, trigger, parameters, startState, startLevel);
    else
        heldSustain.valid = false;

    if (squareOutput)
        vec::square (output, output, n);
}
