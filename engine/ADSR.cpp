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

    for (int i = 0; i < n; ++i)
    {
        float step = 0.0f;
        float upper = 1.0f;
        float lower = 0.0f;
        const float g = gate[i];

        if (g == 0.0f && previousGate && state != killFade)
        {
            releaseStartLevel = level;
            state = release;
        }
        else if ((g == 1.0f && ! previousGate) || (trigger[i] != 0.0f && restartOnTrigger))
        {
            state = noFade ? attack : fadeThenAttack;
        }

        if (state == attack)
        {
            if (level == peak[i])
                state = decay;
            else if (peak[i] > level)
            {
                step = peak[i] * attackRates[i];
                upper = peak[i];
            }
        }

        switch (state)
        {
            case decay:
            {
                const float target = parameters.sustain.at (i) * peak[i];

                if (level != target)
                {
                    step = (target - level) * decayRates[i];

                    if (level > target)
                        lower = target;
                    else
                        upper = target;
                }
                break;
            }

            case release:
                if (level != 0.0f)
                    step = -(releaseStartLevel * releaseRates[i]);
                break;

            case fadeThenAttack:
                if (level == 0.0f)
                    state = attack;
                else
                    step = -(peak[i] / 128.0f);
                break;

            case killFade:
                step = -(peak[i] / 128.0f);
                break;

            default:
                break;
        }

        output[i] = level;
        level = std::max (std::min (level + step, upper), lower);

        if (step < 0.0f && level < silenceLevel)
            level = 0.0f;

        previousGate = g != 0.0f;
    }

    if (squareOutput)
        vec::square (output, output, n);
}
