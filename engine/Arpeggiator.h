#pragma once

#include "core/NotesState.h"
#include "core/ProcessBlock.h"
#include "engine/Clock.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// One entry of the pattern catalogue: an ordering rule plus flags.
struct ArpPattern
{
    // Ordering rules; the names are those of the catalogue entries that introduce them.
    enum Kind
    {
        asPlayed = 0,
        ascending = 1,
        converge = 2,
        walkUp = 3,
        climbUp = 4,
        pinky = 5,
        thumb = 6,
        trance = 7,
        tranceUp = 8,
        morricone = 9,
        canblaster = 10,
        continueUp = 11,
        debussy = 12,
        gratitude = 13,
        ternarium = 14,
        random = 15,
        randomOther = 16,
        randomOnce = 17
    };

    enum Flags
    {
        reverse = 1,
        mirror = 2,          // append the way back
        mirrorKeepsEnds = 4  // the way back repeats the first and last step
    };

    ArpPattern (std::string patternName, int patternKind, std::initializer_list<int> flagList, int group);

    int kind;
    std::string name;
    int flags = 0;
    int groupSize;  // kinds 7 and 8 only

    // The 26 patterns, in catalogue order.
    static const std::vector<ArpPattern>& catalogue();

    // The instrument's play modes 0 to 4: "Normal", "Up", "Down", "Up & Down", "Random".
    static std::vector<ArpPattern> productPatterns();
};

// The notes that sound together on one step: a run of the arpeggiator's note pool, so
// that steps copy by value without allocating.
struct ArpStep
{
    int first = 0;
    int count = 0;
};

// A note the arpeggiator has started or is about to start.
struct ArpSoundingNote
{
    NoteEvent event;       // the held note (or its octave copy) it came from
    int note = 0;          // the sounding note number
    uint64_t elapsed = 0;  // samples since its note-on
    bool active = true;
    uint64_t noteId = 0;   // id of its note-on in the output, carried by its note-off
};

// The arpeggiator's output note list, handed to voice assignment in place of the held
// notes. Each block it holds the block's note-ons and note-offs, each at its own sample
// offset; every note-off carries the id of the note-on it ends.
class NotesStateArpeggiatorOut : public NotesState
{
public:
    NotesStateArpeggiatorOut();

    // Empties the block's events (clear-all), or removes the notes that ended.
    void clearChanged() override;

    bool keepsHeldNotes() const noexcept override { return ! clearAll; }

    // Appends a note-off for `note` at sampleOffset, taking the channel, key position and
    // per-note value of source.
    void addNoteOff (const NoteEvent& source, int note, int sampleOffset, uint64_t noteId);

    bool clearAll = true;
    std::vector<int> notesToRemove;
};

namespace VornixDSP
{

// Turns the held notes into a sequence of steps played one per clock trigger.
//
// Audio thread only. All lists live in storage reserved at construction: the step list
// holds every pattern of the largest held chord (NotesState::maxEvents notes) over the
// full octave range, with its way back.
class Arpeggiator : public ProcessBlock
{
public:
    static constexpr int maxOctaveRange = 5;
    static constexpr int maxPoolNotes = (int) NotesState::maxEvents * (maxOctaveRange + 1);
    static constexpr int maxSteps = 16 * maxPoolNotes;
    static constexpr int maxSoundingNotes = 2 * (maxPoolNotes + 1);

    explicit Arpeggiator (std::vector<ArpPattern> patternList);

    // Sets the held-note list the steps are built from; the output takes over its per-note
    // value sources (the provider is copied, so call this off the note path).
    void setInput (NotesState* heldNotes);

    // Rebuilds the step list from the held notes and the settings. The position is kept:
    // the sequence continues at the same index of the new list.
    void rebuildNoteList();

    // Starts steps at the clock's triggers and ends notes by the gate. May write 0 into
    // ticks where the trigger probability fails.
    void process (float* ticks, int numSamples);

    // The next trigger starts step 0 of a fresh cycle.
    void rewind();

