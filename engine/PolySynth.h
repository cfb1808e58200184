#pragma once

#include "core/NotesState.h"
#include "core/ParameterBufferList.h"
#include "core/ProcessBlock.h"
#include "core/TransportState.h"
#include "engine/ChannelExpressionState.h"
#include "engine/RampedValue.h"

#include <array>
#include <memory>

// The voice container and allocator: hands the held notes to its voices in poly or mono
// mode, and renders what the voices share (the mod wheel, the pitch bend, the channel
// expression) before their note signals.
//
// Poly: each held note keeps the voice that plays it (found by note id); a new note takes
// the first idle voice, else steals a voice that holds no held note; when 11 or more voices
// sound, the oldest voice not given a note in that pass fades out and its note is dropped,
// and a held note still without a voice takes that voice in the same pass.
// Mono: the notes of the newest pitch go to one voice, which glides between them; with
// retrigger each new pitch moves on to the next voice.
//
// A voice is handed only the events it has not received yet, at their own offsets, so a
// later assignment never restarts or delays its note. A note generator's output (a state
// that does not keep its held notes, see NotesState::keepsHeldNotes) ends its notes with
// note-off events, each delivered at its own offset to the voice playing the note it names.
//
// Audio thread only; nothing allocates after construction.
template <typename Voice>
class PolySynth : public ProcessBlock
{
public:
    static constexpr int numVoices = 14;

    explicit PolySynth (ParameterBufferList& buffers);
    ~PolySynth() override;

    void prepare (int channels, double rate) override;
    void reset() override;

    // The host transport, for a render that starts sampleOffset samples into the host block.
    virtual void setTransport (const TransportState& transport, int sampleOffset);

    // The first pass of every sub-block: the shared controller signals, then each voice's
    // note signals.
    virtual void renderControlSignals (int n);

    // Hands the notes of the state to the voices; nothing while the state is unchanged.
    // Clears the state's changed flag.
    void assignVoices (NotesState& state);

    // After "Retrigger" or "PolyMode" changed: legato is mono with retrigger.
    void updateLegato();

    // Ends the notes of the voices from `first` on, at the start of the next render.
    void releaseVoicesFrom (int first) noexcept;

    Voice& getVoice (int index) const noexcept { return *voices[(size_t) index]; }

    // The voice with the newest sounding note (kept while no voice sounds); null before the
    // first note.
    Voice* getNewestVoice() const noexcept { return newest >= 0 ? voices[(size_t) newest].get() : nullptr; }
    int getNewestVoiceIndex() const noexcept { return newest; }

    // Targets written by the kernel: the mod wheel (0..1) and channel 1's pitch bend (-1..1).
    RampedValue modWheel { 0.0f };
    RampedValue pitchBend { 0.0f };
    ChannelExpressionState channelExpression;

    bool poly = true;
    bool retrigger = false;
    float pitchBendRange = 2.0f;   // semitones

protected:
    // The mod wheel of the current sub-block.
    const float* modWheelBlock = nullptr;

    ParameterBufferList& buffers;
    std::array<std::unique_ptr<Voice>, numVoices> voices;

private:
    using EventList = std::array<NoteEvent, NotesState::maxEvents>;

    void assignPoly (NotesState& state, bool transient);
    void assignMono (NotesState& state, bool transient);
    // Fades out the oldest sounding note when 11 or more voices sound; returns its voice, or -1.
    int releaseOverload (NotesState& state, bool transient);
    void updateNewestVoice();

    // The events of one note, in order; returns their count.
    size_t collectEventsOf (const NotesState& state, int note);

    // Appends the events of the list after the last one the voice already holds; true when
    // anything was handed.
    bool hand (int voice, const NoteEvent* events, size_t count, bool transient) noexcept;

    // A voice playing one of the list's notes, or -1.
    int findVoicePlaying (const NoteEvent* events, size_t count) const noexcept;

    int findStealCandidate() const noexcept;
    void endNote (int voice, int sampleOffset) noexcept;

    // Marks the voice as one whose note signals may run again (it was handed events), giving
    // it the transport the others have.
    void wake (int voice) noexcept;

    WorkBuffer bendSignal;   // pitch bend in semitones

    // One bit per voice that may be active: an idle voice wakes only when handed events, so a
    // voice found inactive sleeps, skipping its per-block bookkeeping, until then. Voice 0 takes
    // the transport even asleep: its LFOs are everyone's.
    uint32_t awake = (1u << numVoices) - 1u;
    static_assert (numVoices < 32);
    TransportState lastTransport;
    double lastBeatPosition = 0.0;

    EventList list;
    std::array<bool, numVoices> marked {};
    std::array<bool, numVoices> startedNote {};   // given a note-on in the current pass
    std::array<bool, numVoices> transientNote {}; // plays a note generator's note
    int monoVoice = 0;
    int lastMonoNote = 0;
    int newest = -1;
};
