#include "engine/ADSR.h"

#include "core/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
                                  const ADSRParameters& parameters, bool steadyNotes) const noexcept
{
    // Steady notes: the gate and peak hold their first values, and no trigger comes.
    if (! steadyNotes && restartOnTrigger && vec::findMaximumAbsolute (trigger, n) != 0.0f)
        return false;

    if (level == 0.0f && ! previousGate && (state == release || state == killFade))
        return steadyNotes ? gate[0] == 0.0f : vec::findMaximumAbsolute (gate, n) == 0.0f;

    const auto signalAt = [n, steadyNotes] (const float* values, float value)
    {
        return steadyNotes ? values[0] == value : isConstantAt (values, n, value);
    };

    const auto settingAt = [n] (const BlockParameter& parameter, float value)
    {
        return parameter.isSteady() ? parameter.at (0) == value : isConstantAt (parameter, n, value);
    };

    return heldSustain.valid && state == decay && level == heldSustain.level && previousGate
        && signalAt (gate, heldSustain.gate) && signalAt (peak, heldSustain.peak)
        && settingAt (parameters.sustain, heldSustain.sustain) && settingAt (parameters.decay, heldSustain.decay);
}

void VornixDSP::ADSR::noteHeldSustain (const float* output, int n, const float* gate, const float* peak, const float* trigger,
                                       const ADSRParameters& parameters, int startState, float startLevel, bool steadyNotes) noexcept
{
    const auto constantSignal = [n, steadyNotes] (const float* values) { return steadyNotes || isConstantAt (values, n, values[0]); };
    const auto constantSetting = [n] (const BlockParameter& parameter) { return parameter.isSteady() || isConstant (parameter, n); };

    heldSustain.valid = startState == decay && state == decay && level == startLevel && gate[0] != 0.0f
                     && isConstantAt (output, n, startLevel) && constantSignal (gate) && constantSignal (peak)
                     && constantSetting (parameters.sustain) && constantSetting (parameters.decay)
                     && (steadyNotes || ! (restartOnTrigger && vec::findMaximumAbsolute (trigger, n) != 0.0f));

    if (heldSustain.valid)
        heldSustain = { true, level, gate[0], peak[0], parameters.sustain.at (0), parameters.decay.at (0) };
}

namespace
{
    // The rate of a time in milliseconds, as fillRates() computes it element by element.
    float rateFromBlockValue (float time, double sampleRate) noexcept
    {
        return 1000.0f / (std::clamp (time, 0.01f, std::numeric_limits<float>::max()) * (float) sampleRate);
    }

    // Where a sample's step leaves the level: clamped to the bounds, and a falling level
    // below silence snaps to 0. A step that does not move the level leaves it, which keeps it
    // off the sample-to-sample dependency chain.
    inline float stepLevel (float x, float step, float upper, float lower) noexcept
    {
        const float moved = x + step;

        if (moved != x || x > upper || x < lower)
            x = std::max (std::min (moved, upper), lower);

        if (step < 0.0f && x < VornixDSP::ADSR::silenceLevel)
            x = 0.0f;

        return x;
    }
}

// One sample of the state machine: takes the gate, trigger and settings of the sample,
// returns the output (the level before the step) and moves the level.
float VornixDSP::ADSR::Running::step (float g, float p, bool triggered, float attackRate, float decayRate,
                                      float releaseRate, float sustain) noexcept
{
    float step = 0.0f;
    float upper = 1.0f;
    float lower = 0.0f;

    if (g == 0.0f && wasOn && state != killFade)
    {
        releaseFrom = level;
        state = release;
    }
    // A killed voice may take its next note while the gate stays high (the voice that gives
    // way to a waiting key): that note's trigger is its start.
    else if ((g == 1.0f && ! wasOn) || (triggered && (restartOnTrigger || state == killFade)))
    {
        state = noFade ? attack : fadeThenAttack;
    }

    wasOn = g != 0.0f;

    if (state == attack)
    {
        if (level == p)
            state = decay;
        else if (p > level)
        {
            step = p * attackRate;
            upper = p;
        }
    }

    switch (state)
    {
        case decay:
        {
            const float target = sustain * p;

            if (level != target)
            {
                step = (target - level) * decayRate;

                if (level > target)
                    lower = target;
                else
                    upper = target;
            }
            break;
        }

        case release:
            if (level != 0.0f)
                step = -(releaseFrom * releaseRate);
            break;

        case fadeThenAttack:
            if (level == 0.0f)
                state = attack;
            else
                step = -(p / 128.0f);
            break;

        case killFade:
            step = -(p / 128.0f);
            break;

        default:
            break;
    }

    const float out = level;
    level = stepLevel (level, step, upper, lower);
    return out;
}

