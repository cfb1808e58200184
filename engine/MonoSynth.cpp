/*
 * Turns a voice's queued note events into its per-sample gate, velocity, pitch and trigger
 * signals. takeNoteEvents() and queueNoteOff() push events into a fixed ring. renderEvents() pops
 * those due in the sub-block and splits it at each event's offset. Up to each split, fillSteps()
 * writes the held gate and velocity and renderGlide() writes glide plus pitch bend; from the event
 * onwards, readChannelExpression() copies that event's channel values.
 */
#include "engine/MonoSynth.h"

#include "core/Vector.h"
#include "engine/ChannelExpressionState.h"

#include <algorithm>
#include <cmath>

// Shared by every voice; a relaxed fetch_add still gives each caller its own stamp, rising until
// the 32-bit count wraps.
std::atomic<uint32_t> MonoSynth::releaseCounter { 0 };

MonoSynth::MonoSynth() = default;
MonoSynth::~MonoSynth() = default;

uint32_t MonoSynth::nextReleaseStamp() noexcept
{
    return releaseCounter.fetch_add (1, std::memory_order_relaxed);
}

void MonoSynth::setVoice (uint64_t index, ParameterBufferList& parameterBuffers) noexcept
{
    voiceIndex = index;
    buffers = &parameterBuffers;
}

void MonoSynth::takeNoteEvents (const NoteEvent* events, size_t count) noexcept
{
    if (count == 0)
        return;

    for (size_t i = 0; i < count; ++i)
    {
        // A full ring drops its oldest event to make room, so each new event is queued.
        if (numPending == pendingCapacity)
        {
            firstPending = (firstPending + 1) % pendingCapacity;
            --numPending;
        }

        pending[(firstPending + numPending) % pendingCapacity] = events[i];
        ++numPending;
    }

    currentNote = events[count - 1];
    midiChannel = currentNote.channel;
}

void MonoSynth::queueNoteOff (int sampleOffset) noexcept
{
    // A note-off is the current note again with velocity 0, so it keeps its note and channel.
    currentNote.velocity = 0;
    currentNote.sampleOffset = sampleOffset;
    const auto noteOff = currentNote;
    takeNoteEvents (&noteOff, 1);
    releaseStamp = nextReleaseStamp();
}

void MonoSynth::setGlidePitch (float newPitch) noexcept
{
    glidePitch = newPitch;
    glideRamp.setTarget (newPitch, 0, false);
}

void MonoSynth::readChannelExpression (int channel, int from, int n) noexcept
{
    const auto copy = [from, n] (ChannelExpressionState::Block block, float* destination, SteadyCopy& copied)
    {
        // A steady value the whole sub-block already holds, bit for bit (so not -0 for 0): no copy.
        const float value = block.values[0];

        // -0 and 0 compare equal, hence the signbit test; skipping also needs the earlier copy to
        // have covered at least n samples from sample 0.
        if (from == 0 && block.steady && copied.length >= n && value == copied.value
            && std::signbit (value) == std::signbit (copied.value))
            return;

        vec::copy (block.values + from, destination + from, n - from);
        // Only a steady block copied from sample 0 counts as covering n; a partial copy records 0,
        // so the next call copies again.
        copied = { value, from == 0 && block.steady ? n : 0 };
    };

    copy (channelExpression->readPitchBend (channel, n), basePitch, steadyCopies[0]);
    copy (channelExpression->readPressure (channel, n), pressure, steadyCopies[1]);
    copy (channelExpression->readSlide (channel, n), slide, steadyCopies[2]);
    copy (channelExpression->readController75 (channel, n), controller75, steadyCopies[3]);
}

void MonoSynth::renderGlide (int from, int length) noexcept
{
    if (length <= 0)
        return;

    const float glideMs = glideBlock != nullptr ? std::max (glideBlock[0], 0.0f) : 0.0f;
    // Glide time in samples, e.g. 50 ms at 48 kHz gives 2400; a null or negative glide gives 0.
    glideRamp.startRamp ((uint64_t) std::floor ((double) glideMs * sampleRate * 0.001));

    bool changed = false;
    const float* values = glideRamp.renderBlock (length, changed);

    vec::add (values, basePitch + from, pitch + from, length);
    glidePitch = values[length - 1];
}

void MonoSynth::fillSteps (int to) noexcept
{
    if (to <= stepsFilled)
        return;

    // Samples up to `to` take the levels set by the last event, so a level holds until the next
    // one.
    vec::fill (gate + stepsFilled, gateLevel, to - stepsFilled);
    vec::fill (velocity + stepsFilled, velocityLevel, to - stepsFilled);
    stepsFilled = to;
}

void MonoSynth::renderEvents (int n) noexcept
{
    vec::zero (trigger, n);
    stepsFilled = 0;
    eventsWritten = std::max (eventsWritten, n);

    // Until the first event, the channel of the note that sounds.
    if (channelExpression != nullptr)
        readChannelExpression (soundingChannel, 0, n);

    int segmentStart = 0;
    bool applied = false;

    while (numPending > 0)
    {
        const auto& e = pending[firstPending];

        // Due at the end of this sub-block or later: the next sub-block starts it.
        if (e.sampleOffset >= n)
            break;

        // Events come in order; one that claims an earlier sample than the last waits for it.
        const int o = std::max (e.sampleOffset, segmentStart);
        const bool noteOn = e.velocity > 0;
        // A note-off keeps the last velocity, so velocity stays after release.
        const float v = noteOn ? (float) e.velocity / 127.0f : lastVelocity;

        if (channelExpression != nullptr)
            readChannelExpression (e.channel, o, n);

        fillSteps (o);
        gateLevel = noteOn ? 1.0f : 0.0f;
        velocityLevel = v;

        // Only a note with a new id triggers; a repeat of the sounding id does not.
        if (noteOn && e.noteId != soundingNoteId)
        {
            trigger[o] = 1.0f;
            soundingNoteId = e.noteId;
        }

        // The stretch before o glides toward the old target before the target moves.
        renderGlide (segmentStart, o - segmentStart);

        if (glideRamp.getTarget() != (float) e.note)
            glideRamp.setControllerTarget ((float) e.note);

        lastVelocity = v;
        soundingChannel = e.channel;
        segmentStart = o;

        firstPending = (firstPending + 1) % pendingCapacity;
        --numPending;
        applied = true;
    }

    for (size_t i = 0; i < numPending; ++i)
    {
        auto& later = pending[(firstPending + i) % pendingCapacity];
        // Waiting events move back by n: 100 with n = 64 becomes 36, and one out of order below n
        // becomes 0, due at the next sub-block's start.
        later.sampleOffset = std::max (later.sampleOffset - n, 0);
    }

    renderGlide (segmentStart, n - segmentStart);
    fillSteps (n);
    steadyNotes = ! applied;
    steadyLength = n;
}
