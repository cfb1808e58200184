/*
 * Turns the notes held in a NotesState into arpeggiated notes. rebuildNoteList makes a pool of
 * notes and a list of steps, each step a run of pool notes: it sorts or shuffles the held notes,
 * adds octave copies, reorders them by the pattern's rule, then reverses and mirrors them. process
 * walks a tick buffer from the clock, and each tick calls startNextStep, which plays the next
 * step's notes into the output state and ends them after the gate length or on a release tick.
 * Fixed capacities reserved in the constructor act as hard limits throughout. ArpStage feeds
 * parameters and the transport into the clock and the arpeggiator, and rebuilds the list when a
 * setting that shapes it changes.
 */
#include "engine/Arpeggiator.h"

#include "core/Random.h"
#include "core/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace
{
    // Calls take (index) for each index of the reordered list of n steps, in order, until
    // the rule ends or take returns false (the list is full).
    template <typename Take>
    void forEachReorderedIndex (int kind, int groupSize, int n, Take&& take)
    {
        switch (kind)
        {
            case ArpPattern::converge:
                // Takes from both ends towards the middle: n = 5 gives 0, 4, 1, 3, 2.
                for (int lo = 0, hi = n - 1; lo <= hi;)
                {
                    if (! take (lo++))
                        return;

                    if (lo <= hi && ! take (hi--))
                        return;
                }
                return;

            case ArpPattern::walkUp:
                // Two up, one back, ending on index n - 1: n = 5 gives 0, 2, 1, 3, 2, 4.
                for (int i = 0, k = 0; i < n; ++k)
                {
                    if (! take (i) || i == n - 1)
                        return;

                    i += (k % 2 == 0) ? 2 : -1;
                }
                return;

            case ArpPattern::climbUp:
                // Runs of three from each start in turn, n = 4 giving 0, 1, 2, 1, 2, 3. The loop
                // has no condition and ends only on the take of n - 1.
                for (int start = 0;; ++start)
                    for (int k = 0; k < 3; ++k)
                        if (! take (start + k) || start + k == n - 1)
                            return;

            case ArpPattern::pinky:
                // Alternates each lower step with the top one: n = 4 gives 0, 3, 1, 3, 2, 3.
                for (int i = 0; i < n - 1; ++i)
                    if (! take (i) || ! take (n - 1))
                        return;
                return;

            case ArpPattern::thumb:
                // Alternates the bottom step with each higher one: n = 4 gives 0, 1, 0, 2, 0, 3.
                for (int i = 1; i < n; ++i)
                    if (! take (0) || ! take (i))
                        return;
                return;

            case ArpPattern::trance:
                // The first groupSize steps repeat, and each repeat is followed by the next step
                // above them. With groupSize 2 and n = 5 this gives 0, 1, 2, 0, 1, 3, 0, 1, 4,
                // ending once k passes n - 1.
                for (int phase = 0, k = groupSize; k < n; phase = (phase + 1) % (groupSize + 1))
                    if (! take (phase < groupSize ? phase : k++))
                        return;
                return;

            case ArpPattern::tranceUp:
                for (int phase = 0, k = groupSize; k < n; phase = (phase + 1) % (groupSize + 1))
                {
                    // The root, then a window of groupSize steps. k moves back one after the root,
                    // so each window starts one higher. With groupSize 2 and n = 5 this gives 0,
                    // 1, 2, 0, 2, 3, 0, 3, 4.
                    if (! take (phase == 0 ? 0 : k))
                        return;

                    k += (phase == 0) ? -1 : 1;
                }
                return;

            case ArpPattern::morricone:
            {
                static constexpr int offsets[] = { 0, 1, -1, -2 };

                // Groups of base, base + 1, base - 1, base - 2 with base rising from 2. Indexes
                // are clamped to n - 1, and the rule ends after the group that reached it. n = 4
                // gives 2, 3, 1, 0; n = 3 gives 2, 2, 1, 0.
                for (int base = 2;; ++base)
                {
                    bool tookLast = false;

                    for (auto offset : offsets)
                    {
                        const auto index = std::min (base + offset, n - 1);

                        if (index < 0 || ! take (index))
                            return;

                        tookLast = tookLast || index == n - 1;
                    }

                    if (tookLast)
                        return;
                }
            }

            case ArpPattern::canblaster:
            {
                static constexpr int intro[] = { 0, 1, 0, 1 };
                // The intro loop sets i whenever n > 0, so i stays n only for an empty list, and
                // the second loop then does nothing.
                int i = n;

                for (int j = 0; j < 4 && j < n; ++j)
                {
                    if (! take (intro[j]))
                        return;

                    if (j == n - 1 || j == 3)
                    {
                        i = j;
                        break;
                    }
                }

                // After the intro, moves down two and up three until i leaves the range: n = 5
                // gives 0, 1, 0, 1, 3, 1, 4, 2.
                for (int k = 0; i >= 0 && i < n; ++k)
                {
                    if (! take (i))
                        return;

                    i += (k % 2 == 0) ? -2 : 3;
                }
                return;
            }

            case ArpPattern::continueUp:
            {
                static constexpr int increments[] = { 2, 2, -3 };

                // Up two, up two, back three, a net rise of one per three steps. n = 6 gives 0, 2,
                // 4, 1, 3, 5, while n = 4 stops after 0, 2 because i jumps past the end.
                for (int i = 0, k = 0; i < n; ++k)
                {
                    if (! take (i) || i == n - 1)
                        return;

                    i += increments[k % 3];
                }
                return;
            }

            case ArpPattern::debussy:
                // Pairs each step of a two-up, one-back walk with the top step: n = 5 gives 0, 4,
                // 2, 4, 1, 4, 3, 4, 2, 4.
                for (int i = 0, k = 0; i < n - 1; ++k)
                {
                    if (! take (i) || ! take (n - 1))
                        return;

                    i += (k % 2 == 0) ? 2 : -1;
                }
                return;

            case ArpPattern::gratitude:
            case ArpPattern::ternarium:
            {
                static constexpr int gratitudeSteps[] = { 2, 1, -3, 1, -2, 2 };
                static constexpr int ternariumSteps[] = { 1, 3, -1, -1, 2, -3 };
                const auto* increments = kind == ArpPattern::gratitude ? gratitudeSteps : ternariumSteps;

                // Both step tables rise by a net one per six steps and stop when i leaves the
                // range. With n = 5, gratitude gives 1, 3, 4, 1, 2, 0, 2, 4 and ternarium gives 0,
                // 1, 4, 3, 2, 4, 1, 2.
                for (int i = (kind == ArpPattern::gratitude ? 1 : 0), k = 0; i >= 0 && i < n; ++k)
                {
                    if (! take (i))
                        return;

                    i += increments[k % 6];
                }
                return;
            }

            default:
                return;
        }
    }

    // Kinds whose rule applies only above a minimum step count; below it the order stays.
    bool reordersSteps (int kind, int groupSize, int n)
    {
        switch (kind)
        {
            case ArpPattern::converge:
            case ArpPattern::walkUp:
            case ArpPattern::climbUp:
            case ArpPattern::morricone:
            case ArpPattern::canblaster:
            case ArpPattern::continueUp:
            case ArpPattern::ternarium:
                return true;

            case ArpPattern::pinky:
            case ArpPattern::thumb:
            case ArpPattern::debussy:
            case ArpPattern::gratitude:
                return n > 1;

            case ArpPattern::trance:
                // The rule needs at least one step beyond the repeated group, or k would start at
                // or past n.
                return groupSize >= 0 && n > groupSize;

            case ArpPattern::tranceUp:
                return groupSize >= 1 && n > groupSize;

            default:
                return false;
        }
    }

    // Fisher-Yates over the engine's random source.
    void shuffle (std::vector<NoteEvent>& events)
    {
        for (auto i = (int) events.size() - 1; i > 0; --i)
        {
            // Each swap index comes from two draws of the random source joined into one value,
            // then reduced modulo i + 1.
            const auto r = ((unsigned) Random::next() << 15) | (unsigned) Random::next();
            std::swap (events[(size_t) i], events[r % (unsigned) (i + 1)]);
        }
    }
}

