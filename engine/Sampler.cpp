#include "engine/Sampler.h"

#include "engine/NoteConversions.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Loops shorter than this are lengthened backwards from the loop start.
    constexpr double minimumLoopLength = 512.0;

    const SampleBuffer::View noSample {};
}

Sampler::Sampler()
{
    for (auto& buffer : positions)
        buffer = vec::makeBuffer<double> (maxBlockSize);

    Sampler::prepare (numChannels, sampleRate);
}

void Sampler::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    heads.resize (2 * (size_t) channels);
    previousGates.resize ((size_t) channels);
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
    return view().sampleRate / sampleRate;
}

double Sampler::framePosition (float percent) const noexcept
{
    const float offset = sampleOffset != nullptr ? std::trunc (sampleOffset[0]) : 0.0f;
    return (double) std::clamp (offset + percent, 0.0f, 100.0f) / 100.0 * (double) view().length;
}

void Sampler::computePlayPositions (ReadHeadState& head) const noexcept
{
    head.start = framePosition (start);
    head.end = framePosition (end);
    head.loopStart = framePosition (loopStart);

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
}

void Sampler::restartForNote (int channel) noexcept
{
    // A voice reused while still sounding may hold the crossfade state of its previous note;
    // the new note starts clean, as after a reset.
    for (const int h : { channel, numChannels + channel })
    {
        auto& head = heads[(size_t) h];
        head.inCrossfade = false;
        head.crossfadeSnapshot = crossfade;
        head.active = h == channel;
        restartReadHead (h);
    }

    auto& primary = heads[(size_t) channel];
    primary.backwards = false;
    primary.jumpPending = true;
}

Sampler::NoteStart Sampler::takeNoteStart (int channel, float gate, float trigger) noexcept
{
    auto& previous = previousGates[(size_t) channel];
    const bool wasHigh = previous != 0.0f;
    previous = gate > 0.0f ? 1.0f : 0.0f;

    if (trigger > 0.0f && (retrigger || ! wasHigh))
        return NoteStart::restart;

    return gate == 1.0f && ! wasHigh ? NoteStart::gateOnly : NoteStart::none;
}

void Sampler::pitchToSpeedRatio (const float* pitch, float* ratios, int n) const noexcept
{
    noteToFrequency (pitch, ratios, n);
    vec::multiply (ratios, 1.0f / noteToFrequency (rootNote), n);
}

void Sampler::readSamples (const float* positionsIn, float* out, int channel, int n) const noexcept
{
    const auto& sampleView = view();
    const auto length = (float) sampleView.length;

    if (sampleView.reversed)
    {
        vec::multiply (positionsIn, -1.0f, out, n);
        vec::add (out, length, n);
    }
    else
    {
        vec::copy (positionsIn, out, n);
    }

    vec::replaceAbove (out, length, 0.0f, n);

    const int sampleChannels = std::clamp (sampleView.numChannels, 1, SampleBuffer::maxChannels);
    vec::interpolatedRead (out, sampleView.channels[channel % sampleChannels], (size_t) sampleView.length, out, n);
}

//==============================================================================
float Sampler::stepHead (int h, float speed, double ratio) noexcept
{
    auto& head = heads[(size_t) h];
    const bool secondary = h >= numChannels;
    const auto& primary = heads[(size_t) (secondary ? h - numChannels : h)];

    if (head.jumpPending)
        head.jumpPending = false;
    else
        head.position += (double) (float) ((head.backwards ? -ratio : ratio) * (double) speed);

    const double p = head.position;

    // In a loop the primary head sounds on until its first crossfade.
    if (loopMode == noLoop || primary.inCrossfade)
        head.active = head.backwards ? p >= head.loopStart : p < head.end;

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
        gain = fade > 0.0 ? (float) ((p - head.loopStart) / fade) : 0.0f;
    }
    else if (p >= head.end - fade)
    {
        head.inCrossfade = true;
        gain = fade > 0.0 ? (float) ((head.end - p) / fade) : 0.0f;
    }

    // Entering the fade-out zone restarts the partner, which fades in from this sample.
    const bool fadingOut = head.backwards ? p < head.loopStart + fade : p >= head.end - fade;
    const int partner = (h + numChannels) % (2 * numChannels);

    if (fadingOut && ! heads[(size_t) partner].active)
        restartReadHead (partner);

    return head.active ? gain : 0.0f;
}

void Sampler::render (float* out, const float* gate, const float* pitch, const float* trigger, int n, int channel) noexcept
{
    if (n <= 0)
        return;

    vec::zero (out, n);
    displayLength = view().length;

    if (end == 0.0f)
        return;

    pitchToSpeedRatio (pitch, speedRatios, n);

    const int primary = channel;
    const int secondary = numChannels + channel;
    heads[(size_t) primary].backwards = false;
    heads[(size_t) secondary].backwards = loopMode == pingPongLoop;

    const double ratio = rateRatio();
    const int headIndex[2] = { primary, secondary };
    int firstActive[2] = { -1, -1 };
    bool secondaryRan = false;

    for (int i = 0; i < n; ++i)
    {
        if (takeNoteStart (channel, gate[i], trigger[i]) != NoteStart::none)
            restartForNote (channel);

        // The sounding head steps first, so that a head entering its fade-out zone restarts its
        // partner in time for the partner's step at this same sample.
        const bool secondaryFirst = ! heads[(size_t) primary].active && heads[(size_t) secondary].active;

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

            secondaryRan = secondaryRan || slot == 1;
            gains[slot][i] = stepHead (h, speedRatios[i], ratio);
            positions[slot][i] = heads[(size_t) h].position;

            if (firstActive[slot] < 0 && heads[(size_t) h].active)
                firstActive[slot] = i;
        }
    }

    for (int slot = 0; slot < 2; ++slot)
    {
        auto& head = heads[(size_t) headIndex[slot]];
        head.alpha = 0.0f;

        if (slot == 1 && ! secondaryRan)
            continue;

        // Equal-power fades.
        vec::clamp (gains[slot], 0.0f, 1.0f, n);
        vec::squareRoot (gains[slot], gains[slot], n);

        if (head.active && firstActive[slot] >= 0)
            head.alpha = gains[slot][firstActive[slot]];

        if (vec::findMaximum (gains[slot], n) > 0.0f)
        {
            vec::convert (positions[slot].get(), headOutput, n);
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

    head.active = true;
    bool turns = true;

    if (p >= head.end)
    {
        if (loopMode == pingPongLoop)
            p = head.end;

        head.passedLoop = true;
    }
    else if (p < head.loopStart && head.passedLoop)
    {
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

    const int count = loopMode == noLoop ? 1 : displayHeadCount;

    for (int k = 0; k < count; ++k)
    {
        const auto& head = heads[(size_t) (k * numChannels)];
        const auto position = displayLength > 0 ? (float) (head.position / (double) displayLength) : 0.0f;
        list.add ({ position, head.alpha });
    }

    return list;
}