    static constexpr int wrapNone = 0;
    static constexpr int wrapReflect = 1;
    int wrapIndex (int index, int count, bool reflectAllowed) const;

    int getNumSteps() const noexcept { return (int) steps.size(); }

    NotesStateArpeggiatorOut output;

    // Settings the stage writes.
    bool tempoSync = false;
    double gate = 0.5;             // fraction of the step
    int repeatCount = 1;
    double stepsPerBeat = 4.0;
    float freeRate = 250.0f;       // milliseconds per step
    double tempo = 120.0;
    int playMode = 0;              // index into the pattern list
    int octaveRange = 0;           // 0..maxOctaveRange
    bool reverseSetting = false;
    bool mirrorSetting = false;
    bool chordSetting = false;

    // Settings the instrument never changes.
    double triggerProbability = 100.0;  // percent
    bool restOnFailure = false;
    bool externalRelease = false;       // notes end at a trigger value of -1 instead of by the gate
    int stride = 1;
    int indexOffset = 0;
    int notesPerStep = 1;
    int interval = 1;
    int wrapMode = wrapNone;
    int octaveTranspose = 0;
    int preStepOctaves = 0;
    int noteTranspose = 0;
    int cycleLimit = 0;
    bool fixedVelocity = false;
    double fixedVelocityValue = 100.0;
    const float* fixedVelocityBuffer = nullptr;
    double humanize = 0.0;
    const float* humanizeBuffer = nullptr;
    float velocityTilt = 0.0f;          // percent
    bool restartFlag = false;

private:
    const ArpPattern* currentPattern() const noexcept;
    void startNextStep (int sampleIndex, bool rest);
    void endNote (ArpSoundingNote& note, int sampleIndex);
    void addPending (const NoteEvent& event);
    void startSounding (const ArpSoundingNote& note, int sampleIndex);
    void removeInactiveNotes();
    void reorderSteps (const ArpPattern& pattern);
    int stepVelocity (const ArpSoundingNote& note, int k, int count, int sampleIndex) const;

    std::vector<ArpPattern> patterns;
    NotesState* input = nullptr;

    std::vector<NoteEvent> notePool;
    std::vector<ArpStep> steps;
    std::vector<ArpStep> stepsBeforeReorder;
    std::vector<NoteEvent> orderedEvents;
    NoteEvent preStepNote;
    bool hasPreStep = false;

    std::vector<ArpSoundingNote> pending;
    std::vector<ArpSoundingNote> sounding;

    int position = 0;
    int repeatCounter = 0;
    int cycleCount = 0;
    bool muted = false;
};

} // namespace VornixDSP

// The arpeggiator with its clock, driven by the kernel once per rendered piece.
class ArpStage : public SyncStage
{
public:
    explicit ArpStage (std::vector<ArpPattern> patternList);

    void prepare (double sampleRate) override;
    void setTransport (const TransportState& transport, bool isPlaying) override;

    // A change of a parameter in the stage's map (other indices are ignored). The map gives
    // each parameter its kind: 0 sync mode, 1 gate, 2 play mode, 3 octave range, 4 repeat,
    // 5 chord, 6 reverse, 7 mirror (the instrument has no parameter for the last three).
    void setParameter (int index, float value);

    // Clock and arpeggiator over one piece of numSamples starting at startOffset in the
    // host block. syncRatio is the "ArpeggiatorSyncRate" ratio (a fraction of a whole
    // note), freeRate the "ArpeggiatorFreeRate" in milliseconds. The arpeggiator runs only
    // while the stage is on.
    void render (int numSamples, int startOffset, float syncRatio, float freeRate);

    // The first note after all keys were released: the next sample of a free-running clock
    // triggers and the sequence starts again at step 0.
    void restart();

    bool on = false;
    int syncMode = 0;  // 0 free rate, 1 free at the tempo's step length, 2 on the host's grid while it plays
    VornixDSP::Arpeggiator arpeggiator;
};
