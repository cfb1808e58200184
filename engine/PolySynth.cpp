/*
 * Hands held notes to a fixed array of voices and renders the controls they share. assignVoices()
 * runs once per change of a NotesState and picks assignPoly() or assignMono(). Both pass each
 * voice only its unseen events through hand(), and mark the voices they served so later steps
 * leave them alone. A bit mask of awake voices limits transport updates and control rendering to
 * voices that may sound: hand() and endNote() wake a voice, and renderControlSignals() puts
 * inactive ones to sleep. prepare() gives every voice the shared channel expression.
 */
#include "engine/PolySynth.h"

#include "core/ParameterIndex.h"
#include "core/Vector.h"
#include "engine/SamplerMonoSynth.h"

#include <algorithm>
#include <cmath>

namespace
{
    bool isNoteOn (const NoteEvent& e) noexcept { return e.velocity != 0; }

    // Events match by id, pitch and on/off kind, so a note-off never matches the note-on it ends.
    bool isSameEvent (const NoteEvent& a, const NoteEvent& b) noexcept
    {
        return a.noteId == b.noteId && a.note == b.note && isNoteOn (a) == isNoteOn (b);
    }
}

template <typename Voice>
PolySynth<Voice>::PolySynth (ParameterBufferList& parameterBuffers)
    : buffers (parameterBuffers)
{
    for (size_t i = 0; i < voices.size(); ++i)
    {
        voices[i] = std::make_unique<Voice>();
        // Each voice gets its index and the shared parameter buffers once, at construction.
        voices[i]->setVoice (i, buffers);
    }
}

template <typename Voice>
PolySynth<Voice>::~PolySynth() = default;

template <typename Voice>
void PolySynth<Voice>::prepare (int channels, double rate)
{
    ProcessBlock::prepare (channels, rate);
    channelExpression.prepare (channels, rate);

    for (auto& voice : voices)
    {
        voice->channelExpression = &channelExpression;
        voice->prepare (channels, rate);
    }
}

template <typename Voice>
void PolySynth<Voice>::reset()
{
    for (auto& voice : voices)
        voice->reset();

    // After a reset every voice is awake again, so each takes the next transport and checks its
    // own activity.
    awake = (1u << numVoices) - 1u;
}

template <typename Voice>
void PolySynth<Voice>::setTransport (const TransportState& transport, int sampleOffset)
{
    lastTransport = transport;
    lastBeatPosition = MonoSynth::beatAt (transport, sampleOffset, sampleRate);

    // Visits each set bit once: ctz gives the lowest voice index and bits &= bits - 1 clears that
    // bit. For example, 0b1010 visits voices 1 and 3.
    for (auto bits = awake | 1u; bits != 0; bits &= bits - 1u)
        voices[(size_t) __builtin_ctz (bits)]->setTransportAt (transport, lastBeatPosition);
}

template <typename Voice>
void PolySynth<Voice>::wake (int v) noexcept
{
    // An awake voice already has the transport; only a sleeper needs the one stored by
    // setTransport().
    if ((awake >> v) & 1u)
        return;

    awake |= 1u << v;
    voices[(size_t) v]->setTransportAt (lastTransport, lastBeatPosition);
}

template <typename Voice>
void PolySynth<Voice>::updateLegato()
{
    for (auto& voice : voices)
    {
        voice->legato = retrigger && ! poly;
        voice->applyLegato();
    }
}

template <typename Voice>
void PolySynth<Voice>::releaseVoicesFrom (int first) noexcept
{
    for (int v = first; v < numVoices; ++v)
        if (isNoteOn (voices[(size_t) v]->currentNote))
            endNote (v, 0);
}

