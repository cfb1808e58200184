/*
 * Plays a sample buffer at a pitch-dependent speed with two read heads per channel. heads[c] is
 * the primary head, and heads[numChannels + c] is its secondary, which only runs in loop modes and
 * crossfades with the primary at the loop bounds. render converts pitch to speed ratios and then
 * advances the heads. It uses stepSample and stepHead one sample at a time wherever a note starts
 * or a head's flags change, and stepSteadily in between, which sums positions and derives gains
 * from a fixed fade zone. The gains get equal-power shaping, and each sounding head's interpolated
 * reads are summed into the output. Channel 0's states before and after the block are cached, so a
 * later channel with the same input buffers and head states copies its result.
 */
#include "engine/Sampler.h"

#include "engine/NoteConversions.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Loops shorter than this are lengthened backwards from the loop start.
    constexpr double minimumLoopLength = 512.0;

    // view() returns this while no sample is set, so callers always get a view.
    const SampleBuffer::View noSample {};
}

Sampler::Sampler()
{
    // Sizes heads and gates for the default channel count and rate, so the vectors can be indexed
    // before any outside prepare.
    Sampler::prepare (numChannels, sampleRate);
}

void Sampler::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    // Primaries sit at 0 .. channels - 1 and secondaries at channels .. 2 x channels - 1.
    heads.resize (2 * (size_t) channels);
    previousGates.resize ((size_t) channels);
    // reset indexes heads and previousGates, so it has to follow the resizes.
    reset();
}

void Sampler::reset()
{
    for (int c = 0; c < numChannels; ++c)
    {
        for (const int h : { c, numChannels + c })
        {
            auto& head = heads[(size_t) h];
            head.active = true;
            head.inCrossfade = false;
            head.backwards = false;
            head.jumpPending = false;
            head.alpha = 0.0f;
            // With inCrossfade cleared, the primary restarts at start, and the secondary at end in
            // ping-pong or at loopStart otherwise.
            restartReadHead (h);
        }

        previousGates[(size_t) c] = 0.0f;
    }
}

const SampleBuffer::View& Sampler::view() const noexcept
{
    return sample != nullptr ? sample->getAudioView() : noSample;
}

double Sampler::rateRatio() const noexcept
{
    // Sample frames per output sample at speed 1; for example, a 48 kHz sample played at 44.1 kHz
    // gives about 1.088.
    return view().sampleRate / sampleRate;
}

double Sampler::framePosition (float percent) const noexcept
{
    const float offset = sampleOffset != nullptr ? std::trunc (sampleOffset[0]) : 0.0f;
    // The offset counts in whole percent (the fraction is truncated) and is clamped together with
    // percent to 0..100. Example: start 10 with offset 2.7 gives 12% of a 48,000-frame sample,
    // which is frame 5,760.
    return (double) std::clamp (offset + percent, 0.0f, 100.0f) / 100.0 * (double) view().length;
}

void Sampler::computePlayPositions (ReadHeadState& head) const noexcept
{
    head.start = framePosition (start);
    head.end = framePosition (end);
    head.loopStart = framePosition (loopStart);

    // Example: loopStart 1,000 and end 1,200 give 200 frames, which is under 512, so loopLength
    // becomes 512 and loopStart moves to 488. A loop start within 512 frames of frame 0 goes
    // negative.
    if (head.end - head.loopStart >= minimumLoopLength)
    {
        head.loopLength = head.end - head.loopStart;
    }
    else
    {
        head.loopLength = minimumLoopLength;
        head.loopStart -= minimumLoopLength;
    }
}

void Sampler::restartReadHead (int h) noexcept
{
    auto& head = heads[(size_t) h];
    computePlayPositions (head);

    const bool primary = h < numChannels;
    double position;

    if (primary && ! head.inCrossfade)
        position = head.start;
    else if (loopMode == pingPongLoop && ! primary)
        position = head.end;
    else
        position = head.loopStart;

    head.position = (double) (float) position;
    head.passedLoop = false;
    // restarts is counted so that headFlags sees a restart even when the recomputed state equals
    // the old one.
    ++restarts;
}

