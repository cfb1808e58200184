/*
 * Generates a low-frequency modulation signal per channel, in the waveforms from sine to
 * sample-and-hold, from a free-running phase at a rate in Hz or from the host's beat position when
 * tempo-synced and playing. Channel 0 computes the phase ramp and moves the stored phase, and
 * later channels read that ramp, moved by the stereo offset, so channel 0 must render first in
 * each block. Depth and optional smoothing are applied after the waveform. The sharing overload
 * lets LFOs whose start states compare equal copy one render's output and end state, and advance
 * moves the phase over samples nobody hears.
 */
#include "engine/Lfo.h"

#include "core/Random.h"
#include "core/Vector.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float twoPi = 6.2831855f;

    // A phase of 0..1 into a ramp from -direction to +direction.
    void rampFromPhase (float* phase, float direction, int n) noexcept
    {
        // Scales then offsets in place: with direction 1, phase 0.25 becomes 0.5 − 1 = −0.5; with
        // direction −1 the same phase becomes 0.5.
        vec::multiply (phase, 2.0f * direction, n);
        vec::add (phase, -direction, n);
    }
}

Lfo::Lfo() = default;

void Lfo::prepare (int channels, double rate)
{
    // reset clears only the phase, so the drawn cycle table is cleared separately below and no
    // sample-and-hold value from before preparing is reused.
    ProcessBlock::prepare (channels, rate);
    reset();
    drawnCycles = {};
    smoother.prepare (channels, rate);
    smoother.blockSize = maxBlockSize;
}

void Lfo::reset()
{
    phase = 0.0f;
}

float Lfo::randomValue() noexcept
{
    // Maps a unit draw u to 2u − 1: a draw of 0.75 gives 0.5.
    return Random::nextUnit() * 2.0f - 1.0f;
}

void Lfo::render (float* output, int n, int channel, const LfoParameters& parameters, const float* trigger) noexcept
{
    // An out-of-range waveform leaves output untouched rather than filling it.
    if (n <= 0 || waveform < sine || waveform > sampleAndHold)
        return;

    // Only the block's first stereo offset decides which channel is the trailing one and, in tempo
    // mode, how far it trails; renderFree still adds the per-sample offsets for the shift itself.
    const float stereoOffset = parameters.stereoOffset != nullptr ? parameters.stereoOffset[0] : 0.0f;

    // Tempo sync follows the beat position only while playing; stopped, renderFree runs it as a
    // free phase with the tempo's period.
    if (syncMode == tempoSync && playing)
        renderTempoLocked (output, n, channel, parameters, stereoOffset);
    else
        renderFree (output, n, channel, parameters, trigger, stereoOffset);

    if (parameters.depth != nullptr)
    {
        // Depth is in percent: 50 becomes 0.5, or 0.25 when squareDepth is set.
        vec::multiply (parameters.depth, 0.01f, depths, n);

        if (squareDepth)
            vec::square (depths, depths, n);

        vec::multiply (output, depths.data, n);
    }

    // Smoothing runs after depth, so it also smooths depth changes and square edges.
    if (smoothing)
        smoother.process (output, n, channel, { BlockParameter::constant (100.0f),
                                                BlockParameter::constant (-3.0f),
                                                BlockParameter::constant (0.0f) });
}

bool Lfo::SharedRender::Start::operator== (const Start& other) const noexcept
{
    // Smoother memory counts only when smoothing is on, and only the first `restarts` trigger
    // positions are compared, so stale entries past that count never block a match.
    return phase == other.phase && rate == other.rate && minimumRate == other.minimumRate
        && sampleRate == other.sampleRate && waveform == other.waveform && syncMode == other.syncMode && n == other.n
        && smoothing == other.smoothing && (! smoothing || smootherMemory == other.smootherMemory)
        && restarts == other.restarts && std::equal (restartAt.begin(), restartAt.begin() + restarts, other.restartAt.begin());
}