//==============================================================================
ArpPattern::ArpPattern (std::string patternName, int patternKind, std::initializer_list<int> flagList, int group)
    : kind (patternKind), name (std::move (patternName)), groupSize (group)
{
    // Flags from the list are ORed together, so a repeated flag changes nothing.
    for (auto flag : flagList)
        flags |= flag;
}

const std::vector<ArpPattern>& ArpPattern::catalogue()
{
    // Built once on first use. Other code picks entries by position, so the order of this list
    // matters.
    static const std::vector<ArpPattern> patterns {
        { "Normal", asPlayed, {}, 0 },
        { "Reversed", asPlayed, { reverse }, 0 },
        { "Up", ascending, {}, 0 },
        { "Down", ascending, { reverse }, 0 },
        { "Up & Down", ascending, { mirror }, 0 },
        { "Down & Up", ascending, { reverse, mirror }, 0 },
        { "Walk Up", walkUp, {}, 0 },
        { "Climb Up", climbUp, {}, 0 },
        { "Converge", converge, {}, 0 },
        { "Diverge", converge, { reverse }, 0 },
        { "Converge & Diverge", converge, { mirror }, 0 },
        { "Random", random, {}, 0 },
        { "Random Other", randomOther, {}, 0 },
        { "Random Once", randomOnce, {}, 0 },
        { "Pinky", pinky, {}, 0 },
        { "Thumb", thumb, {}, 0 },
        { "Trance 3", trance, {}, 2 },
        { "Trance 4", trance, {}, 3 },
        { "Trance 3 Up", tranceUp, {}, 2 },
        { "Trance 4 Up", tranceUp, {}, 3 },
        { "Morricone", morricone, {}, 0 },
        { "Canblaster", canblaster, {}, 0 },
        { "Continue", continueUp, {}, 0 },
        { "Debussy", debussy, {}, 0 },
        { "Gratitude", gratitude, {}, 0 },
        { "Ternarium", ternarium, {}, 0 },
    };

    return patterns;
}

