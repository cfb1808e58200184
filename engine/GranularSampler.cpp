#include "engine/GranularSampler.h"

#include "core/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>

GranularSampler::GranularSampler()
{
    GranularSampler::prepare (numChannels, sampleRate);
}

void GranularSampler::prepare (int channels, double rate)
{
    grains.resize ((size_t) (channels * grainsPerChannel));
    phases.resize ((size_t) channels);
    Sampler::prepare (channels, rate);
}

void GranularSampler::reset()
{
    Sampler::reset();

    for (int c = 0; c < numChannels; ++c)
        clearGrains (c);
}

void GranularSampler::clearGrains (int channel) noexcept
{
    phases[(size_t) channel] = 0.0f;

    for (int k = 0; k < grainsPerChannel; ++k)
        grains[(size_t) (numChannels * k + channel)] = {};
}

void GranularSampler::renderGrains (float* out, const float* gate, const float* pitch, const float* trigger, int n, int channel,
                                    const GranularParameters& parameters) noexcept
{
    if (n <= 0)
        return;

    vec::zero (out, n);
    displayLength = view().length;

    auto& head = heads[(size_t) channel];
    head.alpha = 1.0f;
    heads[(size_t) (numChannels + channel)].alpha = 0.0f;

    if (end == 0.0f)
        return;

    pitchToSpeedRatio (pitch, grainRatios, n);
    computePlayPositions (head);

    // The source head, sample by sample; the grains then follow it segment by segment, each
    // segment starting where a note restarted the head.
    const double ratio = rateRatio();

    for (int i = 0; i < n; ++i)
    {
        const auto noteStart = takeNoteStart (channel, gate[i], trigger[i]);
        noteStarts[i] = noteStart == NoteStart::restart ? 1.0f : 0.0f;

        if (noteStart == NoteStart::restart)
        {
            restartForNote (channel);
        }
        else if (noteStart == NoteStart::gateOnly)
        {
            computePlayPositions (head);
            head.jumpPending = true;
        }

        activity[i] = stepWrapping (head, parameters.speed[i], ratio) ? 1.0f : 0.0f;
        sourcePositions[i] = (float) head.position;
    }

    const auto offset = [] (const float* block, int from) { return block != nullptr ? block + from : nullptr; };
    int from = 0;

    while (from < n)
    {
        if (noteStarts[from] != 0.0f)
            clearGrains (channel);

        int to = from + 1;

        while (to < n && noteStarts[to] == 0.0f)
            ++to;

        renderGrainBlock (out + from, sourcePositions + from, parameters.grainSize + from, offset (parameters.turbulence, from),
                          offset (parameters.spread, from), grainRatios + from, to - from, channel);
        from = to;
    }

    // Silent wherever the source head has run out (no loop).
    vec::multiply (out, activity.data, n);
}

void GranularSampler::startGrain (Grain& grain, float source, const float* turbulence, const float* spread, int i, float length) noexcept
{
    grain.start = source;

    if (turbulence != nullptr)
        grain.start += (2.0f * (Random::nextUnit() - 0.5f)) * turbulence[i] * 0.5f * length;

    if (spread != nullptr)
    {
        const float level = 1.0f - Random::nextUnit() * spread[i];
        grain.gain = level * level;
    }
    else
    {
        grain.gain = 1.0f;
    }

    grain.displayOffset = 2.0f * (Random::nextUnit() - 0.5f);
    grain.offset = 0.0f;
}

