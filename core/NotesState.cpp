/*
 * Keeps the held-note bookkeeping. NoteSet is a fixed 512-bit set for notes -128..383. NotesState
 * keeps a list of note events plus that set, and updates both on note-on, note-off and the sustain
 * pedal. While the pedal is down, a note-off only marks the note's events, and releasing the pedal
 * removes the marked notes. Each change sets the changed flag, and each note-on takes a fresh id
 * from one counter shared by all instances.
 */
#include "core/NotesState.h"

#include "core/Curve.h"
#include "core/Vector.h"

#include <algorithm>

// Starts at 1 so that id 0 stays free for synthetic events.
std::atomic<uint64_t> NotesState::noteIdCounter { 1 };

//==============================================================================
void NoteSet::insert (int note) noexcept
{
    // The bit index is note - lowest, so note 60 is bit 188: word 2, bit 60. Notes outside
    // -128..383 are ignored here and by erase and contains.
    if (inRange (note))
        words[(size_t) (note - lowest) / 64] |= uint64_t (1) << ((note - lowest) % 64);
}

void NoteSet::erase (int note) noexcept
{
    if (inRange (note))
        words[(size_t) (note - lowest) / 64] &= ~(uint64_t (1) << ((note - lowest) % 64));
}

bool NoteSet::contains (int note) const noexcept
{
    return inRange (note) && (words[(size_t) (note - lowest) / 64] >> ((note - lowest) % 64) & 1) != 0;
}

bool NoteSet::empty() const noexcept
{
    return std::all_of (words.begin(), words.end(), [] (uint64_t w) { return w == 0; });
}

int NoteSet::size() const noexcept
{
    int count = 0;

    for (auto w : words)
        count += __builtin_popcountll (w);

    return count;
}

void NoteSet::appendTo (std::vector<int>& out) const
{
    forEach ([&out] (int note) { out.push_back (note); });
}

//==============================================================================
NotesState::NotesState()
{
    vec::reserveWritten (events, maxEvents);
}

NotesState::~NotesState() = default;

uint64_t NotesState::nextNoteId() noexcept
{
    // Relaxed ordering is enough because only the uniqueness of each id matters, not its order
    // against other memory.
    return noteIdCounter.fetch_add (1, std::memory_order_relaxed);
}

void NotesState::noteOn (int note, int velocity, int channel, int sampleOffset)
{
    // A second note-on of the same note at the same sample replaces the first; a note-off
    // there (the arpeggiator ends and restarts a pitch on one sample) stays.
    events.erase (std::remove_if (events.begin(), events.end(),
                                  [&] (const NoteEvent& e)
                                  {
                                      return e.note == note && e.sampleOffset == sampleOffset && e.velocity != 0;
                                  }),
                  events.end());

    NoteEvent e;
    e.note = note;
    e.velocity = velocity;
    e.channel = channel;
    // Before the curve, note 60 maps to 0, note 120 to 1 and note 0 to -1.
    e.keyPosition = (float) (note - 60) / 60.0f;

    if (keyPositionCurve != nullptr && *keyPositionCurve != 0.0f)
        e.keyPosition = applyBipolarCurve (e.keyPosition, *keyPositionCurve);

    // The provider gets the list size before this event is added, so the first held note is asked
    // for index 0.
    e.noteValue = noteValueProvider ? noteValueProvider ((int) events.size()) : 0.0f;

    if (noteValueCurve != nullptr && *noteValueCurve != 0.0f)
        e.noteValue = applyBipolarCurve (e.noteValue, *noteValueCurve);

    e.sampleOffset = std::clamp (sampleOffset, 0, 8192);
    e.noteId = nextNoteId();

    // At 256 events the oldest is dropped first, so push_back stays within the capacity reserved
    // in the constructor.
    if (events.size() >= maxEvents)
        events.erase (events.begin());

    events.push_back (e);
    heldNotes.insert (note);
    changed = true;
}

void NotesState::removeEventsOf (int note)
{
    for (auto it = events.begin(); it != events.end();)
    {
        if (it->note == note)
        {
            const auto removed = *it;
            it = events.erase (it);

            // lastNote and lastChannel change only when a removal empties the list, so they record
            // the final note released.
            if (events.empty())
            {
                lastNote = removed.note;
                lastChannel = removed.channel;
            }
        }
        else
        {
            ++it;
        }
    }
}

void NotesState::noteOff (int note, bool force)
{
    // force bypasses the pedal, so the note is removed even while sustain is down.
    const bool holding = sustain && ! force;

    if (holding)
    {
        // The note stays in heldNotes while it is only marked; it leaves the set when the pedal is
        // released.
        for (auto& e : events)
            if (e.note == note)
                e.heldBySustain = true;

        return;
    }

    removeEventsOf (note);
    heldNotes.erase (note);
    changed = true;
}

void NotesState::setSustain (bool down)
{
    sustain = down;

    if (down)
        return;

    // Collect first: removing events while walking them would skip some.
    std::array<int, maxEvents> released {};
    size_t count = 0;

    for (const auto& e : events)
        if (e.heldBySustain)
            released[count++] = e.note;

    for (size_t i = 0; i < count; ++i)
    {
        // This removes every event of the note, marked or not; a note collected twice finds
        // nothing left the second time.
        removeEventsOf (released[i]);
        heldNotes.erase (released[i]);
        changed = true;
    }
}

void NotesState::clear()
{
    events.clear();
    heldNotes.clear();
    changed = true;
}
