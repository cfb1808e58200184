#include "tools/MidiSources.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

bool parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.toStdString();
    char* end = nullptr;
    value = std::strtod (utf8.c_str(), &end);
    return ! utf8.empty() && end == utf8.c_str() + utf8.size() && std::isfinite (value);
}

namespace
{
    bool parseInteger (const juce::String& text, int low, int high, int& value)
    {
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 3)
            return false;

        value = text.getIntValue();
        return value >= low && value <= high;
    }

    bool isChannelMessage (const juce::MidiMessage& m)
    {
        return m.isNoteOnOrOff() || m.isController() || m.isPitchWheel() || m.isAftertouch()
            || m.isChannelPressure() || m.isProgramChange();
    }
}

juce::Result parseNoteList (const juce::String& text, juce::MidiMessageSequence& sequence)
{
    std::vector<juce::MidiMessage> messages;
    juce::StringArray lines;
    lines.addLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto lineNumber = juce::String (i + 1);
        const auto content = lines[i].upToFirstOccurrenceOf ("#", false, false);

        juce::StringArray fields;
        fields.addTokens (content, " \t,", "");
        fields.removeEmptyStrings();

        if (fields.isEmpty())
            continue;

        if (fields.size() != 4)
            return juce::Result::fail ("line " + lineNumber + ": expected <start> <note> <velocity> <duration>");

        double start = 0.0, duration = 0.0;
        int note = 0, velocity = 0;

        if (! parseNumber (fields[0], start) || start < 0.0)
            return juce::Result::fail ("line " + lineNumber + ": start must be a time in seconds, 0 or later");

        if (! parseInteger (fields[1], 0, 127, note))
            return juce::Result::fail ("line " + lineNumber + ": note must be a MIDI note number 0-127");

        if (! parseInteger (fields[2], 1, 127, velocity))
            return juce::Result::fail ("line " + lineNumber + ": velocity must be 1-127");

        if (! parseNumber (fields[3], duration) || duration <= 0.0)
            return juce::Result::fail ("line " + lineNumber + ": duration must be a positive time in seconds");

        messages.push_back (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity).withTimeStamp (start));
        messages.push_back (juce::MidiMessage::noteOff (1, note).withTimeStamp (start + duration));
    }

    std::stable_sort (messages.begin(), messages.end(), [] (const auto& a, const auto& b)
    {
        if (a.getTimeStamp() != b.getTimeStamp())
            return a.getTimeStamp() < b.getTimeStamp();

        return a.isNoteOff() && ! b.isNoteOff();
    });

    sequence.clear();

    for (const auto& m : messages)
        sequence.addEvent (m);

    sequence.updateMatchedPairs();
    return juce::Result::ok();
}

juce::Result readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, double& initialBpm)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return juce::Result::fail ("cannot open " + file.getFullPathName());

    juce::MidiFile midi;

    if (! midi.readFrom (stream))
        return juce::Result::fail (file.getFullPathName() + " is not a standard MIDI file");

    midi.convertTimestampTicksToSeconds();

    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);

    if (tempos.getNumEvents() > 0)
        if (const auto secondsPerQuarter = tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(); secondsPerQuarter > 0.0)
            initialBpm = 60.0 / secondsPerQuarter;

    sequence.clear();

    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* event : *midi.getTrack (track))
            if (isChannelMessage (event->message))
                sequence.addEvent (event->message);

    sequence.updateMatchedPairs();
    return juce::Result::ok();
}

juce::MidiBuffer toSamplePositions (const juce::MidiMessageSequence& sequence, double sampleRate)
{
    juce::MidiBuffer buffer;

    for (const auto* event : sequence)
        buffer.addEvent (event->message, (int) std::llround (event->message.getTimeStamp() * sampleRate));

    return buffer;
}