void VornixDSP::ADSR::render (float* output, int n, const float* gate, const float* peak, const float* trigger,
                              const ADSRParameters& parameters, bool steadyNotes, DecayBatch* batch) noexcept
{
    if (n <= 0)
        return;

    if (state == release || state == killFade)
        latchedAttackTime = parameters.attack.at (0);

    // Most of a note's time: nothing moves, and the loop below would only confirm it.
    if (holdsLevel (n, gate, peak, trigger, parameters, steadyNotes))
    {
        vec::fill (output, squareOutput ? level * level : level, n);
        return;
    }

    const Render block { output, n, gate, peak, trigger, parameters, steadyNotes, state, level };

    // The state lives in locals for the loop: written through `output`, members would have to
    // be reloaded every sample.
    Running running { state, level, previousGate, releaseStartLevel, noFade, restartOnTrigger };

    const bool attackFromBlock = attackFollowsBlock && parameters.attack.hasBuffer;
    const bool steadySettings = (! attackFromBlock || parameters.attack.steady) && parameters.decay.isSteady()
                             && parameters.release.isSteady() && parameters.sustain.isSteady();

    if (steadySettings)
    {
        // One setting for the whole block, and one gate and peak between the samples where
        // the notes change (all of the block with steady notes): after each stretch's first
        // sample only the stages themselves move the state.
        const auto rate = [this] (const BlockParameter& time, bool useBlock, float constantTime)
        {
            if (useBlock && time.hasBuffer)
                return rateFromBlockValue (time.buffer[0], sampleRate);

            return constantTime == 0.0f ? 1.0f : (float) (1000.0 / ((double) std::max (constantTime, 0.01f) * sampleRate));
        };

        const float attackRate = rate (parameters.attack, attackFollowsBlock, latchedAttackTime);
        const float decayRate = rate (parameters.decay, true, parameters.decay.value);
        const float releaseRate = rate (parameters.release, true, parameters.release.value);
        const float sustain = parameters.sustain.at (0);

        for (int from = 0; from < n;)
        {
            const float p = peak[steadyNotes ? 0 : from];
            int to = n;

            if (! steadyNotes)
            {
                const int rest = n - from - 1;
                to = from + 1 + std::min ({ vec::findFirstNotEqual (gate + from + 1, gate[from], rest),
                                            vec::findFirstNotEqual (peak + from + 1, p, rest),
                                            vec::findFirstNotEqual (trigger + from + 1, 0.0f, rest) });
            }

            // The stretch that ends the block may leave its decay to the batch.
            float decayTarget = 0.0f, leftDecayRate = 0.0f;
            const int decayFrom = renderSteady (running, output + from, to - from, gate[from], p, trigger[from] != 0.0f,
                                                attackRate, decayRate, releaseRate, sustain,
                                                to == n && batch != nullptr && batch->hasRoom(), decayTarget, leftDecayRate);

            if (decayFrom < to - from)
            {
                waiting = { block, running, from + decayFrom, decayTarget, leftDecayRate };
                batch->envelopes[batch->count++] = this;
                return;
            }

            from = to;
        }
    }
    else
    {
        fillRates (attackRates, parameters.attack, attackFollowsBlock, latchedAttackTime, n);
        fillRates (decayRates, parameters.decay, true, parameters.decay.value, n);
        fillRates (releaseRates, parameters.release, true, parameters.release.value, n);

        const float* sustain = parameters.sustain.buffer;
        const bool sustainIsBlock = parameters.sustain.hasBuffer;
        const float sustainValue = parameters.sustain.value;
        const float* attackRate = attackRates;
        const float* decayRate = decayRates;
        const float* releaseRate = releaseRates;

        // With steady notes only the first peak value need be written.
        const float* peaks = peak;
        const int peakStride = steadyNotes ? 0 : 1;

        for (int i = 0; i < n; ++i)
            output[i] = running.step (gate[i], peaks[i * peakStride], trigger[i] != 0.0f, attackRate[i], decayRate[i],
                                      releaseRate[i], sustainIsBlock ? sustain[i] : sustainValue);
    }

    finishRender (block, running);
}

void VornixDSP::ADSR::finishRender (const Render& block, const Running& running) noexcept
{
    state = running.state;
    level = running.level;
    previousGate = running.wasOn;
    releaseStartLevel = running.releaseFrom;

    if (state == decay)
        noteHeldSustain (block.output, block.n, block.gate, block.peak, block.trigger, block.parameters, block.startState,
                         block.startLevel, block.steadyNotes);
    else
        heldSustain.valid = false;

    if (squareOutput)
        vec::square (block.output, block.output, block.n);
}

namespace
{
    // Four decays side by side (GCC vectors of one SSE register: the same IEEE operations on
    // every lane).
    typedef float Lanes __attribute__ ((vector_size (16)));
    typedef int LaneMask __attribute__ ((vector_size (16)));
    constexpr int laneCount = 4;

