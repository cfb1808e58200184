// tindrel_host: loads a VST3 bundle the way a DAW does, without a display, and prints
// its description or renders MIDI through it into a WAV file.

#include "tools/CommandLine.h"
#include "tools/EditorCommand.h"
#include "tools/HeadlessHost.h"
#include "tools/MidiSources.h"
#include "tools/OutputFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <iostream>
#include <map>
#include <optional>

namespace
{
    const char* const helpText = R"(usage:
  tindrel_host info   <bundle.vst3> [--all] [state options]
  tindrel_host render <bundle.vst3> (--notes <file> | --midi <file.mid>) --out <file.wav> [options]
  tindrel_host state  <bundle.vst3> --state-out <file> [state options]
  tindrel_host --help

commands:
  info     print the plug-in's name, buses, MIDI flags, programs and parameters
           (id, name, range, default and current value as the plug-in shows them);
           --all also lists the non-automatable parameters (JUCE's stand-ins for
           MIDI controllers)
  render   render notes through the plug-in into a stereo WAV file
  state    write the plug-in's state to a file without rendering

render options:
  --notes <file>         a note list (format below)
  --midi <file.mid>      a standard MIDI file; all tracks, tempo map applied; a file
                         with an event that can't be read, or with a tempo outside 1 to
                         999 bpm, is refused, naming its offset
  --out <file.wav>       the WAV file to write (24-bit unless --float)
  --float                write 32-bit float samples
  --rate <hz>            sample rate in whole hertz, 8000 to 384000 (default 44100)
  --block <n>            host block size, 1 to 65536 (default 512)
  --seconds <s>          render exactly this long, up to 3600 s; by default the render
                         runs to the last event and on until the sound has died away:
                         the file ends after half a second below -80 dBFS that no
                         sound follows within 5 s, at most 30 s after the last event
                         (a warning on standard error says when that cuts a sound)
  --bpm <bpm>            tempo of the play head, 1 to 999 (default: the MIDI file's first
                         tempo, else 120); the play head runs in 4/4 from position 0

state options (every command):
  --state-in <file>      restore this state before anything else; a state the plug-in
                         refuses (damaged, cut short) is an error
  --set <param>=<value>  set a parameter to a value as typed into a host's value field,
                         read by the plug-in: a decimal number in the parameter's unit
                         ("-9" for Volume), a number with a unit the plug-in shows ("2s",
                         "250ms", "3500Hz", "30%"), a note value ("1/16") or a name it
                         shows ("On", "None"); a value outside the range 'info' lists, or
                         any other text, is an error; repeatable
  --set-normalised <param>=<value>
                         set a parameter to a normalised value 0..1; repeatable
  --state-out <file>     save the state afterwards (render: after rendering)
  <param> is the parameter's name or its numeric id, as 'info' lists them; each
  parameter is set once. Every other option is given once.

note list format:
  one note per line: <start seconds> <MIDI note 0-127> <velocity 1-127> <duration seconds>
  fields separated by spaces, tabs or commas; '#' starts a comment; channel 1.
  example:  0.0  60  100  0.5    # middle C for half a second

limits: notes and MIDI events end by 3600 s, at most 2048 at one instant (what a VST3
block carries); note lists and MIDI files are read up to 32 MB, states up to 128 MB.

files read: any kind, to the limit: a file, a device or a pipe (such as /dev/stdin or
<(...)); a named pipe without a writer reads as empty.

files written: --out and --state-out go to a temporary file beside the target, which
replaces it only once written in full, so a failed write (a full disk, a file-size limit)
or a signal that ends the process (Ctrl+C, timeout, a closed pipe) keeps the file that
was there and leaves no temporary file; a file replaced keeps its permissions. A
directory, a special file other than a device such as /dev/null, a file without write
permission, and a file that is an input or the other output (by any name) are refused.

locale: the character type (case folding, character classes) comes from the environment
(LC_ALL, LC_CTYPE, LANG), as hosts built on GTK or Qt take it; the plug-in runs under it.

exit status: 0 on success, 1 when a file, the plug-in or a parameter fails,
2 for a malformed command line (an option or a parameter given twice, two of its
files that are one file among them).
)";

    // The longest render: events after it are refused, not silently dropped.
    constexpr double maxRenderSeconds = 3600.0;

    //==============================================================================
    struct ParameterSetting
    {
        // Holds the option and its whole argument, so error messages quote what was typed, and
        // loadHost can name the first setting when a parameter is set twice.
        juce::String source;        // "--set Volume=-9", for messages
        juce::String parameter, text;
        // Parsed only for --set-normalised. For --set the text is handed to the plug-in unread.
        // The double is narrowed to float only when it is applied.
        double value = 0.0;         // --set-normalised
        bool normalised = false;
    };

    // Filled by parseArguments. An empty HostPath stands for an option not given, and host keeps
    // HostSettings' 44100 Hz and 512-sample defaults unless --rate or --block is given.
    struct Options
    {
        juce::String command;
        juce::File bundle;
        HostPath notes, midi, out, stateIn, stateOut;
        std::vector<ParameterSetting> settings;
        HostSettings host;
        // Empty unless given. An empty seconds lets renderInto end the file after the tail. An
        // empty bpm falls back to the MIDI file's first tempo, else 120.
        std::optional<double> seconds, bpm;
        bool floatSamples = false;
        bool allParameters = false;
    };

    bool isSet (const HostPath& file)
    {
        return ! file.isEmpty();
    }

    ParameterSetting toSetting (const juce::String& option, const juce::String& text)
    {
        ParameterSetting setting;
        setting.source = option + " " + text;
        // Splits at the first '=', so "Mode=a=b" sets parameter "Mode" to "a=b". Both sides are
        // trimmed, so "Volume = -9" works.
        setting.parameter = text.upToFirstOccurrenceOf ("=", false, false).trim();
        setting.normalised = option == "--set-normalised";
        setting.text = text.fromFirstOccurrenceOf ("=", false, false).trim();

        // A missing name, a missing value or no '=' at all ("Volume", "=3", "Volume=") is a usage
        // error here, before any plug-in is loaded.
        if (setting.parameter.isEmpty() || ! text.contains ("=") || setting.text.isEmpty())
            fail (option + " needs <param>=<value>, not '" + text + "'", usageStatus);

        // Only the normalised form is read as a number now. The --set text is left for the plug-in
        // to read in loadHost.
        if (setting.normalised && ! parseNumber (setting.text, setting.value))
            fail (option + " needs <param>=<number from 0 to 1>, not '" + text + "'", usageStatus);

        return setting;
    }

    // args[0] is the command and args[1] the bundle. Everything after them is flags or
    // option/value pairs, read left to right.
    Options parseArguments (const juce::StringArray& args)
    {
        Options options;

        if (args.size() < 2)
            fail ("expected a command and a bundle (see --help)", usageStatus);

        options.command = args[0];

        if (! juce::StringArray { "info", "render", "state" }.contains (options.command))
            fail ("unknown command '" + options.command + "' (see --help)", usageStatus);

        // The bundle is taken as given. Whether it exists or loads is found out only in
        // HeadlessHost::load.
        options.bundle = toFile (args[1]);

        const bool rendering = options.command == "render";
        const juce::StringArray renderOnly { "--notes", "--midi", "--out", "--float", "--rate", "--block", "--seconds", "--bpm" };
        SingleOptions single;

        for (int i = 2; i < args.size(); ++i)
        {
            const auto& option = args[i];

            // Render-only options fail on info and state instead of being ignored. For example,
            // "info x.vst3 --out a.wav" fails naming --out.
            if (renderOnly.contains (option) && ! rendering)
                fail (option + " applies to 'render' only", usageStatus);

            // Recorded before the flags are handled, so a repeated --float or --all is seen too.
            // The two --set forms are repeatable and skip it.
            if (option != "--set" && option != "--set-normalised")
                single.take (option);

            if (option == "--float")
            {
                options.floatSamples = true;
                continue;
            }

            if (option == "--all")
            {
                if (options.command != "info")
                    fail ("--all applies to 'info' only", usageStatus);

                options.allParameters = true;
                continue;
            }

            // Only flags come before this point, so every other word needs a value. A lone
            // trailing word gets "unexpected argument". Two stray words such as "foo bar" pair up
            // and fail below as the unknown option 'foo'.
            if (i + 1 >= args.size())
                fail (option.startsWith ("--") ? option + " needs a value" : "unexpected argument '" + option + "'", usageStatus);

            // The next word is taken as the value whatever it looks like, so "--out --float" names
            // a file "--float".
            const auto value = args[++i];

            if (option == "--notes")                 options.notes = toPath (option, value);
            else if (option == "--midi")             options.midi = toPath (option, value);
            else if (option == "--out")              options.out = toPath (option, value);
            else if (option == "--state-in")         options.stateIn = toPath (option, value);
            else if (option == "--state-out")        options.stateOut = toPath (option, value);
            else if (option == "--rate")             options.host.sampleRate = toWholeNumber (option, value, 8000, 384000);
            else if (option == "--block")            options.host.blockSize = toWholeNumber (option, value, 1, 65536);
            else if (option == "--seconds")          options.seconds = toNumber (option, value, 0.0, maxRenderSeconds);
            else if (option == "--bpm")              options.bpm = toNumber (option, value, minPlayHeadBpm, maxPlayHeadBpm);
            else if (option == "--set" || option == "--set-normalised")
                options.settings.push_back (toSetting (option, value));
            else
                fail ("unknown option '" + option + "' (see --help)", usageStatus);
        }

        // These checks run after the loop, so the order of the options doesn't matter.
        if (rendering)
        {
            // Equal answers mean both or neither were given, and both cases fail.
            if (isSet (options.notes) == isSet (options.midi))
                fail ("render needs exactly one of --notes and --midi", usageStatus);

            if (! isSet (options.out))
                fail ("render needs --out <file.wav>", usageStatus);
        }

        // 'info' takes --state-out as an option, but 'state' has nothing else to do without it.
        if (options.command == "state" && ! isSet (options.stateOut))
            fail ("state needs --state-out <file>", usageStatus);

        return options;
    }

    //==============================================================================
    // Refuses outputs that can't be written, or that are inputs or each other, before any
    // work is done.
    void checkFilesOf (const Options& options)
    {
        std::vector<NamedFile> inputs, outputs;

        // Each file is paired with its option name, so checkFiles can name the clashing options,
        // as in "--out is --state-in".
        const auto add = [] (std::vector<NamedFile>& files, const char* name, const HostPath& path)
        {
            if (isSet (path))
                files.push_back ({ name, path });
        };

        add (inputs, "--notes", options.notes);
        add (inputs, "--midi", options.midi);
        add (inputs, "--state-in", options.stateIn);
        add (outputs, "--out", options.out);
        add (outputs, "--state-out", options.stateOut);

        checkFiles (inputs, outputs);
    }

    std::unique_ptr<HeadlessHost> loadHost (const Options& options)
    {
        juce::String error;
        // Loading happens only after every command-line check has passed, since loading a plug-in
        // is the costly step.
        auto host = HeadlessHost::load (options.bundle, options.host, error);

        if (host == nullptr)
            fail (error);

        // The state is restored before the --set values, so a --set overrides the same parameter
        // in the restored state.
        if (isSet (options.stateIn))
            if (const auto result = host->restoreState (readStateFile (options.stateIn)); result.failed())
                fail (options.stateIn.describe() + ": " + result.getErrorMessage());

        // By any of its names: a parameter set twice would keep the later value without a word.
        std::map<const juce::AudioProcessorParameter*, juce::String> settings;

        // Every name is resolved through findParameter before anything is set, so "--set 5=1 --set
        // Volume=2" is caught when both reach one parameter. A name that finds no parameter is
        // skipped here and left to the setter in the next loop.
        for (const auto& s : options.settings)
            if (const auto* parameter = host->findParameter (s.parameter); parameter != nullptr)
                if (const auto [earlier, isNew] = settings.emplace (parameter, s.source); ! isNew)
                    fail (s.source + ": " + parameter->getName (128) + " is set twice (first by " + earlier->second + ")", usageStatus);

        // Applied in command-line order. With each parameter set at most once, the order only
        // matters where the plug-in couples parameters.
        for (const auto& s : options.settings)
            check (s.normalised ? host->setParameterNormalised (s.parameter, (float) s.value)
                                : host->setParameterText (s.parameter, s.text));

        return host;
    }

    juce::String describeBuses (const std::vector<HostedBus>& buses)
    {
        juce::StringArray texts;

        for (const auto& bus : buses)
            texts.add ("\"" + bus.name + "\" (" + bus.channels.getDescription() + ")");

        // Gives, for example, "Main" (Stereo) for each bus, joined by commas, and "none" for a
        // plug-in with no buses on that side.
        return texts.isEmpty() ? "none" : texts.joinIntoString (", ");
    }

    void printInfo (const HeadlessHost& host, bool allParameters)
    {
        const auto info = host.describe();
        const auto yesNo = [] (bool b) { return b ? "yes" : "no"; };

        std::cout << "Name:          " << info.name << "\n"
                  << "Manufacturer:  " << info.manufacturer << "\n"
                  << "Version:       " << info.version << "\n"
                  << "Category:      " << info.category << "\n"
                  << "Synth:         " << yesNo (info.isSynth) << "\n"
                  << "MIDI input:    " << yesNo (info.acceptsMidi) << "\n"
                  << "MIDI output:   " << yesNo (info.producesMidi) << "\n"
                  << "Input buses:   " << describeBuses (info.inputs) << "\n"
                  << "Output buses:  " << describeBuses (info.outputs) << "\n"
                  << "Programs:      " << (info.programs.isEmpty() ? "none" : "\"" + info.programs.joinIntoString ("\", \"") + "\"") << "\n";

        // Counts all parameters, hidden ones included, so the totals are the same with or without
        // --all. For example, 12 parameters of which 3 are automatable prints "3 automatable, 9
        // not".
        const auto parameters = host.getParameters();
        const auto automatable = std::count_if (parameters.begin(), parameters.end(), [] (const auto& p) { return p.isAutomatable; });
        std::cout << "Parameters:    " << automatable << " automatable, " << (parameters.size() - (size_t) automatable) << " not\n";

        for (const auto& p : parameters)
        {
            if (! (p.isAutomatable || allParameters))
                continue;

            // Columns are padded but never cut: the index is right-aligned to 3, id to 10, name
            // and range to 24. A longer value pushes the rest of its line to the right. The
            // default shows both its text and its normalised value to three decimals.
            std::cout << "  " << juce::String (p.index).paddedLeft (' ', 3)
                      << "  " << p.id.paddedRight (' ', 10)
                      << "  " << p.name.paddedRight (' ', 24)
                      << "  " << (p.minText + " .. " + p.maxText).paddedRight (' ', 24)
                      << "  default " << p.defaultText << " (" << juce::String (p.defaultValue, 3) << ")"
                      << "  value " << p.valueText;

            // Continuous parameters carry JUCE's default step count, so steps are shown only for
            // discrete ones.
            if (p.isDiscrete)
                std::cout << "  [" << p.numSteps << " steps]";

            if (p.isBypass)
                std::cout << "  [bypass]";

            std::cout << "\n";
        }
    }

    //==============================================================================
    juce::MidiMessageSequence readEvents (const Options& options, double& bpm)
    {
        juce::MidiMessageSequence sequence;
        // parseArguments has made sure exactly one of the two is set.
        const auto& file = isSet (options.midi) ? options.midi : options.notes;

        // Only readMidiFile is given bpm, so a note list leaves the caller's 120 in place.
        check (isSet (options.midi) ? readMidiFile (file, sequence, bpm) : readNoteList (file, sequence));

        // Written as a negated <= so that a NaN end time is refused too, where end >
        // maxRenderSeconds would let it through.
        if (const auto end = sequence.getEndTime(); ! (end <= maxRenderSeconds))
            fail (file.describe() + ": the events run to " + juce::String (end, 1) + " s, past the longest render ("
                  + juce::String (maxRenderSeconds, 0) + " s)");

        return sequence;
    }

    // Events at one sample go to the plug-in in one block, which carries only so many.
    void checkEventsFitBlocks (const Options& options, const SampleSchedule& schedule)
    {
        // A block can be cut short to split events at different positions, but not events at one
        // sample. More than maxEventsPerBlock there would be dropped without a word, so the input
        // is refused before the plug-in loads. The position is shown in seconds, e.g. 22050 at
        // 44100 Hz gives 0.500000 s.
        const auto [position, count] = schedule.findBusiestPosition();

        if (count > HeadlessHost::maxEventsPerBlock)
            fail ((isSet (options.midi) ? options.midi : options.notes).describe() + ": " + juce::String (count)
                  + " events at one instant (" + juce::String ((double) position / options.host.sampleRate, 6)
                  + " s); a VST3 plug-in takes at most " + juce::String (HeadlessHost::maxEventsPerBlock) + " at once");
    }

    // The longest a render without a length runs on after the last event.
    constexpr double maxTailSeconds = 30.0;

    struct RenderSummary
    {
        juce::int64 numSamples = 0;
        float peak = 0.0f;
        bool tailCut = false;       // ended maxTailSeconds after the last event before the sound was gone
    };

    // Renders block by block straight into the writer. Without a length the render runs
    // through the last event, then on until the output has stayed below -80 dBFS for half a
    // second, where the file ends. A long delay's next echo can follow a longer silence, so
    // the render listens on for 5 s (longer than the plug-in's longest delay) before it takes
    // the sound for gone, holding that quiet back: a sound then writes it and the render
    // goes on. At most maxTailSeconds after the last event.
    RenderSummary renderInto (juce::AudioFormatWriter& writer, HeadlessHost& host, SampleSchedule& schedule,
                              std::optional<juce::int64> length)
    {
        // At 44100 Hz these give quietEnd 22050, listen 220500 and tailLimit 1323000 samples. A
        // silence of 1e-4 is -80 dBFS.
        const auto rate = host.getSettings().sampleRate;
        const auto blockSize = host.getSettings().blockSize;
        const auto eventsEnd = schedule.getEndPosition();
        const auto quietEnd = (juce::int64) (rate * 0.5);
        const auto listen = (juce::int64) (rate * 5.0);
        const auto tailLimit = (juce::int64) (rate * maxTailSeconds);
        constexpr float silence = 1.0e-4f;

        // The quiet past quietEnd, until the render knows whether a sound follows.
        juce::AudioBuffer<float> held (host.getInstance().getMainBusNumOutputChannels(),
                                       length.has_value() ? 0 : (int) (listen + blockSize));
        // Held quiet is at most listen samples when a block starts, and a block adds at most
        // blockSize, hence the buffer size. With a length every sample counts as sound and nothing
        // is held, so the buffer is empty.
        int numHeld = 0;

        RenderSummary summary;
        juce::int64 position = 0, quiet = 0;
        juce::MidiBuffer events;
        // After the first failed write nothing more is written and the loop stops. OutputFile's
        // commit reports the failure.
        bool written = true;

        // The file reports why a write fails (commit fails).
        const auto write = [&] (const juce::AudioBuffer<float>& from, int start, int count)
        {
            if (count > 0)
                written = written && writer.writeFromAudioSampleBuffer (from, start, count);

            summary.numSamples += count;
        };

        // Without a length the loop stops once quiet reaches quietEnd + listen or tailLimit has
        // passed since the last event. For example, sound dying at 2 s after a last event at 1 s
        // ends the loop near 7.5 s, with the file ending at 2.5 s.
        while (written && (length.has_value() ? position < *length
                                              : position < eventsEnd || (quiet < quietEnd + listen && position - eventsEnd < tailLimit)))
        {
            // A block ends early where its events would be more than the plug-in takes at once.
            events.clear();
            // The block is blockSize long, shorter only to land exactly on the length: with length
            // 1000, block 512 and position 512 it is 488. value_or makes the bound blockSize when
            // no length is given. take may shorten it further to keep events within the limit.
            const auto n = schedule.take (position, (int) std::min<juce::int64> (blockSize, length.value_or (position + blockSize) - position),
                                          events, HeadlessHost::maxEventsPerBlock);
            // With no block sizes given, render passes these n samples as one block, since n never
            // exceeds blockSize.
            const auto audio = host.render (events, n).audio;

            // Until the last event every sample counts as sound.
            int lastSound = -1;

            for (int i = 0; i < n; ++i)
            {
                float peak = 0.0f;

                for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                    peak = juce::jmax (peak, std::abs (audio.getSample (channel, i)));

                summary.peak = juce::jmax (summary.peak, peak);

                // A fixed length marks every sample as sound, so its file is exactly length
                // samples long.
                if (length.has_value() || position + i < eventsEnd || peak >= silence)
                    lastSound = i;
            }

            if (lastSound >= 0)
            {
                // Held quiet lay between earlier audio and this sound, so it is written first,
                // keeping the file's timing intact.
                write (held, 0, numHeld);
                write (audio, 0, lastSound + 1);
                numHeld = 0;
                quiet = 0;
            }

            // What follows the last sound: written up to quietEnd, held past it.
            const auto start = lastSound + 1;
            // After the last sound, samples are written until quiet reaches quietEnd, and the rest
            // are held. With quiet at 22000, quietEnd 22050 and 500 quiet samples, 50 are written
            // and 450 held. The lower limit 0 covers quiet already past quietEnd.
            const auto toWrite = (int) juce::jlimit<juce::int64> (0, n - start, quietEnd - quiet);
            write (audio, start, toWrite);

            for (int channel = 0; channel < audio.getNumChannels(); ++channel)
                held.copyFrom (channel, numHeld, audio, channel, start + toWrite, n - start - toWrite);

            numHeld += n - start - toWrite;
            // quiet counts every sample since the last sound, written or held. Its reset above
            // makes it start from this block's silent end.
            quiet += n - start;
            position += n;
        }

        // Without a length, only the bound ends a render before the sound is known to be gone.
        summary.tailCut = written && ! length.has_value() && quiet < quietEnd + listen;
        return summary;
    }

    void render (const Options& options)
    {
        // Files, events and their density are all checked before loadHost, so a bad input fails
        // without loading the plug-in.
        checkFilesOf (options);

        double bpm = 120.0;
        const auto rate = options.host.sampleRate;
        SampleSchedule schedule (readEvents (options, bpm), rate);
        checkEventsFitBlocks (options, schedule);

        auto host = loadHost (options);
        // An explicit --bpm overrides the tempo readEvents took from the MIDI file.
        host->setTransport ({ options.bpm.value_or (bpm), 4, 4, true });

        const auto channels = host->getInstance().getMainBusNumOutputChannels();

        OutputFile out (options.out);
        check (out.open());

        auto stream = out.createStream();
        juce::WavAudioFormat wav;
        // On success JUCE's writer takes ownership of the stream, which is why the unique_ptr
        // releases it only after the null check. On failure the stream is still freed by its
        // owner.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels,
                                                                             options.floatSamples ? 32 : 24, {}, 0));

        if (writer == nullptr)
            fail ("cannot write a WAV file with " + juce::String (channels) + " channels at " + juce::String (rate) + " Hz");

        stream.release();

        // Rounds to the nearest sample, e.g. 1.5 s at 44100 Hz gives 66150 samples.
        const auto length = options.seconds.has_value() ? std::optional<juce::int64> (std::llround (*options.seconds * rate))
                                                         : std::nullopt;
        const auto summary = renderInto (*writer, *host, schedule, length);

        // This must come before commit, so that the file which replaces the target holds a
        // complete header.
        writer.reset();     // finishes the header
        check (out.commit());

        if (summary.tailCut)
            std::cerr << "tindrel_host: warning: the sound had not died away " << juce::String (maxTailSeconds, 0)
                      << " s after the last event; " << options.out.describe() << " ends there (--seconds renders longer)" << std::endl;

        // Saved after rendering, so the state includes whatever the plug-in changed while playing.
        if (isSet (options.stateOut))
            writeStateFile (*host, options.stateOut);

        // The peak is shown in dBFS, e.g. a peak of 0.5 prints about -6.0 dBFS.
        std::cout << "wrote " << options.out.describe() << ": "
                  << juce::String ((double) summary.numSamples / rate, 3) << " s, "
                  << channels << " channels, " << (options.floatSamples ? "32-bit float" : "24-bit") << ", "
                  << juce::String (rate, 0) << " Hz, peak " << juce::Decibels::toString (juce::Decibels::gainToDecibels (summary.peak), 1) << "FS\n";
    }

    // render does its own file checks and loading, because it reads and checks the events first.
    // The other commands check, load, then print and/or save.
    void run (const Options& options)
    {
        if (options.command == "render")
        {
            render (options);
            return;
        }

        checkFilesOf (options);
        auto host = loadHost (options);

        if (options.command == "info")
            printInfo (*host, options.allParameters);

        if (isSet (options.stateOut))
            writeStateFile (*host, options.stateOut);
    }
}