void Sampler::restartForNote (int channel) noexcept
{
    // A voice reused while still sounding may hold the crossfade state of its previous note;
    // the new note starts clean, as after a reset.
    for (const int h : { channel, numChannels + channel })
    {
        auto& head = heads[(size_t) h];
        head.inCrossfade = false;
        // Each note takes the current crossfade setting; stepHead refreshes the snapshot only
        // while a head is inactive.
        head.crossfadeSnapshot = crossfade;
        head.active = h == channel;
        restartReadHead (h);
    }

    auto& primary = heads[(size_t) channel];
    primary.backwards = false;
    // jumpPending makes the first stepHead skip its advance, so the note's first sample plays
    // exactly at start.
    primary.jumpPending = true;
}

Sampler::NoteStart Sampler::takeNoteStart (int channel, float gate, float trigger) noexcept
{
    auto& previous = previousGates[(size_t) channel];
    const bool wasHigh = previous != 0.0f;
    // The stored gate is 0 or 1 depending on gate > 0, but a gate-only start needs gate exactly 1.
    // So a gate rising to 0.5 starts nothing yet marks the gate high, and a later 1 then starts no
    // note either.
    previous = gate > 0.0f ? 1.0f : 0.0f;

    // With retrigger, any sample with trigger > 0 restarts the note even while the gate is held;
    // without it, only a trigger after a low gate does.
    if (trigger > 0.0f && (retrigger || ! wasHigh))
        return NoteStart::restart;

    return gate == 1.0f && ! wasHigh ? NoteStart::gateOnly : NoteStart::none;
}

void Sampler::pitchToSpeedRatio (const float* pitch, float* ratios, int n) const noexcept
{
    // A note held without vibrato or glide keeps one pitch: one ratio, worked out as the
    // block's values are (on a full vector).
    constexpr int width = 16;

    // Only checked above 16 samples. The 16-value call below takes the vector path, which ends the
    // recursion.
    if (n > width && vec::isConstant (pitch, n))
    {
        float values[width];
        std::fill (values, values + width, pitch[0]);
        pitchToSpeedRatio (values, values, width);
        vec::fill (ratios, values[0], n);
        return;
    }

    noteToFrequency (pitch, ratios, n);
    // The ratio is the note's frequency over rootNote's, so a note at twice the root frequency
    // plays at speed 2.
    vec::multiply (ratios, 1.0f / noteToFrequency (rootNote), n);
}

void Sampler::readSamples (const float* positionsIn, float* out, int channel, int n) const noexcept
{
    const auto& sampleView = view();
    const auto length = (float) sampleView.length;

    if (sampleView.reversed)
    {
        // A reversed sample reads frame length - p instead of p.
        vec::multiply (positionsIn, -1.0f, out, n);
        vec::add (out, length, n);
    }
    else
    {
        vec::copy (positionsIn, out, n);
    }

    // Positions beyond the length read frame 0.
    vec::replaceAbove (out, length, 0.0f, n);

    // Channels wrap over the sample's own channels, so a mono sample feeds every channel and a
    // stereo sample gives channel 2 the data of channel 0. The clamp keeps the modulo away from
    // zero.
    const int sampleChannels = std::clamp (sampleView.numChannels, 1, SampleBuffer::maxChannels);
    vec::interpolatedRead (out, sampleView.channels[channel % sampleChannels], (size_t) sampleView.length, out, n);
}

