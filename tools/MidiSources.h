#pragma once

#include "tools/HostPath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <utility>
#include <vector>

// Timed MIDI for the headless host. Sequences hold their time stamps in seconds, in order;
// at equal times note-offs come first, so a note repeated at its own end plays again.

// The whole text as a number (localeFree::readNumberPrefix, nothing before or after it).
bool parseNumber (const juce::String& text, double& value);

// The largest note list or MIDI file read: far more notes than any piece holds.
constexpr juce::int64 maxMidiSourceBytes = 32 * 1024 * 1024;

// The tempos the play head runs at, from --bpm or a MIDI file.
constexpr double minPlayHeadBpm = 1.0;
constexpr double maxPlayHeadBpm = 999.0;

// A note list: one note per line, "<start s> <note 0-127> <velocity 1-127> <duration s>",
// fields separated by spaces, tabs or commas; '#' starts a comment. Each note becomes a
// note-on and a note-off on channel 1.
juce::Result parseNoteList (const juce::String& text, juce::MidiMessageSequence& sequence);

// A note list file; fails with the reason when it can't be read whole (see readTextFile).
juce::Result readNoteList (const HostPath& file, juce::MidiMessageSequence& sequence);

// A standard MIDI file: every track merged, each up to its End of Track event (what its
// chunk holds after that is ignored), tempo map applied, only channel messages kept. initialBpm receives the file's first tempo when it has one. A file whose header
// gives no usable time division is refused, and so is one with an event that can't be
// read (naming its offset), rather than read up to there, and one with a tempo beyond
// minPlayHeadBpm..maxPlayHeadBpm (naming its offset).
juce::Result readMidiFile (const HostPath& file, juce::MidiMessageSequence& sequence, double& initialBpm);

// The events of a sequence at sample positions (rounded to the nearest sample), handed
// out a stretch at a time, for renders too long to hold their events in one buffer.
class SampleSchedule
{
public:
    SampleSchedule (const juce::MidiMessageSequence& sequence, double sampleRate);

    // Adds the events in [start, start + numSamples) to events, at positions relative to
    // start, but no more than maxEvents: the stretch then ends before the first position
    // whose events would not all fit. Returns the length of the stretch taken. The events
    // at start are all taken, however many (see findBusiestPosition). Stretches are asked
    // for in order; earlier events are skipped.
    int take (juce::int64 start, int numSamples, juce::MidiBuffer& events,
              int maxEvents = std::numeric_limits<int>::max());

    // One past the position of the last event; 0 without events.
    juce::int64 getEndPosition() const noexcept;

    // The position that holds the most events, and how many it holds (0 without events).
    std::pair<juce::int64, int> findBusiestPosition() const noexcept;

private:
    struct Event
    {
        juce::int64 position;
        juce::MidiMessage message;
    };

    std::vector<Event> events;
    size_t next = 0;
};