std::vector<ArpPattern> ArpPattern::productPatterns()
{
    const auto& all = catalogue();
    // By position: Normal, Up, Down, Up & Down and Random.
    return { all[0], all[2], all[3], all[4], all[11] };
}

//==============================================================================
NotesStateArpeggiatorOut::NotesStateArpeggiatorOut()
{
    // The reserved capacity bounds how many notes addNoteOff queues for removal.
    vec::reserveWritten (notesToRemove, maxEvents);
}

void NotesStateArpeggiatorOut::clearChanged()
{
    // A full clear drops every event and held note and releases the sustain state, whatever is
    // queued.
    if (clearAll)
    {
        events.clear();
        heldNotes.clear();
        sustain = false;
    }
    else
    {
        for (auto note : notesToRemove)
        {
            // While sustain is on, the note's events stay and are only marked as held by sustain;
            // otherwise they and the held note go.
            if (sustain)
            {
                for (auto& e : events)
                    if (e.note == note)
                        e.heldBySustain = true;
            }
            else
            {
                removeEventsOf (note);
                heldNotes.erase (note);
            }
        }
    }

    notesToRemove.clear();
    changed = false;
}

void NotesStateArpeggiatorOut::addNoteOff (const NoteEvent& source, int note, int sampleOffset, uint64_t noteId)
{
    NoteEvent e;
    e.note = note;
    e.velocity = 0;
    e.channel = source.channel;
    e.keyPosition = source.keyPosition;
    e.noteValue = source.noteValue;
    // Offsets are kept within 0 to 8192 samples.
    e.sampleOffset = std::clamp (sampleOffset, 0, 8192);
    e.noteId = noteId;

    // At maxEvents the oldest event gives way, so the newest note-off always gets in.
    if (events.size() >= maxEvents)
        events.erase (events.begin());

    events.push_back (e);
    changed = true;

    // Queues the pitch once, skipping duplicates and stopping when the reserved capacity is full.
    // Nothing is queued during a full clear, since clearChanged will drop everything anyway.
    if (! clearAll && notesToRemove.size() < notesToRemove.capacity()
        && std::find (notesToRemove.begin(), notesToRemove.end(), note) == notesToRemove.end())
        notesToRemove.push_back (note);
}