//==============================================================================
float Sampler::stepHead (int h, float speed, double ratio) noexcept
{
    auto& head = heads[(size_t) h];
    const bool secondary = h >= numChannels;
    const auto& primary = heads[(size_t) (secondary ? h - numChannels : h)];

    // After a note start, the first step holds the head at its restart position. Other steps are
    // rounded to float before they are added, as advancePositions rounds them, so per-sample and
    // steady stepping give the same positions.
    if (head.jumpPending)
        head.jumpPending = false;
    else
        head.position += (double) (float) ((head.backwards ? -ratio : ratio) * (double) speed);

    const double p = head.position;

    // In a loop the primary head sounds on until its first crossfade.
    if (loopMode == noLoop || primary.inCrossfade)
        head.active = head.backwards ? p >= head.loopStart : p < head.end;

    // In noLoop, or once the primary's crossfade has begun, a head is active only inside its
    // bounds: forward before end, backwards at or after loopStart. An inactive head keeps taking
    // the current crossfade, so it fades with the setting in force when it restarts.
    if (! head.active)
        head.crossfadeSnapshot = crossfade;

    if (loopMode == noLoop)
        return head.active ? 1.0f : 0.0f;

    // Fades over the first and the last X frames of the loop. Without a crossfade, a head
    // past a loop bound is silent: the heads switch at the bound.
    const double fade = (double) head.crossfadeSnapshot * 0.005 * head.loopLength;
    float gain = 1.0f;

    if ((secondary || head.inCrossfade) && p < head.loopStart + fade)
    {
        // The gain is linear, 0 at the bound and 1 one fade away. Below loopStart it goes
        // negative, and render clamps it.
        gain = fade > 0.0 ? (float) ((p - head.loopStart) / fade) : 0.0f;
    }
    else if (p >= head.end - fade)
    {
        // Reaching the fade-out zone marks the crossfade, which lets the secondary step and makes
        // the primary's activity depend on its bounds.
        head.inCrossfade = true;
        gain = fade > 0.0 ? (float) ((head.end - p) / fade) : 0.0f;
    }

    // Entering the fade-out zone restarts the partner, which fades in from this sample.
    const bool fadingOut = head.backwards ? p < head.loopStart + fade : p >= head.end - fade;
    // Example: with 2 channels, head 3 (channel 1's secondary) pairs with head 1, and head 1 pairs
    // with head 3.
    const int partner = (h + numChannels) % (2 * numChannels);

    if (fadingOut && ! heads[(size_t) partner].active)
        restartReadHead (partner);

    return head.active ? gain : 0.0f;
}

int Sampler::findNoteStart (int channel, const float* gate, const float* trigger, int from, int to) const noexcept
{
    // An empty range holds no note start.
    if (from >= to)
        return to;

    // The first sample against the gate of the last one stepped, the rest against their
    // predecessors; most sub-blocks have none, so the chunks are only searched when one holds.
    const auto startsAt = [this, gate, trigger] (int i, bool wasHigh)
    {
        return (trigger[i] > 0.0f && (retrigger || ! wasHigh)) || (gate[i] == 1.0f && ! wasHigh);
    };

    // The gate stored by the last stepped sample stands in for gate[from - 1].
    if (startsAt (from, previousGates[(size_t) channel] != 0.0f))
        return from;

    // A note can start only where the trigger is up or the gate moves.
    constexpr int chunk = 64;

    for (int i = from + 1; i < to; i += chunk)
    {
        const int last = std::min (i + chunk, to);
        // A start needs trigger > 0, or gate == 1 after a gate not above 0, and the second case
        // means the gate changed. So a chunk with neither a raised trigger nor a gate change
        // cannot hold a start.
        int candidates = 0;

        for (int k = i; k < last; ++k)
            candidates |= (int) (trigger[k] > 0.0f) | (int) (gate[k] != gate[k - 1]);

        if (candidates != 0)
            for (int k = i; k < last; ++k)
                if (startsAt (k, gate[k - 1] > 0.0f))
                    return k;
    }

    return to;
}

void Sampler::stepSample (int channel, int i, const float* gate, const float* trigger, double ratio, Progress& progress) noexcept
{
    // Restarts both heads when a note begins here; the gate is recorded either way.
    if (takeNoteStart (channel, gate[i], trigger[i]) != NoteStart::none)
        restartForNote (channel);

    const int primary = channel;
    const int headIndex[2] = { primary, numChannels + channel };

    // The sounding head steps first, so that a head entering its fade-out zone restarts its
    // partner in time for the partner's step at this same sample.
    const bool secondaryFirst = ! heads[(size_t) primary].active && heads[(size_t) headIndex[1]].active;

    for (int k = 0; k < 2; ++k)
    {
        const int slot = secondaryFirst ? 1 - k : k;
        const auto h = headIndex[slot];

        // The secondary head plays only in a loop, from the primary head's first crossfade on.
        if (slot == 1 && (loopMode == noLoop || ! heads[(size_t) primary].inCrossfade))
        {
            gains[1][i] = 0.0f;
            positions[1][i] = 0.0;
            continue;
        }

        progress.secondaryRan = progress.secondaryRan || slot == 1;
        gains[slot][i] = stepHead (h, speedRatios[i], ratio);
        positions[slot][i] = heads[(size_t) h].position;

        // firstActive keeps the first sample each slot was active on; render reads the gain there
        // for the display alpha.
        if (progress.firstActive[slot] < 0 && heads[(size_t) h].active)
            progress.firstActive[slot] = i;
    }
}