bool Lfo::startOf (int n, const LfoParameters& parameters, const float* trigger, SharedRender::Start& start) const noexcept
{
    // Sample-and-hold (its random draws), tempo sync, depth and stereo offset are all kept out of
    // sharing; for them the caller renders alone.
    if (n <= 0 || waveform < sine || waveform >= sampleAndHold || syncMode == tempoSync
        || parameters.depth != nullptr || parameters.stereoOffset != nullptr)
        return false;

    start.phase = phase;
    start.rate = parameters.rate != nullptr ? parameters.rate[0] : 0.0f;
    start.minimumRate = minimumRate;
    start.sampleRate = sampleRate;
    start.waveform = waveform;
    start.syncMode = syncMode;
    start.n = n;
    start.smoothing = smoothing;

    if (smoothing)
        std::copy (smoother.getMemory (0), smoother.getMemory (0) + start.smootherMemory.size(), start.smootherMemory.begin());

    start.restarts = 0;

    if (syncMode == triggeredRate && trigger != nullptr)
    {
        // Visits each nonzero trigger sample in turn, the earliest first, then each next one after
        // it; more than maxRestarts of them makes the start unsharable.
        for (int i = vec::findFirstNotEqual (trigger, 0.0f, n); i < n; i += 1 + vec::findFirstNotEqual (trigger + i + 1, 0.0f, n - i - 1))
        {
            if (start.restarts == SharedRender::Start::maxRestarts)
                return false;

            start.restartAt[(size_t) start.restarts++] = i;
        }
    }

    return true;
}

void Lfo::render (float* output, int n, const LfoParameters& parameters, const float* trigger, SharedRender* sharedRender) noexcept
{
    SharedRender::Start start;

    // Without a shared record, or with an unsharable state, this is a plain render of channel 0.
    if (sharedRender == nullptr || ! startOf (n, parameters, trigger, start))
    {
        render (output, n, 0, parameters, trigger);
        return;
    }

    auto& shared = *sharedRender;

    // A match needs another LFO to have published first; the published output is the buffer that
    // LFO rendered into, so it must still hold those values when this copy is made.
    if (shared.source != nullptr && shared.source != this && start == shared.start)
    {
        // The values, and the state the render leaves: the phase, channel 0's phase ramp
        // (which later channels read) and the smoother's memory.
        const auto& source = *shared.source;
        vec::copy (shared.output, output, n);
        vec::copy (source.phases, phases, n);
        phase = source.phase;

        if (smoothing)
            smoother.setMemory (0, source.smoother.getMemory (0));

        return;
    }

    render (output, n, 0, parameters, trigger);
    // Publishes this render so later LFOs with the same start can copy it; shared.output points at
    // the caller's buffer.
    shared.start = start;
    shared.source = this;
    shared.output = output;
}

void Lfo::advance (int n, const LfoParameters& parameters, float* unheard) noexcept
{
    // Only free or triggered rates without smoothing or the sample-and-hold timer leave no state
    // but the phase; anything else renders into unheard.
    const bool phaseOnly = (syncMode == freeRate || syncMode == triggeredRate) && ! smoothing
                        && ! (sampleAndHoldTimerOn && waveform == sampleAndHold);

    if (! phaseOnly || n <= 0 || waveform < sine || waveform > sampleAndHold)
    {
        render (unheard, n, 0, parameters, nullptr);
        return;
    }

    // renderFree's phase ramp, at its last sample only.
    const float rate = parameters.rate != nullptr ? parameters.rate[0] : 0.0f;
    // The same clamp and arithmetic as renderFree, without reading triggers. With a rate of 2
    // inside the limits at 48,000 Hz: period 500 ms, increment 2 / 48,000, so 480 samples move the
    // phase by 0.02, wrapped into 0..1.
    const float period = 1000.0f / std::max (std::min (rate, maximumRate), minimumRate);
    const float increment = period > 0.0f ? (1000.0f / period) / (float) sampleRate : 0.0f;
    const float last = phase + increment * (float) (n - 1);
    // Wrapping before adding the last increment matches renderFree, which wraps phases[n − 1] and
    // then adds the increment, so both round alike.
    const float next = (last - std::trunc (last)) + increment;
    phase = next - std::trunc (next);
}