template <typename Voice>
void PolySynth<Voice>::renderControlSignals (int n)
{
    channelExpression.beginSubBlock();

    bool changed = false;
    // Controller changes ramp over 20 ms for the mod wheel and 45 ms for the bend, which is 960
    // and 2160 samples at 48000 Hz.
    modWheel.startRamp ((uint64_t) std::floor (sampleRate * 0.02));
    modWheelBlock = modWheel.renderBlock (n, changed);
    pitchBend.startRamp ((uint64_t) std::floor (sampleRate * 0.045));
    // The bend in -1..1 times the range gives the semitones added to each active voice's pitch
    // below.
    vec::multiply (pitchBend.renderBlock (n, changed), pitchBendRange, bendSignal, n);

    const float* glide = buffers.getBuffer (0, ParameterIndex::Glide);

    for (auto bits = awake; bits != 0; bits &= bits - 1u)
    {
        const int v = __builtin_ctz (bits);
        auto& voice = *voices[(size_t) v];
        voice.glideBlock = glide;

        if (voice.updateActive())
        {
            voice.renderEvents (n);
            vec::add (voice.pitch.data, bendSignal, n);
        }
        else
        {
            // A voice that reports no activity leaves the mask and is skipped until wake().
            awake &= ~(1u << v);
        }
    }
}

//==============================================================================
template <typename Voice>
void PolySynth<Voice>::assignVoices (NotesState& state)
{
    if (! state.changed)
        return;

    marked.fill (false);
    startedNote.fill (false);
    // A state that does not keep its held notes comes from a generator, whose voices end notes
    // only by their own note-offs.
    const bool transient = ! state.keepsHeldNotes();

    if (poly)
        assignPoly (state, transient);
    else
        assignMono (state, transient);

    updateNewestVoice();
    state.clearChanged();
}

template <typename Voice>
size_t PolySynth<Voice>::collectEventsOf (const NotesState& state, int note)
{
    size_t count = 0;

    // Events beyond the list's capacity are dropped.
    for (const auto& e : state.events)
        if (e.note == note && count < list.size())
            list[count++] = e;

    return count;
}

template <typename Voice>
bool PolySynth<Voice>::hand (int v, const NoteEvent* events, size_t count, bool transient) noexcept
{
    auto& voice = *voices[(size_t) v];
    size_t first = 0;

    // Searches backwards for the last event the voice already has; everything after it is new. For
    // example, with events on, off and a voice whose current note is that on, first becomes 1 and
    // only the off is handed. With no match first stays 0 and every event goes over.
    for (size_t i = count; i-- > 0;)
    {
        if (isSameEvent (events[i], voice.currentNote))
        {
            first = i + 1;
            break;
        }
    }

    // The voice already holds the final event, so nothing is new.
    if (first == count)
        return false;

    voice.takeNoteEvents (events + first, count - first);
    wake (v);

    // A list that ends in a note-off stamps the voice; findStealCandidate() prefers the smallest
    // stamp.
    if (! isNoteOn (events[count - 1]))
        voice.releaseStamp = MonoSynth::nextReleaseStamp();

    if (std::any_of (events + first, events + count, isNoteOn))
        startedNote[(size_t) v] = true;

    transientNote[(size_t) v] = transient;
    return true;
}

template <typename Voice>
void PolySynth<Voice>::endNote (int v, int sampleOffset) noexcept
{
    voices[(size_t) v]->queueNoteOff (sampleOffset);
    wake (v);
}

template <typename Voice>
int PolySynth<Voice>::findVoicePlaying (const NoteEvent* events, size_t count) const noexcept
{
    for (int v = 0; v < numVoices; ++v)
    {
        const auto id = voices[(size_t) v]->currentNote.noteId;

        // Voices with note id 0 are never matched.
        if (id == 0)
            continue;

        for (size_t i = 0; i < count; ++i)
            if (events[i].noteId == id)
                return v;
    }

    return -1;
}