namespace
{
    // Positions from start on, advancing by each speed x ratio (the step rounded to float, the
    // sum in double). Four running sums over the four quarters keep the additions off one long
    // dependency chain; the quarters' sums are exact for the step sizes and sample lengths
    // played, so the positions are those of one running sum.
    void advancePositions (double start, double ratio, const float* speeds, double* out, int n) noexcept
    {
        // Each step is rounded to float as stepHead rounds it, and out holds the steps until the
        // sums below replace them.
        for (int k = 0; k < n; ++k)
            out[k] = (double) (float) (ratio * (double) speeds[k]);

        // Example: n = 10 gives q = 2, so the quarters cover samples 0-1, 2-3, 4-5 and 6-7, and
        // samples 8 and 9 continue the last sum.
        const int q = n / 4;
        double t0 = 0.0, t1 = 0.0, t2 = 0.0;

        for (int k = 0; k < q; ++k)
        {
            t0 += out[k];
            t1 += out[q + k];
            t2 += out[2 * q + k];
        }

        // Each quarter starts where the earlier quarters end, so out[k] = start plus steps 0..k,
        // which is the position after k + 1 steps, as stepHead would reach it.
        double s0 = start;
        double s1 = s0 + t0;
        double s2 = s1 + t1;
        double s3 = s2 + t2;

        for (int k = 0; k < q; ++k)
        {
            s0 += out[k];
            out[k] = s0;
            s1 += out[q + k];
            out[q + k] = s1;
            s2 += out[2 * q + k];
            out[2 * q + k] = s2;
            s3 += out[3 * q + k];
            out[3 * q + k] = s3;
        }

        for (int k = 4 * q; k < n; ++k)
        {
            s3 += out[k];
            out[k] = s3;
        }
    }
}

Sampler::SteadyHead Sampler::steadyHead (int h) const noexcept
{
    const auto& head = heads[(size_t) h];
    // The same fade length stepHead derives from the head's snapshot.
    const double fade = (double) head.crossfadeSnapshot * 0.005 * head.loopLength;

    SteadyHead steady;
    steady.active = head.active;
    steady.loopStart = head.loopStart;
    steady.end = head.end;
    steady.fade = fade;

    // stepHead() compares the position with these bounds only, each as p < bound or p >= bound:
    // between two neighbouring bounds it decides everything the same way.
    const double p = head.position;
    const double bounds[] = { head.loopStart, head.end, head.loopStart + fade, head.end - fade };

    // Example: loopStart 1,000, end 9,000 and fade 800 give bounds 1,000, 9,000, 1,800 and 8,200.
    // At p = 5,000, low rises to at least 1,800 and high falls to at most 8,200, outside both fade
    // zones.
    for (const double bound : bounds)
    {
        if (bound <= p)
            steady.low = std::max (steady.low, bound);
        else
            steady.high = std::min (steady.high, bound);
    }

    // The fade zone the head stands in, as stepHead() tells it.
    if (loopMode != noLoop)
    {
        const bool secondary = h >= numChannels;

        if ((secondary || head.inCrossfade) && p < head.loopStart + fade)
            steady.zone = SteadyHead::fadeIn;
        else if (p >= head.end - fade)
            steady.zone = SteadyHead::fadeOut;
    }

    return steady;
}