//==============================================================================
namespace VornixDSP
{

Arpeggiator::Arpeggiator (std::vector<ArpPattern> patternList)
    : patterns (std::move (patternList))
{
    // Later code tests the size of steps, pending and sounding against these capacities and
    // refuses to grow past them.
    vec::reserveWritten (notePool, (size_t) maxPoolNotes);
    vec::reserveWritten (steps, (size_t) maxSteps);
    vec::reserveWritten (stepsBeforeReorder, (size_t) maxPoolNotes);
    vec::reserveWritten (orderedEvents, NotesState::maxEvents);
    vec::reserveWritten (pending, (size_t) maxPoolNotes + 1);
    vec::reserveWritten (sounding, (size_t) maxSoundingNotes);
}

void Arpeggiator::setInput (NotesState* heldNotes)
{
    input = heldNotes;

    if (input != nullptr)
    {
        // The output takes the input's curves and note value provider, so arpeggiated notes map
        // the same way as held ones.
        output.keyPositionCurve = input->keyPositionCurve;
        output.noteValueCurve = input->noteValueCurve;
        output.noteValueProvider = input->noteValueProvider;
    }
}

const ArpPattern* Arpeggiator::currentPattern() const noexcept
{
    if (patterns.empty())
        return nullptr;

    // An out-of-range playMode picks the first or last pattern instead of failing.
    return &patterns[(size_t) std::clamp (playMode, 0, (int) patterns.size() - 1)];
}

void Arpeggiator::rebuildNoteList()
{
    steps.clear();
    notePool.clear();
    hasPreStep = false;

    const auto* pattern = currentPattern();

    // Leaves steps empty, which makes startNextStep return without playing anything.
    if (input == nullptr || input->events.empty() || pattern == nullptr)
        return;

    // The pattern's own flags and the user settings combine, so "Down" with reverse on plays as
    // "Up".
    const bool reverse = (pattern->flags & ArpPattern::reverse) != 0 || reverseSetting;
    const bool mirror = (pattern->flags & ArpPattern::mirror) != 0 || mirrorSetting;
    const bool keepEnds = (pattern->flags & ArpPattern::mirrorKeepsEnds) != 0;

    // At most maxEvents input notes are used.
    orderedEvents.assign (input->events.begin(),
                          input->events.begin() + (std::ptrdiff_t) std::min (input->events.size(), NotesState::maxEvents));
    const auto byNote = [] (const NoteEvent& a, const NoteEvent& b) { return a.note < b.note; };

    if (preStepOctaves != 0)
    {
        // The pre-step note is the lowest held note, dropped by preStepOctaves octaves; it is
        // taken before any sorting.
        preStepNote = *std::min_element (orderedEvents.begin(), orderedEvents.end(), byNote);
        preStepNote.note -= 12 * preStepOctaves;
        hasPreStep = true;
    }

    if (pattern->kind != ArpPattern::asPlayed)
        std::sort (orderedEvents.begin(), orderedEvents.end(), byNote);

    // Sorting first means the shuffle starts from the same order however the notes were played.
    if (pattern->kind == ArpPattern::randomOther || pattern->kind == ArpPattern::randomOnce)
        shuffle (orderedEvents);

    notePool.assign (orderedEvents.begin(), orderedEvents.end());

    // Chord mode makes a single step that spans the whole pool; otherwise each note is its own
    // step.
    if (chordSetting)
        steps.push_back ({ 0, (int) notePool.size() });
    else
        for (int i = 0; i < (int) notePool.size(); ++i)
            steps.push_back ({ i, 1 });

    const auto baseSteps = steps.size();

    // Each octave appends a transposed copy of every base step. Three notes with octaveRange 2
    // give 9 steps and 9 pool notes.
    for (int octave = 1; octave <= std::clamp (octaveRange, 0, maxOctaveRange); ++octave)
    {
        for (size_t s = 0; s < baseSteps; ++s)
        {
            const auto source = steps[s];
            steps.push_back ({ (int) notePool.size(), source.count });

            for (int k = 0; k < source.count; ++k)
            {
                // The step is copied by value before the push, and the copies take notes from
                // source.first onwards.
                auto copy = notePool[(size_t) (source.first + k)];
                copy.note += 12 * octave;
                // The copies start with no offset, no id and no sustain hold.
                copy.sampleOffset = 0;
                copy.noteId = 0;
                copy.heldBySustain = false;
                notePool.push_back (copy);
            }
        }
    }

    // Reordering comes first, then reversal, then mirroring, so "Diverge" is the reversed converge
    // order.
    reorderSteps (*pattern);

    if (reverse)
        std::reverse (steps.begin(), steps.end());

    if (mirror && steps.size() > 1)
    {
        // The way back, read from the list itself (its storage never moves).
        const auto last = (int) steps.size() - (keepEnds ? 1 : 2);
        const auto first = keepEnds ? 0 : 1;

        for (int s = last; s >= first && steps.size() < steps.capacity(); --s)
            steps.push_back (steps[(size_t) s]);
    }

    // Transposition comes last and changes only the pitches, not the step order; the pre-step note
    // moves with them.
    if (octaveTranspose != 0)
    {
        for (auto& e : notePool)
            e.note += 12 * octaveTranspose;

        preStepNote.note += 12 * octaveTranspose;
    }
}

void Arpeggiator::reorderSteps (const ArpPattern& pattern)
{
    const auto n = (int) steps.size();

    if (! reordersSteps (pattern.kind, pattern.groupSize, n))
        return;

    // Steps are rebuilt from a copy, because the rule may take one index many times.
    stepsBeforeReorder.assign (steps.begin(), steps.end());
    steps.clear();

    forEachReorderedIndex (pattern.kind, pattern.groupSize, n, [this] (int index)
    {
        // A full list ends the rule early.
        if (steps.size() >= steps.capacity())
            return false;

        steps.push_back (stepsBeforeReorder[(size_t) index]);
        return true;
    });
}

int Arpeggiator::wrapIndex (int index, int count, bool reflectAllowed) const
{
    if (count <= 0)
        return 0;

    // In reflect mode, odd passes run backwards, and a negative index folds by its magnitude. With
    // count 4: 5 gives 2, 9 gives 1 and -1 gives 1.
    const auto magnitude = std::abs (index);

    if (wrapMode == wrapReflect && reflectAllowed)
    {
        const auto q = std::floor ((float) magnitude / (float) count);
        return std::fmod (q, 2.0f) == 1.0f ? count - (magnitude % count) - 1 : magnitude % count;
    }

    // Plain wrapping with count 4: -1 gives 3 and -4 gives 0, thanks to the outer modulo.
    if (index < 0)
        return (count - magnitude % count) % count;

    return index % count;
}

void Arpeggiator::rewind()
{
    cycleCount = 0;
    muted = false;
    position = 0;
    repeatCounter = 99;  // above every repeat count: the next trigger advances
}

void Arpeggiator::process (float* ticks, int numSamples)
{
    // At 120 BPM, 48000 Hz and 4 steps per beat, a step is 60 / 120 x 48000 / 4 = 6000 samples. A
    // free rate of 125 ms at 48000 Hz gives the same length.
    const auto stepLength = tempoSync ? (uint64_t) std::floor (60.0 / tempo * sampleRate / stepsPerBeat)
                                      : (uint64_t) ((double) (freeRate / 1000.0f) * sampleRate);
    const auto gateLength = (double) stepLength * gate;

    for (int i = 0; i < numSamples; ++i)
    {
        if (ticks[i] > 0.0f)
        {
            const bool pass = passesProbability (triggerProbability);

            // A tick of 0.5 asks for a rest. A failed probability check becomes a rest when
            // restOnFailure is set, and otherwise skips the step entirely.
            if (restOnFailure)
                startNextStep (i, ! pass || ticks[i] == 0.5f);
            else if (pass)
                startNextStep (i, ticks[i] == 0.5f);

            // Clears the failed tick in the caller's buffer.
            if (! pass)
                ticks[i] = 0.0f;
        }

        if (externalRelease)
        {
            // Here a tick of -1 releases every sounding note, and the gate length is ignored.
            if (ticks[i] == -1.0f)
                for (auto& note : sounding)
                    if (note.active)
                        endNote (note, i);
        }
        else
        {
            // A note lasts gate x step length samples: its note-off falls on the first
            // sample that many samples after its note-on.
            for (auto& note : sounding)
            {
                if (! note.active)
                    continue;

                if ((double) note.elapsed >= gateLength)
                    endNote (note, i);
                else
                    ++note.elapsed;
            }
        }
    }

    // Ended notes are only marked inactive inside the loop and are removed together here.
    removeInactiveNotes();
}

void Arpeggiator::startNextStep (int sampleIndex, bool rest)
{
    const auto* pattern = currentPattern();

    if (input == nullptr || pattern == nullptr || input->events.empty() || steps.empty())
        return;

    // Each step sounds repeatCount times. With repeatCount 2, the counter reads 1 after the step
    // starts, the next trigger replays the pending notes, and the one after that advances; 0 and 1
    // both advance on every trigger.
    bool advance = repeatCounter >= repeatCount;

    // A restart resets the cycle and forces an advance from step 0.
    if (restartFlag)
    {
        cycleCount = 0;
        muted = false;
        position = 0;
        restartFlag = false;
        advance = true;
    }

    if (advance)
    {
        repeatCounter = 0;
        const auto n = (int) steps.size();
        const auto wrapped = wrapIndex (position, n, false);

        // Each time the position has to wrap counts as one cycle. After cycleLimit cycles the
        // steps go on but stay muted until a rewind or restart clears muted.
        if (cycleLimit > 0 && wrapped != position && ++cycleCount >= cycleLimit)
        {
            cycleCount = 0;
            muted = true;
        }

        position = wrapped;
        pending.clear();

        // Several steps per trigger, position + k x interval apart. Take position 2, interval 2,
        // three notes per step and n = 5: indexes 2, 4 and then 6, which wraps to 1, or reflects
        // to 3 since k > 0.
        const auto indexCount = (notesPerStep > 1 && n > 1 && ! chordSetting) ? std::min (n, notesPerStep) : 1;

        for (int k = 0; k < indexCount; ++k)
        {
            const auto v = position + k * interval;
            // The random kind ignores position and draws each index.
            const auto stepIndex = pattern->kind == ArpPattern::random ? (n > 1 ? Random::next() % n : 0)
                                                                       : wrapIndex (v + indexOffset, n, k != 0);
            const auto step = steps[(size_t) stepIndex];

            for (int j = 0; j < step.count; ++j)
                addPending (notePool[(size_t) (step.first + j)]);
        }

        if (hasPreStep)
            addPending (preStepNote);

        // randomOther reshuffles the list whenever the next stride would pass either end.
        if (pattern->kind == ArpPattern::randomOther && (position + stride >= n || position + stride < 0))
            rebuildNoteList();

        position += stride;
    }

    // A pitch that is still sounding ends first, on the same sample.
    for (const auto& p : pending)
        for (auto& note : sounding)
            if (note.active && note.note == p.note)
                endNote (note, sampleIndex);

    removeInactiveNotes();

    const auto count = (int) pending.size();

    for (int k = 0; k < count; ++k)
    {
        // The velocity is worked out even for a rest, so the random source is drawn from either
        // way.
        const auto velocity = stepVelocity (pending[(size_t) k], k, count, sampleIndex);

        // A rest or a muted cycle sounds nothing, so it has nothing to end either.
        if (! muted && ! rest)
        {
            auto started = pending[(size_t) k];
            output.noteOn (started.note, velocity, started.event.channel, sampleIndex);
            // Takes the id from the output's last event, so the matching note-off can carry it.
            started.noteId = output.events.back().noteId;
            startSounding (started, sampleIndex);
        }
    }

    ++repeatCounter;
}

void Arpeggiator::addPending (const NoteEvent& event)
{
    if (pending.size() >= pending.capacity())
        return;

    ArpSoundingNote note;
    note.event = event;
    // The sounding pitch includes noteTranspose, while event keeps the held note's fields.
    note.note = event.note + noteTranspose;
    pending.push_back (note);
}

void Arpeggiator::startSounding (const ArpSoundingNote& note, int sampleIndex)
{
    // Full only when triggers outpace the gate by far: the oldest note makes room.
    if (sounding.size() >= sounding.capacity())
    {
        endNote (sounding.front(), sampleIndex);
        sounding.erase (sounding.begin());
    }

    sounding.push_back (note);
    sounding.back().elapsed = 0;
    sounding.back().active = true;
}

int Arpeggiator::stepVelocity (const ArpSoundingNote& note, int k, int count, int sampleIndex) const
{
    int velocity = note.event.velocity;

    if (fixedVelocity)
    {
        // A value from 0 to 100 maps to 1 to 127: 0 x 1.26 + 1 = 1 and 100 x 1.26 + 1 = 127.
        const auto v = fixedVelocityBuffer != nullptr ? (double) fixedVelocityBuffer[sampleIndex] : fixedVelocityValue;
        velocity = (int) (v * 1.26 + 1.0);
    }

    const auto h = humanizeBuffer != nullptr ? (double) humanizeBuffer[sampleIndex] : humanize;
    // A humanize of 100 gives a spread of 127. The jitter comes from Random::nextUnit() scaled to
    // run from -spread to +spread.
    const auto spread = (float) std::round (h * 1.27);
    const auto jitter = (int) std::round (Random::nextUnit() * 2.0f * spread - spread);

    int tilt = 0;

    if (count > 1)
    {
        // The tilt spreads velocities across the notes of a step. With count 3 and velocityTilt
        // 100, note 0 gets +63, note 1 gets 0 and note 2 gets -63.
        const auto rank = (float) (count - 1 - k) - 0.5f * (float) (count - 1);
        tilt = (int) std::round (rank / (float) (count - 1) * velocityTilt * 0.01f * 126.0f);
    }

    return std::clamp (velocity + jitter + tilt, 1, 127);
}

void Arpeggiator::endNote (ArpSoundingNote& note, int sampleIndex)
{
    // The note-off uses the transposed pitch and the id taken at note-on. The note is only marked
    // inactive, so loops over sounding stay valid.
    output.addNoteOff (note.event, note.note, sampleIndex, note.noteId);
    note.active = false;
}

void Arpeggiator::removeInactiveNotes()
{
    sounding.erase (std::remove_if (sounding.begin(), sounding.end(),
                                    [] (const ArpSoundingNote& note) { return ! note.active; }),
                    sounding.end());
}

} // namespace VornixDSP