    // One step of each lane's decay, as ADSR::renderDecay takes it: the level moves by
    // (target - level) x rate, clamped to the bounds, and a falling level below silence snaps
    // to 0. A step that moves the level no more leaves it where it is.
    inline void decayStep (Lanes& x, const Lanes& target, const Lanes& rate, const Lanes& upper, const Lanes& lower,
                           LaneMask& moving) noexcept
    {
        const Lanes step = (target - x) * rate;
        const Lanes moved = x + step;
        Lanes y = upper < moved ? upper : moved;
        y = y < lower ? lower : y;
        const Lanes zero {};
        const Lanes silence = zero + VornixDSP::ADSR::silenceLevel;
        y = ((step < zero) & (y < silence)) != 0 ? zero : y;
        moving |= y != x;
        x = y;
    }

    // The steps from k while every lane is heard, up to shortest: they store without looking at
    // the lanes' lengths, and the stop is looked for once per chunk: a step that moves no lane
    // leaves every later step still, so the steps run past the stop only write the levels
    // already held. Returns the step reached; stopped tells whether every level holds.
    // With at most maxGroups groups, which the caller picks so that one group (one voice's
    // envelopes) keeps its levels in a register instead of memory, off the chain of steps.
    template <int maxGroups>
    int runHeardSteps (Lanes* levels, const Lanes* target, const Lanes* rate, const Lanes* upper, const Lanes* lower,
                       float* const* out, int count, int groups, int k, int shortest, bool& stopped) noexcept
    {
        constexpr int stopCheckInterval = 16;
        Lanes x[maxGroups];
        std::copy (levels, levels + groups, x);

        while (k < shortest && ! stopped)
        {
            const int end = std::min (shortest, k + stopCheckInterval);
            LaneMask moving {};

            for (; k < end; ++k)
            {
                moving = LaneMask {};

                for (int g = 0; g < groups; ++g)
                {
                    for (int l = 0, j = g * laneCount; l < laneCount && j < count; ++l, ++j)
                        out[j][k] = x[g][l];

                    decayStep (x[g], target[g], rate[g], upper[g], lower[g], moving);
                }
            }

            int flags[laneCount];
            std::memcpy (flags, &moving, sizeof (flags));
            stopped = (flags[0] | flags[1] | flags[2] | flags[3]) == 0;
        }

        std::copy (x, x + groups, levels);
        return k;
    }
}

void VornixDSP::DecayBatch::run() noexcept
{
    if (count == 0)
        return;

    // Every decay as ADSR::renderDecay steps it. A decay that has stopped may run on: its
    // output is the level it holds.
    constexpr int groupCount = capacity / laneCount;
    Lanes x[groupCount] {}, target[groupCount] {}, rate[groupCount] {}, upper[groupCount] {}, lower[groupCount] {};
    float* out[capacity];
    float last[capacity];   // a lane's level when it reached its length
    int length[capacity];
    int longest = 0;

    for (int j = 0; j < count; ++j)
    {
        const auto& w = envelopes[j]->waiting;
        const bool rising = w.running.level < w.target;
        const int g = j / laneCount, l = j % laneCount;
        x[g][l] = w.running.level;
        target[g][l] = w.target;
        rate[g][l] = w.rate;
        upper[g][l] = rising ? w.target : 1.0f;
        lower[g][l] = rising ? 0.0f : w.target;
        out[j] = w.render.output + w.from;
        length[j] = w.render.n - w.from;
        longest = std::max (longest, length[j]);
    }

    const int groups = (count + laneCount - 1) / laneCount;
    const int shortest = *std::min_element (length, length + count);
    bool stopped = false;
    int k = groups == 1 ? runHeardSteps<1> (x, target, rate, upper, lower, out, count, groups, 0, shortest, stopped)
                        : runHeardSteps<groupCount> (x, target, rate, upper, lower, out, count, groups, 0, shortest, stopped);

    while (k < longest && ! stopped)
    {
        LaneMask moving {};

        for (int g = 0; g < groups; ++g)
        {
            float levels[laneCount];
            std::memcpy (levels, &x[g], sizeof (levels));

            for (int l = 0, j = g * laneCount; l < laneCount && j < count; ++l, ++j)
            {
                if (k < length[j])
                    out[j][k] = levels[l];
                else if (k == length[j])
                    last[j] = levels[l];
            }

            // Lanes past their length run on unheard.
            decayStep (x[g], target[g], rate[g], upper[g], lower[g], moving);
        }

        ++k;

        // Every level holds from here on.
        int flags[laneCount];
        std::memcpy (flags, &moving, sizeof (flags));
        stopped = (flags[0] | flags[1] | flags[2] | flags[3]) == 0;
    }

    for (int j = 0; j < count; ++j)
    {
        const float level = length[j] < k ? last[j] : x[j / laneCount][j % laneCount];

        if (k < length[j])
            vec::fill (out[j] + k, level, length[j] - k);

        auto& w = envelopes[j]->waiting;
        w.running.level = level;
        envelopes[j]->finishRender (w.render, w.running);
    }

    count = 0;
}