int Sampler::stepSteadily (int channel, const float* gate, int from, int to, double ratio, Progress& progress) noexcept
{
    const int primary = channel;
    const int headIndex[2] = { primary, numChannels + channel };
    // The same condition stepSample uses for letting the secondary step.
    const bool secondaryRuns = loopMode != noLoop && heads[(size_t) primary].inCrossfade;
    const int slots = secondaryRuns ? 2 : 1;

    SteadyHead steady[2];

    for (int slot = 0; slot < slots; ++slot)
    {
        // A NaN position fails every comparison, so returning from hands the sample back to
        // stepSample.
        steady[slot] = steadyHead (headIndex[slot]);

        // A position that is not a number is stepped sample by sample.
        if (std::isnan (heads[(size_t) headIndex[slot]].position))
            return from;
    }

    constexpr int chunk = 128;
    int i = from;

    while (i < to)
    {
        // Positions are computed a chunk at a time up to the note start. Values past reach are
        // scratch that later stepping overwrites.
        const int length = std::min (chunk, to - i);
        int reach = length;

        for (int slot = 0; slot < slots; ++slot)
        {
            const auto& head = heads[(size_t) headIndex[slot]];
            const double low = steady[slot].low, high = steady[slot].high;
            double* p = positions[slot].data + i;
            advancePositions (head.position, head.backwards ? -ratio : ratio, speedRatios + i, p, length);

            // The steps all go one way, so the positions stay between their first and last.
            const auto inside = [low, high] (double x) { return x >= low && x < high; };

            // reach falls to the first sample, over all slots, whose position leaves its interval;
            // from that sample on, stepHead has to decide.
            if (! (inside (p[0]) && inside (p[length - 1])))
                for (int k = 0; k < reach; ++k)
                    if (! inside (p[k]))
                        reach = k;
        }

        for (int slot = 0; slot < slots; ++slot)
        {
            auto& head = heads[(size_t) headIndex[slot]];
            const auto& s = steady[slot];
            const double* p = positions[slot].data + i;
            float* g = gains[slot] + i;

            // These match stepHead's gains inside the interval: 0 for an inactive head or a fade
            // zone of zero length, the linear ramp inside a fade zone, and 1 elsewhere.
            if (! s.active || (s.zone != SteadyHead::none && ! (s.fade > 0.0)))
                std::fill (g, g + reach, 0.0f);
            else if (s.zone == SteadyHead::fadeIn)
                for (int k = 0; k < reach; ++k)
                    g[k] = (float) ((p[k] - s.loopStart) / s.fade);
            else if (s.zone == SteadyHead::fadeOut)
                for (int k = 0; k < reach; ++k)
                    g[k] = (float) ((s.end - p[k]) / s.fade);
            else
                std::fill (g, g + reach, 1.0f);

            // The head ends at the last position inside its interval; a reach of 0 leaves it
            // untouched.
            if (reach > 0)
                head.position = p[reach - 1];
        }

        if (! secondaryRuns)
        {
            // An idle secondary gets the same zeros that stepSample writes for it.
            std::fill (gains[1] + i, gains[1] + i + reach, 0.0f);
            std::fill (positions[1].data + i, positions[1].data + i + reach, 0.0);
        }

        i += reach;

        // A position has left its interval, so the next sample goes back to stepSample, which may
        // change the flags.
        if (reach < length)
            break;
    }

    if (i > from)
    {
        // Activity only changes at the interval's bounds, so an active head was active from from
        // onwards.
        for (int slot = 0; slot < slots; ++slot)
            if (progress.firstActive[slot] < 0 && steady[slot].active)
                progress.firstActive[slot] = from;

        progress.secondaryRan = progress.secondaryRan || secondaryRuns;
        // No note starts before to, so only the last gate matters for what takeNoteStart would
        // have stored.
        previousGates[(size_t) channel] = gate[i - 1] > 0.0f ? 1.0f : 0.0f;
    }

    return i;
}

bool Sampler::HeadFlags::operator== (const HeadFlags& other) const noexcept
{
    // Compares everything but position and alpha, plus the restart count. Equal flags around one
    // stepSample mean that sample only moved the heads.
    const auto same = [] (const ReadHeadState& a, const ReadHeadState& b)
    {
        return a.backwards == b.backwards && a.passedLoop == b.passedLoop && a.inCrossfade == b.inCrossfade
            && a.active == b.active && a.jumpPending == b.jumpPending && a.start == b.start && a.end == b.end
            && a.loopStart == b.loopStart && a.loopLength == b.loopLength && a.crossfadeSnapshot == b.crossfadeSnapshot;
    };

    return restarts == other.restarts && same (primary, other.primary) && same (secondary, other.secondary);
}

Sampler::HeadFlags Sampler::headFlags (int channel) const noexcept
{
    return { heads[(size_t) channel], heads[(size_t) (numChannels + channel)], restarts };
}