//==============================================================================
ArpStage::ArpStage (std::vector<ArpPattern> patternList)
    : arpeggiator (std::move (patternList))
{
}

void ArpStage::prepare (double sampleRate)
{
    SyncStage::prepare (sampleRate);
    arpeggiator.prepare (1, sampleRate);
}

void ArpStage::setTransport (const TransportState& transport, bool isPlaying)
{
    SyncStage::setTransport (transport, isPlaying);
    // The stage's tempo, set by SyncStage, drives the step length when tempo sync is on.
    arpeggiator.tempo = tempo;
}

void ArpStage::setParameter (int index, float value)
{
    const auto rounded = (int) std::round (value);
    // Only a real change rebuilds, so re-sending the same value keeps the current list and
    // position.
    const auto rebuildIfChanged = [this] (auto& setting, auto newValue)
    {
        if (setting != newValue)
        {
            setting = newValue;
            arpeggiator.rebuildNoteList();
        }
    };

    switch (kindOf (index))
    {
        case 0: syncMode = rounded; break;
        // Percent to fraction with a floor of 0.01: 50 gives 0.5 of a step.
        case 1: arpeggiator.gate = std::max ((double) value / 100.0, 0.01); break;
        case 2: rebuildIfChanged (arpeggiator.playMode, rounded); break;
        case 3: rebuildIfChanged (arpeggiator.octaveRange, std::clamp (rounded, 0, VornixDSP::Arpeggiator::maxOctaveRange)); break;
        case 4: arpeggiator.repeatCount = rounded; break;
        case 5: rebuildIfChanged (arpeggiator.chordSetting, rounded != 0); break;
        case 6: rebuildIfChanged (arpeggiator.reverseSetting, rounded != 0); break;
        case 7: rebuildIfChanged (arpeggiator.mirrorSetting, rounded != 0); break;
        default: break;
    }
}

