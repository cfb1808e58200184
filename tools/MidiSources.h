#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Timed MIDI for the headless host. Sequences hold their time stamps in seconds.

// The whole text as a finite decimal number (the C locale's strtod, no trailing text).
bool parseNumber (const juce::String& text, double& value);

// A note list: one note per line, "<start s> <note 0-127> <velocity 1-127> <duration s>",
// fields separated by spaces, tabs or commas; '#' starts a comment. Each note becomes a
// note-on and a note-off on channel 1; at equal times note-offs come first, so a note
// repeated at its own end plays again.
juce::Result parseNoteList (const juce::String& text, juce::MidiMessageSequence& sequence);

// A standard MIDI file: every track merged, tempo map applied, only channel messages
// kept. initialBpm receives the file's first tempo when it has one.
juce::Result readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, double& initialBpm);

// The sequence at sample positions (rounded to the nearest sample) for render().
juce::MidiBuffer toSamplePositions (const juce::MidiMessageSequence& sequence, double sampleRate);