template <typename Voice>
int PolySynth<Voice>::findStealCandidate() const noexcept
{
    // The voice whose note ended longest ago, else the one with the oldest note.
    int released = -1, sounding = -1;

    for (int v = 0; v < numVoices; ++v)
    {
        // Voices already served in this pass are never stolen.
        if (marked[(size_t) v])
            continue;

        const auto& voice = *voices[(size_t) v];

        if (! isNoteOn (voice.currentNote))
        {
            if (released < 0 || voice.releaseStamp < voices[(size_t) released]->releaseStamp)
                released = v;
        }
        else if (sounding < 0 || voice.currentNote.noteId < voices[(size_t) sounding]->currentNote.noteId)
        {
            sounding = v;
        }
    }

    return released >= 0 ? released : sounding;
}

template <typename Voice>
void PolySynth<Voice>::assignPoly (NotesState& state, bool transient)
{
    // A generator's note-offs for pitches it does not start again in this block end the
    // voice playing the note they name, each at its own offset.
    for (const auto& e : state.events)
    {
        // Only note-offs that carry an id, for pitches no longer held, are handled here.
        if (isNoteOn (e) || e.noteId == 0 || state.heldNotes.contains (e.note))
            continue;

        for (int v = 0; v < numVoices; ++v)
        {
            const auto& note = voices[(size_t) v]->currentNote;

            if (note.noteId == e.noteId && isNoteOn (note))
            {
                endNote (v, e.sampleOffset);
                break;
            }
        }
    }

    // Held notes keep their voices; then new notes take idle voices, else steal one that
    // holds no held note.
    NoteSet placed;

    state.heldNotes.forEach ([&] (int note)
    {
        const auto count = collectEventsOf (state, note);
        // A held note whose voice was already marked goes on to placement below.
        const int v = count > 0 ? findVoicePlaying (list.data(), count) : -1;

        if (v < 0 || marked[(size_t) v])
            return;

        hand (v, list.data(), count, transient);
        marked[(size_t) v] = true;
        placed.insert (note);
    });

    const auto placeNewNotes = [&]
    {
        state.heldNotes.forEach ([&] (int note)
        {
            if (placed.contains (note))
                return;

            const auto count = collectEventsOf (state, note);

            if (count == 0)
                return;

            int v = -1;

            // Takes the first unmarked idle voice, in index order.
            for (int i = 0; i < numVoices && v < 0; ++i)
                if (! marked[(size_t) i] && voices[(size_t) i]->isIdle())
                    v = i;

            if (v < 0)
                v = findStealCandidate();

            // With every voice marked nothing can be stolen, and the note waits for a later
            // change.
            if (v < 0)
                return;

            hand (v, list.data(), count, transient);
            marked[(size_t) v] = true;
            placed.insert (note);
        });
    };

    placeNewNotes();

    // The voice that gives way goes at once to a note still waiting for one (a key pressed
    // while every voice held a key): nothing else would hand it over before the next change.
    if (const int freed = releaseOverload (state, transient); freed >= 0)
    {
        marked[(size_t) freed] = false;
        placeNewNotes();
    }

    // Voices whose note is no longer held end it; a generator's notes end by their own
    // note-offs.
    for (int v = 0; v < numVoices; ++v)
        if (! marked[(size_t) v] && isNoteOn (voices[(size_t) v]->currentNote) && ! (transient && transientNote[(size_t) v]))
            endNote (v, 0);
}