namespace
{
    // Every build logs JUCE's assertions (the tests catch them). The host reports its own
    // failures in one line; what JUCE asserts on the way there (a WAV writer that can no
    // longer seek in a full file) is not for its users. Other log lines go to stderr.
    class HostLogger : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            // Only lines starting with this exact prefix are dropped. Any other message JUCE logs
            // still reaches standard error.
            if (! message.startsWith ("JUCE Assertion failure"))
                std::cerr << message << std::endl;
        }
    };
}

int main (int argc, char** argv)
{
    HostLogger logger;
    juce::Logger::setCurrentLogger (&logger);
    // Declared after logger, so it is destroyed first and the logger is detached before the object
    // it points to goes away, on every return path.
    const juce::ScopeGuard restoreLogger { [] { juce::Logger::setCurrentLogger (nullptr); } };

    // Not through juce::String::fromUTF8, which garbles bytes that are not UTF-8: a file
    // name may hold any.
    const auto args = readArguments (argc, argv);

    // A help word anywhere prints help, so "render x.vst3 --help" prints help too. No arguments at
    // all print it but exit with usageStatus.
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h") || args[0] == "help")
    {
        std::cout << helpText << getEditorCommandHelp();
        return args.isEmpty() ? usageStatus : 0;
    }

    // The character type from the environment, as hosts built on GTK or Qt set it (they set
    // the whole locale): the C library's case folding, which JUCE's text comparisons use,
    // follows it. Numbers keep the C locale's form.
    std::setlocale (LC_CTYPE, "");

    // Past a file-size limit a write fails and is reported, instead of ending the process.
    std::signal (SIGXFSZ, SIG_IGN);
    // Installed before any output file is opened, so a signal during a write can't leave a
    // temporary file behind.
    OutputFile::removeTemporaryFilesOnSignals();

    // The editor command returns before the JUCE initialiser below is created here.
    if (args[0] == "editor")
        return runEditorCommand (args);

    // The hosted plug-in needs a message thread; this one is it. No window is opened.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        // Parsing sits inside the try, so malformed command lines also end with a one-line error
        // and their status.
        run (parseArguments (args));
    }
    catch (const CommandError& e)
    {
        std::cerr << "tindrel_host: error: " << e.message << std::endl;
        return e.status;
    }

    return 0;
}