int VornixDSP::ADSR::renderDecay (Running& running, float* output, int n, float target, float rate) noexcept
{
    // The decay's steps, as Running::step() takes them in the decay state with nothing else
    // happening, in a loop that carries only the level from sample to sample. Below silence
    // a falling level would snap to 0: such targets take the full step.
    const bool rising = running.level < target;
    const float upper = rising ? target : 1.0f;
    const float lower = rising ? 0.0f : target;
    const bool maySnap = ! rising && target < 2.0f * silenceLevel;
    float x = running.level;

    for (int k = 0; k < n; ++k)
    {
        output[k] = x;
        const float step = (target - x) * rate;

        if (maySnap)
        {
            x = stepLevel (x, step, upper, lower);
        }
        else
        {
            const float moved = x + step;

            // A step too small to move the level: it holds from here on.
            if (moved == x && x <= upper && x >= lower)
            {
                running.level = x;
                return k + 1;
            }

            x = std::max (std::min (moved, upper), lower);
        }
    }

    running.level = x;
    return n;
}

int VornixDSP::ADSR::renderRelease (Running& running, float* output, int n, float step) noexcept
{
    // The release's steps, as Running::step() takes them with the gate closed: a fall by a
    // constant step, snapping to 0 below silence. The level stays within 0..1, so of the
    // clamps only the one at 0 can act.
    float x = running.level;

    for (int k = 0; k < n; ++k)
    {
        output[k] = x;
        const float moved = x + step;

        if (moved == x)
        {
            running.level = x;
            return k + 1;
        }

        x = std::max (moved, 0.0f);

        if (step < 0.0f && x < silenceLevel)
        {
            running.level = 0.0f;
            return k + 1;
        }
    }

    running.level = x;
    return n;
}

int VornixDSP::ADSR::renderAttack (Running& running, float* output, int n, float p, float step) noexcept
{
    // The attack's steps below the peak are a running sum (Running::step adds the step and
    // clamps to the peak, which such steps never reach): a vector of them, up to the first
    // sum at or past the peak, where the level is clamped and the samples go on one by one.
    if (! (step > 0.0f))
        return 0;

    // About as many steps as reach the peak; should rounding need more, they go one by one.
    const float steps = (p - running.level) / step;
    const int m = steps < (float) (n - 2) ? (int) steps + 2 : n;

    const float last = vec::accumulate (output, running.level, step, m);
    const int below = vec::findFirstNotBelow (output, p, m);

    running.level = below < m ? p : std::min (last, p);
    return below;
}

int VornixDSP::ADSR::renderSteady (Running& running, float* output, int n, float g, float p, bool triggered,
                                   float attackRate, float decayRate, float releaseRate, float sustain, bool mayLeaveDecay,
                                   float& decayTarget, float& leftDecayRate) noexcept
{
    output[0] = running.step (g, p, triggered, attackRate, decayRate, releaseRate, sustain);
    int i = 1;

    // A level that no step moves any more holds for the rest of the block.
    const auto hold = [&] { vec::fill (output + i, running.level, n - i); i = n; };

    while (i < n)
    {
        const int stageState = running.state;
        const float target = sustain * p;
        const bool decayInRange = stageState == decay && target >= 0.0f && target <= 1.0f;

        if (decayInRange && running.level != target)
        {
            // The decay runs to the block's end (or holds where it stops): it may be left for
            // a batch.
            if (mayLeaveDecay)
            {
                decayTarget = target;
                leftDecayRate = decayRate;
                return i;
            }

            i += renderDecay (running, output + i, n - i, target, decayRate);

            if (i < n)
                hold();
        }
        else if ((decayInRange && running.level == target) || (stageState == release && running.level == 0.0f))
        {
            hold();
        }
        else if (stageState == release && running.level > 0.0f && running.level <= 1.0f)
        {
            i += renderRelease (running, output + i, n - i, -(running.releaseFrom * releaseRate));

            if (i < n)
                hold();
        }
        else
        {
            if (stageState == attack && running.level < p)
                i += renderAttack (running, output + i, n - i, p, p * attackRate);

            // Attack, release and the fades move linearly, sample by sample, until the stage
            // changes or the level stops.
            while (i < n && running.state == stageState)
            {
                const float before = running.level;
                output[i++] = running.step (g, p, false, attackRate, decayRate, releaseRate, sustain);

                if (running.level == before && running.state == stageState)
                {
                    hold();
                    break;
                }
            }
        }
    }

    return n;
}
