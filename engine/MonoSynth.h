#pragma once

#include "core/NotesState.h"
#include "core/ProcessBlock.h"
#include "core/TransportState.h"
#include "engine/RampedValue.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class ChannelExpressionState;
class ParameterBufferList;

// One voice, independent of how it makes sound: it keeps the note it plays and the note
// events still to be applied, and turns them each sub-block into its control signals:
// gate (1 while the note is held), velocity (0..1, kept after the note-off), pitch (note
// numbers, with glide and the channel's pitch bend) and trigger (1 where a new note starts).
//
// The poly synth hands notes over with takeNoteEvents() or queueNoteOff(), between
// sub-blocks. Events carry their offset into the next sub-block; one at or past its end
// waits, and every waiting event moves on by the sub-block's length, so a note is applied
// at the same sample however the stream is cut. The process-wide release counter stamps
// each note-off. Audio thread only; nothing allocates after construction.
class MonoSynth : public ProcessBlock
{
public:
    MonoSynth();
    ~MonoSynth() override;

    MonoSynth (const MonoSynth&) = delete;
    MonoSynth& operator= (const MonoSynth&) = delete;

    void setVoice (uint64_t index, ParameterBufferList& buffers) noexcept;

    // Whether the voice is silent and free for a new note.
    virtual bool isIdle() const = 0;

    // Renders one channel of the sub-block into output (overwritten).
    virtual void renderChannel (float* output, int n, int channel) = 0;

    // The host's tempo and position at the sample offset where the next render starts.
    void setTransport (const TransportState& transport, int sampleOffset) noexcept
    {
        setTransportAt (transport, beatAt (transport, sampleOffset, sampleRate));
    }

    // The same with the beat position already worked out (beatAt), once for every voice.
    virtual void setTransportAt (const TransportState&, double /*beatPosition*/) {}

    // The host's beat position sampleOffset samples into its block, moved on at the tempo as
    // a float holds it (as the voices' LFOs keep it).
    static double beatAt (const TransportState& transport, int sampleOffset, double rate) noexcept
    {
        return transport.ppqPosition + (double) sampleOffset / rate * (double) (float) transport.bpm / 60.0;
    }

    // Passes the legato flag on to whatever restarts on a new note.
    virtual void applyLegato() {}

    // Once per sub-block, before anything else: whether the voice has anything to render.
    // Sets the active flag.
    virtual bool updateActive() = 0;

    // Fades the voice out quickly (a stolen or surplus voice).
    virtual void release() {}

    // The voice plays the last of these events; all of them are applied in order.
    void takeNoteEvents (const NoteEvent* events, size_t count) noexcept;

    // Ends the current note at sampleOffset into the next sub-block and stamps the release.
    void queueNoteOff (int sampleOffset) noexcept;

    bool hasPendingEvents() const noexcept { return numPending > 0; }

    // Gives glide the pitch to start its next move from, with no glide under way.
    void setGlidePitch (float pitch) noexcept;

    // Applies the pending events due in this sub-block and renders the four signals (and the
    // channel expression buffers). Only while active.
    void renderEvents (int n) noexcept;

    // Whether the signals of the first n samples hold one gate and one velocity throughout and
    // no trigger: no event was applied in the last renderEvents(), which covered them.
    bool hasSteadyNotes (int n) const noexcept { return steadyNotes && n <= steadyLength; }

    // The process-wide release counter: each call returns the next stamp.
    static uint32_t nextReleaseStamp() noexcept;

    // Given by the poly synth.
    ChannelExpressionState* channelExpression = nullptr;
    const float* glideBlock = nullptr;   // "Glide" in milliseconds, this sub-block

    // Note state, read and written by the poly synth between sub-blocks.
    NoteEvent currentNote { 60 };
    int midiChannel = 0;
    uint32_t releaseStamp = 0;
    uint64_t soundingNoteId = 0;
    bool active = true;
    bool legato = false;
    float glidePitch = 60.0f;

    // The signals of the last sub-block.
    WorkBuffer gate;
    WorkBuffer velocity;
    WorkBuffer pitch;
    WorkBuffer trigger;

    // The voice's MIDI channel values of the last sub-block: pitch bend in semitones,
    // pressure, slide and controller 75.
    WorkBuffer basePitch;
    WorkBuffer pressure;
    WorkBuffer slide;
    WorkBuffer controller75;

protected:
    ParameterBufferList* buffers = nullptr;
    uint64_t voiceIndex = 0;

    // How far gate and trigger have ever been written: beyond it both still hold the zeros
    // they were made with.
    int eventsWritten = 0;

private:
    // Room for two full held-note lists; beyond it the oldest event is dropped.
    static constexpr size_t pendingCapacity = 2 * NotesState::maxEvents;

    void readChannelExpression (int channel, int from, int n) noexcept;

    // A channel value copied into the whole of the first length samples of its block.
    struct SteadyCopy
    {
        float value = 0.0f;
        int length = 0;
    };

    std::array<SteadyCopy, 4> steadyCopies {}; // basePitch, pressure, slide, controller75
    void renderGlide (int from, int length) noexcept;
    void fillSteps (int to) noexcept;

    std::array<NoteEvent, pendingCapacity> pending;
    size_t firstPending = 0;
    size_t numPending = 0;

    RampedValue glideRamp { 60.0f };
    float lastVelocity = 0.0f;
    int soundingChannel = 0;
    float gateLevel = 0.0f;
    float velocityLevel = 0.0f;
    int stepsFilled = 0;
    bool steadyNotes = true;       // the signals start out all zero
    int steadyLength = maxBlockSize;

    static std::atomic<uint32_t> releaseCounter;
};