bool Sampler::standsLikeChannelZero (int channel) const noexcept
{
    const auto same = [] (const ReadHeadState& a, const ReadHeadState& b)
    {
        return a.position == b.position && a.backwards == b.backwards && a.passedLoop == b.passedLoop
            && a.inCrossfade == b.inCrossfade && a.active == b.active && a.jumpPending == b.jumpPending
            && a.start == b.start && a.end == b.end && a.loopStart == b.loopStart && a.loopLength == b.loopLength
            && a.crossfadeSnapshot == b.crossfadeSnapshot;
    };

    // Unlike HeadFlags, this also checks position and the stored gate, because channel 0's cached
    // result only holds from exactly that state.
    return same (heads[(size_t) channel], channelZero.primaryBefore)
        && same (heads[(size_t) (numChannels + channel)], channelZero.secondaryBefore)
        && previousGates[(size_t) channel] == channelZero.previousGateBefore;
}

void Sampler::render (float* out, const float* gate, const float* pitch, const float* trigger, int n, int channel) noexcept
{
    if (n <= 0)
        return;

    vec::zero (out, n);
    // getReadHeadPositions scales positions by this length.
    displayLength = view().length;

    // An end at 0 percent plays nothing, and the cache is dropped so no later channel copies an
    // older channel 0 block.
    if (end == 0.0f)
    {
        channelZero.valid = false;
        return;
    }

    const int primary = channel;
    const int secondary = numChannels + channel;
    const int headIndex[2] = { primary, secondary };
    // Directions are set per block: the primary runs forward, and the secondary runs backwards in
    // ping-pong.
    heads[(size_t) primary].backwards = false;
    heads[(size_t) secondary].backwards = loopMode == pingPongLoop;

    // A later channel with channel 0's inputs and heads steps exactly as channel 0 did.
    const bool shared = channelsShareInputs && channel > 0 && channelZero.valid && channelZero.gate == gate
                     && channelZero.pitch == pitch && channelZero.trigger == trigger && channelZero.n == n
                     && standsLikeChannelZero (channel);
    bool sounded[2] = {};

    // Inputs are compared by pointer, not content. The gains and positions buffers are left as
    // channel 0 wrote them, so the read below reuses them with this channel's sample data.
    if (shared)
    {
        heads[(size_t) primary] = channelZero.primaryAfter;
        heads[(size_t) secondary] = channelZero.secondaryAfter;
        previousGates[(size_t) channel] = channelZero.previousGateAfter;
        sounded[0] = channelZero.sounded[0];
        sounded[1] = channelZero.sounded[1];
    }
    else
    {
        if (channel == 0)
        {
            // The states before the block, which standsLikeChannelZero compares on later channels.
            channelZero.primaryBefore = heads[(size_t) primary];
            channelZero.secondaryBefore = heads[(size_t) secondary];
            channelZero.previousGateBefore = previousGates[(size_t) channel];
        }

        pitchToSpeedRatio (pitch, speedRatios, n);

        const double ratio = rateRatio();
        Progress progress;

        // Sample by sample where a note starts or a head changes its course; between those the
        // heads run steadily, their positions a running sum and their gains a function of them.
        int i = 0;

        while (i < n)
        {
            // noteStart is the first sample in [i, n) where a note starts, or n if there is none.
            const int noteStart = findNoteStart (channel, gate, trigger, i, n);

            while (i < noteStart)
            {
                const auto before = headFlags (channel);
                stepSample (channel, i, gate, trigger, ratio, progress);
                ++i;

                // A sample that changed no flag and no restart count lets the heads run steadily
                // up to the next note start.
                if (i < noteStart && headFlags (channel) == before)
                    i = stepSteadily (channel, gate, i, noteStart, ratio, progress);
            }

            if (i < n)
            {
                // The note-start sample is always stepped on its own, so takeNoteStart and
                // restartForNote see it.
                stepSample (channel, i, gate, trigger, ratio, progress);
                ++i;
            }
        }

        for (int slot = 0; slot < 2; ++slot)
        {
            auto& head = heads[(size_t) headIndex[slot]];
            // alpha stays 0 unless the head is active at the end and was active during the block.
            // A secondary that never ran holds only zeros in its gains and is skipped.
            head.alpha = 0.0f;

            if (slot == 1 && ! progress.secondaryRan)
                continue;

            // Equal-power fades.
            vec::clamp (gains[slot], 0.0f, 1.0f, n);
            // Taking the square root of the linear ramps gives equal-power fades: where two heads
            // cross at 0.25 each, each plays at 0.5.
            vec::squareRoot (gains[slot], gains[slot], n);

            if (head.active && progress.firstActive[slot] >= 0)
                head.alpha = gains[slot][progress.firstActive[slot]];

            // sounded decides below whether the head is read at all.
            sounded[slot] = vec::findMaximum (gains[slot], n) > 0.0f;
        }

        // Only channel 0 validates the cache; a full render of any other channel drops it.
        channelZero.valid = channel == 0;

        if (channel == 0)
        {
            channelZero.gate = gate;
            channelZero.pitch = pitch;
            channelZero.trigger = trigger;
            channelZero.n = n;
            channelZero.primaryAfter = heads[(size_t) primary];
            channelZero.secondaryAfter = heads[(size_t) secondary];
            channelZero.previousGateAfter = previousGates[(size_t) channel];
            channelZero.sounded[0] = sounded[0];
            channelZero.sounded[1] = sounded[1];
        }
    }

    for (int slot = 0; slot < 2; ++slot)
    {
        if (sounded[slot])
        {
            // Positions are converted to float for the read, and each sounding head's samples,
            // scaled by its gains, are added into out.
            vec::convert (positions[slot].data, headOutput, n);
            readSamples (headOutput, headOutput, channel, n);
            vec::multiplyAdd (headOutput, gains[slot], out, out, n);
        }
    }
}

