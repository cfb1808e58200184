#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

// One held note.
struct NoteEvent
{
    int note = 0;
    int velocity = 0;          // 0 marks a note-off event
    int channel = 0;           // MIDI channel 0..15
    float keyPosition = 0.0f;  // (note - 60) / 60, shaped by the key-position curve
    float noteValue = 0.0f;    // per-note value from the provider, 0 without one
    int sampleOffset = 0;      // position within the current block, 0..8192
    uint64_t noteId = 0;       // process-wide, from 1; 0 marks synthetic events
    bool heldBySustain = false;
};

// Set of note numbers, iterated in ascending order; no allocation.
class NoteSet
{
public:
    static constexpr int lowest = -128;
    static constexpr int highest = 383;

    void insert (int note) noexcept;
    void erase (int note) noexcept;
    bool contains (int note) const noexcept;
    bool empty() const noexcept;
    int size() const noexcept;
    void clear() noexcept { words.fill (0); }

    template <typename Fn>
    void forEach (Fn&& fn) const
    {
        for (size_t w = 0; w < words.size(); ++w)
            for (auto bits = words[w]; bits != 0; bits &= bits - 1)
                fn ((int) (w * 64) + __builtin_ctzll (bits) + lowest);
    }

    // The notes in ascending order, appended to out.
    void appendTo (std::vector<int>& out) const;

private:
    static bool inRange (int note) noexcept { return note >= lowest && note <= highest; }

    std::array<uint64_t, 8> words {};
};

// The held-note list, fed by note-on, note-off and the sustain pedal.
class NotesState
{
public:
    // Events beyond this are dropped oldest-first (only a held sustain pedal with many
    // repeated keys gets there); the list never reallocates on the audio thread.
    static constexpr size_t maxEvents = 256;

    NotesState();
    virtual ~NotesState();

    void noteOn (int note, int velocity, int channel, int sampleOffset);
    void noteOff (int note, bool force);
    void setSustain (bool down);
    virtual void clearChanged() { changed = false; }

    // Whether a note stays in the list while it is held. A note generator's output holds
    // only the current block's events instead, and ends each note with a note-off event.
    virtual bool keepsHeldNotes() const noexcept { return true; }

    // Removes every event and held note.
    void clear();

    // The next value of the process-wide note-id counter (first value 1).
    static uint64_t nextNoteId() noexcept;

    int lastNote = 60;
    int lastChannel = 0;
    bool sustain = false;
    const float* keyPositionCurve = nullptr;
    const float* noteValueCurve = nullptr;
    std::function<float (int)> noteValueProvider;
    std::vector<NoteEvent> events;
    NoteSet heldNotes;
    bool changed = false;

protected:
    // Removes every event of note, remembering the last one when the list empties.
    void removeEventsOf (int note);

private:
    static std::atomic<uint64_t> noteIdCounter;
};