void GranularSampler::renderGrainBlock (float* out, const float* source, const float* grainSize, const float* turbulence,
                                        const float* spread, const float* ratios, int m, int channel, GrainOutput output) noexcept
{
    auto& phase = phases[(size_t) channel];
    const bool sameClock = output == GrainOutput::overwriteWithChannelZeroWindows && phase == clockStartPhase;
    auto* const shared = channel == 0 ? sharedClock : nullptr;
    bool windowsReady = sameClock;

    if (sameClock)
    {
        phase = clockEndPhase;
    }
    else if (shared != nullptr && takeSharedClock (phase, grainSize, m))
    {
        clockStartPhase = phase;
        phase = clockEndPhase = shared->endPhase;
        windowsReady = true;
    }
    else
    {
        // The grain clock: one cycle per grain size, a serial sum (a closed form would round
        // differently and could move a grain start by a sample). The size rarely moves within a
        // block, so its step is worked out once per run of one size.
        clockStartPhase = phase;
        const bool steadySize = vec::isConstant (grainSize, m);

        for (int i = 0; i < m;)
        {
            const float size = grainSize[i];
            const auto step = (float) (1.0 / ((double) size * 0.001) / sampleRate);
            int end = steadySize ? m : i + 1;

            while (end < m && grainSize[end] == size)
                ++end;

            if (step >= 0.0f && step < 1.0f && phase >= 0.0f && phase < 1.0f)
            {
                // Stays within 0..2 before the wrap, so one test suffices (and the subtraction is exact).
                for (; i < end; ++i)
                {
                    clockPhases[i] = phase;
                    phase += step;

                    if (phase >= 1.0f)
                        phase -= 1.0f;
                }
            }
            else
            {
                for (; i < end; ++i)
                {
                    clockPhases[i] = phase;
                    phase += step;

                    // Wrapping from one cycle into the next, as trunc would, without its cost on every sample.
                    if (phase >= 1.0f && phase < 2.0f)
                        phase -= 1.0f;
                    else if (! (phase >= 0.0f && phase < 1.0f))
                        phase -= std::trunc (phase);
                }
            }
        }

        clockEndPhase = phase;

        // The grains' window phases; grain 0 runs half a cycle ahead of grain 1.
        for (int k = 0; k < grainsPerChannel; ++k)
        {
            vec::add (clockPhases, 0.5f * (float) (grainsPerChannel - 1 - k), windowPhases[k], m);
            vec::fraction (windowPhases[k], windowPhases[k], m);
        }
    }

    // Each grain's Hann window over the grain cycle.
    if (! windowsReady)
    {
        for (int k = 0; k < grainsPerChannel; ++k)
            vec::hannWindow (windowPhases[k], windows[k], m);

        if (shared != nullptr)
        {
            shared->source = this;
            shared->grainSize = grainSize;
            shared->startPhase = clockStartPhase;
            shared->endPhase = clockEndPhase;
            shared->m = m;
        }
    }

    const auto length = (float) view().length;
    const auto readRate = (float) rateRatio();

    // Grain by grain within each sample, so that new grains draw their random values in the
    // order they start, however the blocks fall. Each grain's running values and buffers are
    // held in locals, which stay in registers.
    struct Running
    {
        Grain& grain;
        const float* window;
        const float* hann;
        float* read;
        float* gain;
        float offset, previousPhase, start, level;
        float firstLevel = 0.0f;   // the level at the call's first sample
    };

    static_assert (grainsPerChannel == 2, "the loop below steps two grains");

    const auto running = [&] (int k)
    {
        auto& grain = grains[(size_t) (numChannels * k + channel)];
        return Running { grain, windowPhases[k], windows[k], reads[k], grainGains[k], grain.offset, grain.previousWindowPhase, grain.start, grain.gain };
    };

    Running first = running (0), second = running (1);

    const auto advance = [&] (Running& g, int i)
    {
        g.offset += readRate * ratios[i];

        if (g.window[i] <= g.previousPhase || g.previousPhase == 0.0f)
        {
            startGrain (g.grain, source[i], turbulence, spread, i, length);
            g.offset = g.grain.offset;
            g.start = g.grain.start;
            g.level = g.grain.gain;
        }

        auto r = g.offset + g.start;

        if (! wrapReads)
            r = std::min (r, length - 1.0f);
        else if (length > 0.0f)
            r = std::fmod (r, length);

        g.read[i] = r;
        g.previousPhase = g.window[i];
        g.gain[i] = g.level * g.hann[i];

        if (i == 0)
            g.firstLevel = g.level;
    };

    // A channel on channel 0's clock whose grains stand where channel 0's stood travels by the
    // same offsets (the same steps from the same values, restarted at the same samples): it
    // takes them instead of summing them again.
    bool sharedOffsets = sameClock;

    for (int k = 0; k < grainsPerChannel; ++k)
    {
        const auto& grain = grains[(size_t) (numChannels * k + channel)];

        if (sameClock)
            sharedOffsets = sharedOffsets && grain.offset == clockStartGrains[k].offset
                                          && grain.previousWindowPhase == clockStartGrains[k].previousWindowPhase;
        else
            clockStartGrains[k] = grain;
    }

    // Where grain k starts next from sample `from` on (m when not in this call): its window
    // phase wraps, or the previous one was 0. A channel that takes channel 0's offsets finds
    // the starts channel 0 found.
    const auto nextStart = [&] (int k, int from)
    {
        auto& found = foundStarts[k];

        if (sharedOffsets && found.complete && found.replayed < found.count)
            return found.at[found.replayed++];

        const auto& g = k == 0 ? first : second;
        const int at = vec::findPhaseWrap (g.window, g.previousPhase, from, m);

        if (! sameClock)
        {
            if (found.count < FoundStarts::capacity)
                found.at[found.count++] = at;
            else
                found.complete = false;
        }

        return at;
    };

    for (auto& found : foundStarts)
    {
        if (! sameClock)
            found = {};

        found.replayed = 0;
    }

    // Between grain starts both grains only travel: their offsets run on by the note's speed
    // (one serial sum each, as advance steps them) and they read from start + offset, wrapped
    // or limited to the last frame as advance does, a block at a time.
    const auto travel = [&] (int from, int to)
    {
        if (to <= from)
            return;

        if (! sharedOffsets)
        {
            float offset0 = first.offset, offset1 = second.offset;

            for (int i = from; i < to; ++i)
            {
                const float step = readRate * ratios[i];
                offset0 += step;
                offset1 += step;
                offsets[0][i] = offset0;
                offsets[1][i] = offset1;
            }
        }

        Running* const travelling[] { &first, &second };

        for (int k = 0; k < grainsPerChannel; ++k)
        {
            auto& g = *travelling[k];
            g.offset = offsets[k][to - 1];
            vec::add (offsets[k] + from, g.start, g.read + from, to - from);

            if (! wrapReads)
                vec::thresholdAbove (g.read + from, length - 1.0f, to - from);
            else if (length > 0.0f)
                vec::fmod (g.read + from, length, to - from);

            vec::multiply (g.hann + from, g.level, g.gain + from, to - from);
            g.previousPhase = g.window[to - 1];

            if (from == 0)
                g.firstLevel = g.level;
        }
    };

    int i = 0;
    int start0 = nextStart (0, 0), start1 = nextStart (1, 0);

    while (i < m)
    {
        const int next = std::min (start0, start1);
        travel (i, next);

        if (next >= m)
            break;

        // A grain starts here: both grains step sample by sample, in grain order, so that the
        // random values are drawn in the order the grains start.
        advance (first, next);
        advance (second, next);
        i = next + 1;

        if (start0 == next)
            start0 = nextStart (0, i);

        if (start1 == next)
            start1 = nextStart (1, i);
    }

    for (auto* g : { &first, &second })
    {
        g->grain.offset = g->offset;
        g->grain.previousWindowPhase = g->previousPhase;
    }

    for (int k = 0; k < grainsPerChannel; ++k)
    {
        readSamples (reads[k], reads[k], channel, m);

        // Each grain's gains are its level times its window.
        grains[(size_t) (numChannels * k + channel)].alpha = (k == 0 ? first : second).firstLevel * grainGains[k][0];

        if (k == 0 && output != GrainOutput::add)
            vec::multiply (reads[k], grainGains[k], out, m);
        else
            vec::multiplyAdd (reads[k], grainGains[k], out, out, m);
    }
}

bool GranularSampler::takeSharedClock (float startPhase, const float* grainSize, int m) noexcept
{
    const auto& shared = *sharedClock;

    if (shared.source == nullptr || shared.source == this || shared.m != m || shared.startPhase != startPhase
        || shared.source->sampleRate != sampleRate
        || (shared.grainSize != grainSize && std::memcmp (shared.grainSize, grainSize, (size_t) m * sizeof (float)) != 0))
        return false;

    for (int k = 0; k < grainsPerChannel; ++k)
    {
        vec::copy (shared.source->windowPhases[k], windowPhases[k], m);
        vec::copy (shared.source->windows[k], windows[k], m);
    }

    return true;
}

GranularSampler::GrainMarkerList GranularSampler::getGrains() const noexcept
{
    GrainMarkerList list;

    if (displayLength <= 0)
        return list;

    const auto length = (float) displayLength;

    for (int k = 0; k < grainsPerChannel; ++k)
        for (int c = 0; c < numChannels; ++c)
        {
            const auto& grain = grains[(size_t) (numChannels * k + c)];
            list.add ({ c, grain.start / length, grain.displayOffset, grain.alpha });
        }

    return list;
}