template <typename Voice>
int PolySynth<Voice>::releaseOverload (NotesState& state, bool transient)
{
    int busy = 0;

    for (auto& voice : voices)
        busy += voice->isIdle() ? 0 : 1;

    // With 14 voices this passes from 11 busy voices on.
    if (busy < numVoices - 3)
        return -1;

    // The oldest sounding note, but never a voice that has just been given one: its
    // sounding id is still that of the note it had before.
    int victim = -1;

    for (int v = 0; v < numVoices; ++v)
    {
        const auto& voice = *voices[(size_t) v];

        if (voice.isIdle() || startedNote[(size_t) v])
            continue;

        // The smallest soundingNoteId is taken as the oldest note.
        if (victim < 0 || voice.soundingNoteId < voices[(size_t) victim]->soundingNoteId)
            victim = v;
    }

    if (victim < 0)
        return -1;

    auto& voice = *voices[(size_t) victim];
    const bool holding = isNoteOn (voice.currentNote);
    const int note = voice.currentNote.note;

    if (holding)
        endNote (victim, 0);

    voice.release();

    // Dropped from the held notes, so no later pass gives it a voice again. A note that
    // was already released may be held again by another voice: that one stays.
    if (holding && ! transient)
        state.noteOff (note, true);

    // assignPoly() unmarks the freed voice so the next placement pass can fill it.
    return victim;
}

template <typename Voice>
void PolySynth<Voice>::assignMono (NotesState& state, bool transient)
{
    size_t count;

    // With no events the change is a release of the last note, so a note-off for it on the last
    // channel is built.
    if (state.events.empty())
    {
        NoteEvent noteOff;
        noteOff.note = state.lastNote;
        noteOff.channel = state.lastChannel;
        list[0] = noteOff;
        count = 1;
    }
    else
    {
        // Only the pitch of the newest event plays; its events are collected in order.
        count = collectEventsOf (state, state.events.back().note);
    }

    // Whichever voice takes the next note glides on from where the mono voice is.
    const float pitch = voices[(size_t) monoVoice]->glidePitch;

    for (int v = 0; v < numVoices; ++v)
        if (v != monoVoice)
            voices[(size_t) v]->setGlidePitch (pitch);

    // Voices are taken round robin.
    const auto advance = [this] { monoVoice = (monoVoice + 1) % numVoices; };

    const auto silenceOthers = [this] (int offset)
    {
        for (int v = 0; v < numVoices; ++v)
        {
            if (marked[(size_t) v])
                continue;

            if (isNoteOn (voices[(size_t) v]->currentNote))
                endNote (v, offset);

            // Every unmarked voice is released, so only the voice just handed the note keeps
            // sounding.
            voices[(size_t) v]->release();
        }
    };

    for (size_t i = 0; i < count; ++i)
    {
        const auto e = list[i];

        if (! retrigger)
        {
            // Without retrigger one voice takes every event: a note-off moves on to the next
            // voice, and a note-on silences the rest at its offset.
            hand (monoVoice, &e, 1, transient);

            if (! isNoteOn (e))
            {
                advance();
            }
            else
            {
                marked[(size_t) monoVoice] = true;
                silenceOthers (e.sampleOffset);
            }

            continue;
        }

        // With retrigger a new pitch moves to the next voice before it is handed, and a note-off
        // of the last pitch moves on after it, so the next note starts on a fresh voice.
        if (isNoteOn (e) && e.note != lastMonoNote)
            advance();

        hand (monoVoice, &e, 1, transient);
        marked[(size_t) monoVoice] = true;
        silenceOthers (e.sampleOffset);

        if (! isNoteOn (e) && e.note == lastMonoNote)
            advance();

        // Records the pitch of every event, on or off.
        lastMonoNote = e.note;
    }
}

template <typename Voice>
void PolySynth<Voice>::updateNewestVoice()
{
    int found = -1;
    uint64_t newestId = 0;

    for (int v = 0; v < numVoices; ++v)
    {
        const auto& note = voices[(size_t) v]->currentNote;

        // The highest note id among note-ons counts as the newest.
        if (isNoteOn (note) && note.noteId > newestId)
        {
            newestId = note.noteId;
            found = v;
        }
    }

    // With no sounding voice the previous newest and display voice stay.
    if (found < 0)
        return;

    buffers.displayVoice = (uint64_t) found;
    newest = found;
}

// Explicit instantiation for SamplerMonoSynth, so this file's template definitions are compiled
// for it.
template class PolySynth<SamplerMonoSynth>;
