#include "tools/MidiSources.h"

#include "tools/DecimalNumber.h"
#include "tools/InputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

bool parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.toStdString();
    return ! utf8.empty() && readDecimalNumber (utf8, value) == utf8.size() && std::isfinite (value);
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

    // Sorts once and appends in order: a sequence inserts from its end, so this stays
    // linear where adding the events as they come would not.
    void fillInOrder (std::vector<juce::MidiMessage>& messages, juce::MidiMessageSequence& sequence)
    {
        const auto key = [] (const juce::MidiMessage& m) { return std::make_tuple (m.getTimeStamp(), m.isNoteOff() ? 0 : 1); };
        std::stable_sort (messages.begin(), messages.end(), [&key] (const auto& a, const auto& b) { return key (a) < key (b); });

        sequence.clear();

        for (const auto& m : messages)
            sequence.addEvent (m);
    }

    constexpr const char* noPieceNeedsMore = "more than any piece needs";

    // Seconds at a tick of a file counted in ticks per quarter note, through the tempo
    // changes of every track: one search per event, however many tempo changes there are.
    class TempoMap
    {
    public:
        TempoMap (const juce::MidiFile& file, int ticksPerQuarter)
            : ticksPerQuarterNote (ticksPerQuarter)
        {
            struct Change
            {
                double tick, secondsPerQuarter;
            };

            std::vector<Change> changes;

            for (int track = 0; track < file.getNumTracks(); ++track)
                for (const auto* event : *file.getTrack (track))
                    if (event->message.isTempoMetaEvent())
                        changes.push_back ({ event->message.getTimeStamp(), event->message.getTempoSecondsPerQuarterNote() });

            std::stable_sort (changes.begin(), changes.end(), [] (const auto& a, const auto& b) { return a.tick < b.tick; });

            if (! changes.empty())
                firstSecondsPerQuarter = changes.front().secondsPerQuarter;

            // 120 BPM until the first change; changes at one tick: the last holds.
            segments.push_back ({ 0.0, 0.0, 0.5 / ticksPerQuarterNote });

            for (const auto& change : changes)
            {
                auto& last = segments.back();
                const auto secondsPerTick = change.secondsPerQuarter / ticksPerQuarterNote;

                if (change.tick <= last.tick)
                    last.secondsPerTick = secondsPerTick;
                else
                    segments.push_back ({ change.tick, last.seconds + (change.tick - last.tick) * last.secondsPerTick, secondsPerTick });
            }
        }

        double toSeconds (double tick) const
        {
            const auto after = std::upper_bound (segments.begin(), segments.end(), tick,
                                                 [] (double t, const Segment& s) { return t < s.tick; });
            const auto& segment = after == segments.begin() ? segments.front() : *std::prev (after);
            return segment.seconds + (tick - segment.tick) * segment.secondsPerTick;
        }

        double firstSecondsPerQuarter = 0.0;

    private:
        struct Segment
        {
            double tick, seconds, secondsPerTick;
        };

        double ticksPerQuarterNote;
        std::vector<Segment> segments;
    };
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

    fillInOrder (messages, sequence);
    return juce::Result::ok();
}

juce::Result readNoteList (const HostPath& file, juce::MidiMessageSequence& sequence)
{
    juce::String text;

    if (const auto result = readTextFile (file, maxMidiSourceBytes, noPieceNeedsMore, text); result.failed())
        return result;

    if (const auto result = parseNoteList (text, sequence); result.failed())
        return juce::Result::fail (file.describe() + ": " + result.getErrorMessage());

    return juce::Result::ok();
}

juce::Result readMidiFile (const HostPath& file, juce::MidiMessageSequence& sequence, double& initialBpm)
{
    const auto path = file.describe();
    juce::MemoryBlock data;

    if (const auto result = readInputFile (file, maxMidiSourceBytes, noPieceNeedsMore, data); result.failed())
        return result;

    juce::MemoryInputStream stream (data, false);
    juce::MidiFile midi;

    // Without matching note-offs added: the events stay as the file has them.
    if (! midi.readFrom (stream, false))
        return juce::Result::fail (path + " is not a standard MIDI file");

    // The division: ticks per quarter note, or SMPTE frames per second and ticks per frame.
    const auto division = (int) midi.getTimeFormat();
    const auto framesPerSecond = -(division >> 8);
    const auto ticksPerFrame = division & 0xff;
    const bool smpte = division < 0;

    if (division == 0 || (smpte && (ticksPerFrame == 0 || ! (framesPerSecond == 24 || framesPerSecond == 25
                                                             || framesPerSecond == 29 || framesPerSecond == 30))))
        return juce::Result::fail (path + " has a malformed header: its time division (" + juce::String (division & 0xffff)
                                   + ") gives no length to a tick");

    const TempoMap tempoMap (midi, smpte ? 1 : division);
    std::vector<juce::MidiMessage> messages;

    for (int track = 0; track < midi.getNumTracks(); ++track)
    {
        for (const auto* event : *midi.getTrack (track))
        {
            if (! isChannelMessage (event->message))
                continue;

            const auto tick = event->message.getTimeStamp();
            const auto seconds = smpte ? tick / (framesPerSecond * ticksPerFrame) : tempoMap.toSeconds (tick);
            messages.push_back (event->message.withTimeStamp (seconds));
        }
    }

    if (tempoMap.firstSecondsPerQuarter > 0.0)
        initialBpm = 60.0 / tempoMap.firstSecondsPerQuarter;

    fillInOrder (messages, sequence);
    return juce::Result::ok();
}

//==============================================================================
SampleSchedule::SampleSchedule (const juce::MidiMessageSequence& sequence, double sampleRate)
{
    events.reserve ((size_t) sequence.getNumEvents());

    for (const auto* event : sequence)
    {
        const auto position = juce::jlimit (0.0, 1.0e18, event->message.getTimeStamp() * sampleRate);
        events.push_back ({ (juce::int64) std::llround (position), event->message });
    }
}

int SampleSchedule::take (juce::int64 start, int numSamples, juce::MidiBuffer& buffer, int maxEvents)
{
    while (next < events.size() && events[next].position < start)
        ++next;

    const auto end = start + numSamples;
    int taken = 0;

    while (next < events.size() && events[next].position < end)
    {
        const auto position = events[next].position;
        auto last = next;

        while (last < events.size() && events[last].position == position)
            ++last;

        const auto count = (int) (last - next);

        if (position > start && taken + count > maxEvents)
            return (int) (position - start);

        for (; next < last; ++next)
            buffer.addEvent (events[next].message, (int) (position - start));

        taken += count;
    }

    return numSamples;
}

juce::int64 SampleSchedule::getEndPosition() const noexcept
{
    return events.empty() ? 0 : events.back().position + 1;
}

std::pair<juce::int64, int> SampleSchedule::findBusiestPosition() const noexcept
{
    std::pair<juce::int64, int> busiest { 0, 0 };

    for (size_t first = 0, i = 0; i < events.size(); ++i)
    {
        if (events[i].position != events[first].position)
            first = i;

        if ((int) (i - first) + 1 > busiest.second)
            busiest = { events[first].position, (int) (i - first) + 1 };
    }

    return busiest;
}
