#include "tools/MidiSources.h"

#include "core/LocaleFreeText.h"
#include "tools/InputFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

bool parseNumber (const juce::String& text, double& value)
{
    const auto utf8 = text.toStdString();
    return ! utf8.empty() && localeFree::readNumberPrefix (utf8, value) == utf8.size();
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

    struct Damage
    {
        size_t offset;          // in the file
        juce::String what;
        bool damaged = true;    // else a tempo the play head does not run at
    };

    // A tempo event's data, at the offset of its status byte. JUCE reads three bytes of
    // any tempo event, whatever its length.
    std::optional<Damage> checkTempo (const juce::uint8* data, juce::uint32 length, size_t offset)
    {
        if (length != 3)
            return Damage { offset, "a tempo event of " + juce::String (length) + " bytes, where a tempo takes 3" };

        const auto microseconds = ((juce::uint32) data[0] << 16) | ((juce::uint32) data[1] << 8) | data[2];

        if (microseconds == 0)
            return Damage { offset, "a tempo of no time per quarter note" };

        if (const auto bpm = 60.0e6 / microseconds; bpm < minPlayHeadBpm || bpm > maxPlayHeadBpm)
        {
            auto text = juce::String (bpm, 3);

            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

            return Damage { offset, "a tempo of " + text + " bpm", false };
        }

        return std::nullopt;
    }

    // The first byte of a track whose event can't be read, as the standard lays events out.
    // JUCE's reader ends the track there without a word (or, after a system-exclusive
    // message split into packets, reads its bytes as notes). What follows such a byte
    // can't be placed: an event's length comes from its status, and delta times look like
    // data. So the file is refused rather than read in part. A running status carries over
    // meta and system-exclusive events, as JUCE reads it. The track ends at its End of
    // Track event, whatever its chunk holds after it (writers pad chunks); end receives
    // where, or the chunk's size when there is none.
    std::optional<Damage> findDamage (const juce::uint8* track, size_t size, size_t trackOffset, size_t& end)
    {
        end = size;

        size_t i = 0;
        juce::uint8 runningStatus = 0;
        const auto at = [trackOffset] (size_t offset, const char* what) { return Damage { trackOffset + offset, what }; };
        constexpr const char* cutShort = "an event cut short by the end of its track";

        // A variable-length number: at most four bytes, within the track.
        const auto readNumber = [&] (juce::uint32& value) -> const char*
        {
            value = 0;

            for (int n = 0; n < 4; ++n)
            {
                if (i >= size)
                    return cutShort;

                const auto byte = track[i++];
                value = (value << 7) | (byte & 0x7fu);

                if ((byte & 0x80) == 0)
                    return nullptr;
            }

            return "a variable-length number longer than four bytes";
        };

        while (i < size)
        {
            const auto eventStart = i;
            juce::uint32 length = 0;

            if (const auto* fault = readNumber (length))
                return at (eventStart, fault);

            // A delta time at the end of its track: a track cut short, which may have lost a note-off.
            if (i == size)
                return at (eventStart, cutShort);

            const auto statusAt = i;
            auto status = track[i];

            if (status >= 0x80)
                ++i;
            else if (runningStatus == 0)
                return at (i, "a data byte with no status byte before it");
            else
                status = runningStatus;

            // A meta event (its type, then its length) or a system-exclusive message (its
            // length), which JUCE reads up to its first status byte: that must be its F7.
            if (status == 0xff || status == 0xf0)
            {
                int metaType = -1;

                if (status == 0xff)
                {
                    if (i == size)
                        return at (statusAt, cutShort);

                    metaType = track[i++];
                }

                const auto lengthAt = i;

                if (const auto* fault = readNumber (length))
                    return at (fault == cutShort ? statusAt : lengthAt, fault);

                if (length > size - i)
                    return at (statusAt, cutShort);

                const auto* data = track + i;
                i += length;

                if (status == 0xf0 && (length == 0 || data[length - 1] != 0xf7
                                       || std::any_of (data, data + length - 1, [] (auto b) { return b >= 0x80; })))
                    return at (statusAt, "a system-exclusive message that does not end with F7");

                if (metaType == 0x51)
                    if (auto fault = checkTempo (data, length, trackOffset + statusAt))
                        return fault;

                if (metaType == 0x2f)
                {
                    end = i;
                    return std::nullopt;
                }

                continue;
            }

            if (status == 0xf7)
                return at (statusAt, "a system-exclusive packet (F7), which is not read");

            for (int n = 1; n < juce::MidiMessage::getMessageLengthFromFirstByte (status); ++n, ++i)
            {
                if (i >= size)
                    return at (statusAt, cutShort);

                if (track[i] >= 0x80)
                    return at (i, "a status byte where a data byte belongs");
            }

            if (status < 0xf0)
                runningStatus = status;
        }

        return std::nullopt;
    }

    // The first damaged event of any track whose chunk fits in the file, the chunks found
    // as JUCE finds them (what else is wrong with the file, JUCE's reader refuses). readable
    // receives the file as JUCE is to read it: each track chunk cut after its End of Track
    // event, since JUCE reads on past it and would take what follows for events.
    std::optional<Damage> findDamage (const juce::MemoryBlock& file, juce::MemoryBlock& readable)
    {
        const auto* bytes = static_cast<const juce::uint8*> (file.getData());
        const auto size = file.getSize();
        const auto word = [bytes] (size_t at) { return juce::ByteOrder::bigEndianInt (bytes + at); };

        // The header, where JUCE finds it: at the start, or in the first words of a RIFF file.
        const auto isHeaderAt = [&] (size_t at) { return at + 14 <= size && word (at) == juce::ByteOrder::bigEndianInt ("MThd"); };
        size_t header = 0;

        if (size >= 4 && word (0) == juce::ByteOrder::bigEndianInt ("RIFF"))
            for (header = 4; header < 36 && ! isHeaderAt (header); header += 4) {}

        readable = file;

        if (! isHeaderAt (header))
            return std::nullopt;

        const auto numTracks = juce::ByteOrder::bigEndianShort (bytes + header + 10);
        juce::MemoryOutputStream cut;
        cut.write (bytes, header + 14);
        size_t chunk = header + 14;

        for (size_t n = 0; n < numTracks && chunk + 8 <= size; ++n)
        {
            const auto length = (size_t) word (chunk + 4);

            if (length > size - chunk - 8)
                break;

            auto kept = length;

            if (word (chunk) == juce::ByteOrder::bigEndianInt ("MTrk"))
                if (const auto damage = findDamage (bytes + chunk + 8, length, chunk + 8, kept))
                    return damage;

            cut.write (bytes + chunk, 4);
            cut.writeIntBigEndian ((int) kept);
            cut.write (bytes + chunk + 8, kept);
            chunk += 8 + length;
        }

        cut.write (bytes + chunk, size - chunk);
        readable = cut.getMemoryBlock();
        return std::nullopt;
    }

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

    juce::MemoryBlock readable;
    juce::MidiFile midi;

    // Before JUCE reads the tracks, which it does as far as they go.
    if (const auto damage = findDamage (data, readable))
    {
        const auto offset = "offset " + juce::String (damage->offset) + " (0x" + juce::String::toHexString ((juce::int64) damage->offset) + ")";

        if (damage->damaged)
            return juce::Result::fail (path + " is damaged at " + offset + ": " + damage->what);

        return juce::Result::fail (path + " has " + damage->what + " at " + offset + "; the play head runs at "
                                   + juce::String (minPlayHeadBpm) + " to " + juce::String (maxPlayHeadBpm) + " bpm");
    }

    // Without matching note-offs added: the events stay as the file has them.
    juce::MemoryInputStream stream (readable, false);

    if (! midi.readFrom (stream, false))
        return juce::Result::fail (path + " is not a standard MIDI file");

    // The division: ticks per quarter note, or SMPTE frames per second and ticks per frame.
    // 29 stands for 30 frames with drops, 29.97 a second.
    const auto division = (int) midi.getTimeFormat();
    const auto framesPerSecond = -(division >> 8);
    const auto ticksPerFrame = division & 0xff;
    const bool smpte = division < 0;

    if (division == 0 || (smpte && (ticksPerFrame == 0 || ! (framesPerSecond == 24 || framesPerSecond == 25
                                                             || framesPerSecond == 29 || framesPerSecond == 30))))
        return juce::Result::fail (path + " has a malformed header: its time division (" + juce::String (division & 0xffff)
                                   + ") gives no length to a tick");

    const auto frameRate = framesPerSecond == 29 ? 30000.0 / 1001.0 : (double) framesPerSecond;
    const TempoMap tempoMap (midi, smpte ? 1 : division);
    std::vector<juce::MidiMessage> messages;

    for (int track = 0; track < midi.getNumTracks(); ++track)
    {
        for (const auto* event : *midi.getTrack (track))
        {
            if (! isChannelMessage (event->message))
                continue;

            const auto tick = event->message.getTimeStamp();
            const auto seconds = smpte ? tick / (frameRate * ticksPerFrame) : tempoMap.toSeconds (tick);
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