void ArpStage::render (int numSamples, int startOffset, float syncRatio, float freeRate)
{
    // At 120 BPM with syncRatio 1/16, the rate is 0.5 x 1000 x 4 / 16 = 125 ms and stepsPerBeat is
    // 0.25 x 16 = 4.
    const auto tempoRate = (float) (60.0 / tempo * 1000.0 * 4.0 * syncRatio);
    // Only mode 2 while the transport plays locks to the host. Mode 1, and mode 2 when stopped,
    // run free at the tempo-derived rate.
    const bool sync = syncMode == 2 && playing;
    const auto rate = (syncMode == 1 || syncMode == 2) ? tempoRate : freeRate;
    const auto stepsPerBeat = 0.25 / (double) syncRatio;

    clock.tempoSync = sync;
    clock.rate = rate;
    clock.stepsPerBeat = stepsPerBeat;
    arpeggiator.tempoSync = sync;
    arpeggiator.freeRate = rate;
    arpeggiator.stepsPerBeat = stepsPerBeat;

    clock.generateTicks (ticks, numSamples, startOffset);

    // The clock produces ticks even while the arpeggiator is off.
    if (on)
        arpeggiator.process (ticks, numSamples);
}

void ArpStage::restart()
{
    // Resets both the clock's count and the step position, so the pattern restarts on the next
    // tick.
    clock.sampleCounter = 0;
    arpeggiator.rewind();
}