// Position within the cycle, as a fraction u (negative before the cycle's start), computed
// over the block; waveforms follow from u.
void Lfo::renderTempoLocked (float* output, int n, int channel, const LfoParameters& parameters, float stereoOffset) noexcept
{
    // At 120 BPM and 48,000 Hz a sample moves 2 / 48,000 of a beat.
    const float beatsPerSample = (tempo / 60.0f) / (float) sampleRate;
    // Sample-and-hold runs on half the cycle, so it draws twice per cycle of the other waveforms
    // at the same sync setting.
    const float cycle = syncRate * beatsPerCycleUnit * (waveform == sampleAndHold ? 0.5f : 1.0f);

    auto start = (float) beatPosition;

    // The trailing channel is moved back by its share of the cycle: channel 1 for an offset of 0
    // or more, channel 0 for a negative one; 0.25 on a one-beat cycle starts channel 1 a quarter
    // beat behind.
    if (channel == 1 && stereoOffset >= 0.0f)
        start -= cycle * stereoOffset;
    else if (channel == 0 && stereoOffset < 0.0f)
        start += cycle * stereoOffset;

    vec::slope (output, start, beatsPerSample, n);

    // syncOffset is a percent of the cycle: 50 shifts the position by half a cycle.
    if (parameters.syncOffset != nullptr)
        vec::scaleAdd (parameters.syncOffset, cycle / 100.0f, output, output, n);

    vec::divide (output, cycle, n);
    vec::fraction (output, output, n);

    switch (waveform)
    {
        case sine:
            vec::multiply (output, twoPi, n);
            vec::sin (output, output, n);
            break;

        case triangle:
            // t = fraction (u + 1/4) folded at 1/2: 4 t - 1 = 1 - 4 |t - 1/2|
            vec::add (output, 0.25f, n);
            vec::fraction (output, output, n);
            vec::add (output, -0.5f, n);
            vec::abs (output, output, n);
            vec::multiply (output, -4.0f, n);
            vec::add (output, 1.0f, n);
            break;

        case rampUp:   rampFromPhase (output, 1.0f, n); break;
        case rampDown: rampFromPhase (output, -1.0f, n); break;

        case square:
            for (int i = 0; i < n; ++i)
                output[i] = output[i] <= 0.5f ? 1.0f : -1.0f;
            break;

        case sampleAndHold:
        {
            // Each channel takes a new value when its position falls back into the first half
            // of the cycle. The channels of a pair take one value per cycle, drawn by whichever
            // renders that cycle first: the trailing channel plays the leading one's values even
            // where it renders first (channel 0 trails for a negative offset).
            const int ch = std::min (std::max (channel, 0), 1);

            // Recomputes the position in double precision; adding 0.25 before flooring keeps a
            // position a hair below a whole cycle, such as 2.9999999, in cycle 3.
            const auto cycleAt = [&] (int i)
            {
                auto position = (double) start + (double) beatsPerSample * (double) i;

                if (parameters.syncOffset != nullptr)
                    position += (double) parameters.syncOffset[i] * (double) cycle / 100.0;

                // Just past the cycle's start: a rounding either way stays in the cycle.
                return (int64_t) std::floor (position / (double) cycle + 0.25);
            };

            for (int i = 0; i < n; ++i)
            {
                if (output[i] > 0.5f)
                {
                    channelEdge[ch] = true;
                }
                else if (channelEdge[ch])
                {
                    channelEdge[ch] = false;
                    // With several channels, the value is looked up by cycle index, so both
                    // channels of a pair hold the same value for the same cycle whichever renders
                    // first; a single channel just draws.
                    channelHeld[ch] = numChannels > 1 ? valueOfCycle (cycleAt (i)) : randomValue();
                }

                output[i] = channelHeld[ch];
            }
            break;
        }

        default:
            break;
    }
}

float Lfo::valueOfCycle (int64_t cycle) noexcept
{
    // The cycle index masked by the table size minus one picks a slot, a modulo for a power-of-two
    // table: with eight slots, cycle 11 lands in slot 3.
    auto& slot = drawnCycles[(size_t) (cycle & (int64_t) (drawnCycles.size() - 1))];

    // A slot holding another cycle is overwritten with a fresh draw, so a cycle's value lasts only
    // until a cycle sharing its slot is drawn.
    if (! slot.drawn || slot.cycle != cycle)
        slot = { cycle, randomValue(), true };

    return slot.value;
}