//==============================================================================
bool Sampler::stepWrapping (ReadHeadState& head, float speed, double ratio) noexcept
{
    if (head.jumpPending)
    {
        head.jumpPending = false;

        // On a pending jump, a head with no loop goes back to start, a head past end goes to
        // loopStart, and a head at or before loopStart with negative speed goes to end - 1. Any
        // other head stays where it is.
        if (loopMode == noLoop)
            head.position = head.start;
        else if (head.position >= head.end)
            head.position = head.loopStart;
        else if (head.position <= head.loopStart && speed < 0.0f)
            head.position = head.end - 1.0;
    }
    else
    {
        head.position += (double) (float) ((head.backwards ? -ratio : ratio) * (double) speed);
    }

    double p = head.position;

    if (loopMode == noLoop)
    {
        head.active = head.backwards ? p >= head.loopStart : p < head.end;
        return head.active;
    }

    // In loop modes the head always sounds and the function returns true.
    head.active = true;
    bool turns = true;

    // Example in a forward loop: p passes end, is left there with jumpPending set, and the next
    // call moves it to loopStart. In ping-pong, p is clamped to end and the direction flips.
    if (p >= head.end)
    {
        if (loopMode == pingPongLoop)
            p = head.end;

        head.passedLoop = true;
    }
    else if (p < head.loopStart && head.passedLoop)
    {
        // passedLoop separates the first run from start from later passes: falling below loopStart
        // only turns the head after the loop has been passed, and falling below start only turns
        // it before that.
        p = head.loopStart;
    }
    else if (p < head.start && ! head.passedLoop)
    {
        p = head.start;
        head.passedLoop = true;
    }
    else
    {
        turns = false;
    }

    if (turns)
    {
        if (loopMode == pingPongLoop)
        {
            head.backwards = ! head.backwards;
        }
        else
        {
            // The next sample jumps to the other bound.
            head.jumpPending = true;
            // backwards is cleared so that the steps after the jump run forward.
            head.backwards = false;
        }
    }

    head.position = p;
    return true;
}

//==============================================================================
Sampler::ReadHeadList Sampler::getReadHeadPositions() const noexcept
{
    ReadHeadList list;

    if (std::none_of (heads.begin(), heads.end(), [] (const ReadHeadState& h) { return h.active; }))
        return list;

    // Without a loop, only one head is shown.
    const int count = loopMode == noLoop ? 1 : displayHeadCount;

    for (int k = 0; k < count; ++k)
    {
        // k times numChannels picks channel 0's heads: k = 0 gives its primary and k = 1 its
        // secondary.
        const auto& head = heads[(size_t) (k * numChannels)];
        // The position is given as a fraction of the sample, so frame 24,000 of 48,000 gives 0.5;
        // an empty sample reports 0.
        const auto position = displayLength > 0 ? (float) (head.position / (double) displayLength) : 0.0f;
        list.add ({ position, head.alpha });
    }

    return list;
}