void Lfo::renderFree (float* output, int n, int channel, const LfoParameters& parameters, const float* trigger,
                      float stereoOffset) noexcept
{
    float period;

    if (syncMode == tempoSync)
    {
        // A beat lasts 60 / tempo seconds, so 120 BPM with syncRate and beatsPerCycleUnit of 1
        // gives 500 ms.
        period = 60.0f / tempo * 1000.0f * syncRate * beatsPerCycleUnit;
    }
    else
    {
        const float rate = parameters.rate != nullptr ? parameters.rate[0] : 0.0f;
        // The clamped rate in Hz becomes a period in milliseconds: 4 Hz gives 250 ms.
        period = 1000.0f / std::max (std::min (rate, maximumRate), minimumRate);
    }

    // Only channel 0 moves the phase and fills phases; later channels of the block reuse them.
    if (channel == 0)
    {
        // The held values are heard only in the sample-and-hold waveform; the timer, a
        // per-sample loop, runs only for it.
        if (sampleAndHoldTimerOn && waveform == sampleAndHold)
            runSampleAndHoldTimer (n, period, parameters, trigger, stereoOffset);

        // Cycles per sample: a 250 ms period at 48,000 Hz gives 4 / 48,000.
        const float increment = period > 0.0f ? (1000.0f / period) / (float) sampleRate : 0.0f;

        if (syncMode == triggeredRate && trigger != nullptr)
        {
            // The phase steps on from each restart to the next, found by a scan.
            float p = phase;

            for (int i = 0; i < n;)
            {
                // A trigger restarts the phase at 0 on its own sample; the segment runs up to, not
                // including, the next trigger.
                if (trigger[i] != 0.0f)
                    p = 0.0f;

                // Triggers at samples 0 and 5 of n = 8 give segments of 5 and 3 samples.
                const int length = 1 + vec::findFirstNotEqual (trigger + i + 1, 0.0f, n - i - 1);
                p = vec::accumulate (phases + i, p, increment, length);
                i += length;
            }
        }
        else
        {
            vec::slope (phases, phase, increment, n);
        }

        // The ramp may pass 1 between triggers; wrapping keeps each phase in 0..1, and the stored
        // phase continues from the block's last sample.
        vec::fraction (phases, phases, n);
        const float next = phases[n - 1] + increment;
        phase = next - std::trunc (next);
    }

    // This channel's phases: channel 0's, or channel 0's moved by the stereo offset.
    const float* channelPhases = phases;

    // Only the trailing channel is moved; channel 0 with an offset of 0 or more, and later
    // channels with a negative one, use channel 0's phases as they are.
    if (parameters.stereoOffset != nullptr && ((channel >= 1 && stereoOffset >= 0.0f) || (channel == 0 && stereoOffset < 0.0f)))
    {
        vec::add (phases, parameters.stereoOffset, output, n);
        // Adding 1 keeps offsets down to −1 from going negative before the fraction: phase 0.1
        // with offset −0.25 gives 0.85.
        vec::add (output, 1.0f, n);
        vec::fraction (output, output, n);
        channelPhases = output;
    }

    if (waveform == sine)
    {
        // sin (2 pi p - pi / 2): starts at -1
        vec::sineOfPhase (channelPhases, output, n);
        return;
    }

    if (channelPhases != output)
        vec::copy (channelPhases, output, n);

    switch (waveform)
    {

        case triangle:
            // 4 min (p, 1 - p) - 1: starts at -1
            vec::multiply (output, -1.0f, work, n);
            vec::add (work.data, 1.0f, n);
            vec::min (output, work, output, n);
            vec::multiply (output, 4.0f, n);
            vec::add (output, -1.0f, n);
            break;

        case rampUp:   rampFromPhase (output, 1.0f, n); break;
        case rampDown: rampFromPhase (output, -1.0f, n); break;

        case square:
            vec::squareAroundLevel (0.5f, 1.0f, output, n);
            vec::multiply (output, -1.0f, n);
            break;

        case sampleAndHold:
            // The timer run by channel 0 sets both held values; channel 0 plays heldA and every
            // other channel heldB.
            vec::fill (output, channel == 0 ? heldA : heldB, n);
            break;

        default:
            break;
    }
}

void Lfo::runSampleAndHoldTimer (int n, float period, const LfoParameters& parameters, const float* trigger,
                                 float stereoOffset) noexcept
{
    // One draw per half period: 500 ms gives a new value every 250 ms, about every 12,000 samples
    // at 48,000 Hz.
    const float halfPeriod = period * 0.5f;
    const auto msPerSample = (float) (1000.0 / sampleRate);

    for (int i = 0; i < n; ++i)
    {
        // A trigger primes the timer so the increment below crosses halfPeriod and draws on the
        // trigger's own sample.
        if (syncMode == triggeredRate && trigger != nullptr && trigger[i] > 0.0f)
            sampleAndHoldTimer = halfPeriod;

        sampleAndHoldTimer += msPerSample;
        const bool draw = sampleAndHoldTimer >= halfPeriod;

        if (parameters.stereoOffset == nullptr)
        {
            if (draw)
                heldA = heldB = randomValue();
        }
        else
        {
            // The lagging value follows the leading one once the offset's share of the
            // period has passed.
            if (stereoOffset == 0.0f && heldA != heldB)
                heldA = heldB = randomValue();

            if (stereoOffset > 0.0f)
            {
                // The trailing value copies the leading one before that one draws again, so it
                // plays the previous draw: with offset 0.25 and period 500 ms, heldB catches up
                // once the timer passes 125 ms.
                if (sampleAndHoldTimer >= stereoOffset * period)
                    heldB = heldA;

                if (draw)
                    heldA = randomValue();
            }
            else
            {
                if (sampleAndHoldTimer >= -stereoOffset * period)
                    heldA = heldB;

                if (draw)
                    heldB = randomValue();
            }
        }

        // Subtracting rather than zeroing keeps the remainder, so draws stay on the half-period
        // grid without drift.
        if (draw)
            sampleAndHoldTimer -= halfPeriod;
    }
}
