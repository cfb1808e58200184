// tindrel_host: loads a VST3 bundle the way a DAW does, without a display, and prints
// its description or renders MIDI through it into a WAV file.

#include "tools/EditorCommand.h"
#include "tools/HeadlessHost.h"
#include "tools/MidiSources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>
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
  --midi <file.mid>      a standard MIDI file; all tracks, tempo map applied
  --out <file.wav>       the WAV file to write (24-bit unless --float)
  --float                write 32-bit float samples
  --rate <hz>            sample rate (default 44100)
  --block <n>            host block size (default 512)
  --seconds <s>          render exactly this long; by default the render runs to the
                         last event and on until the sound has died away (at most 30 s)
  --bpm <bpm>            tempo of the play head (default: the MIDI file's first tempo,
                         else 120); the play head runs in 4/4 from position 0

state options (every command):
  --state-in <file>      restore this state before anything else
  --set <param>=<value>  set a parameter to a plain value, parsed by the plug-in as if
                         typed into a host's value field; repeatable
  --set-normalised <param>=<value>
                         set a parameter to a normalised value 0..1; repeatable
  --state-out <file>     save the state afterwards (render: after rendering)
  <param> is the parameter's name or its numeric id, as 'info' lists them.

note list format:
  one note per line: <start seconds> <MIDI note 0-127> <velocity 1-127> <duration seconds>
  fields separated by spaces, tabs or commas; '#' starts a comment; channel 1.
  example:  0.0  60  100  0.5    # middle C for half a second

exit status: 0 on success, 1 when a file, the plug-in or a parameter fails,
2 for a malformed command line.
)";

    constexpr int failureStatus = 1;
    constexpr int usageStatus = 2;

    struct CommandError
    {
        juce::String message;
        int status = failureStatus;
    };

    [[noreturn]] void fail (const juce::String& message, int status = failureStatus)
    {
        throw CommandError { message, status };
    }

    void check (const juce::Result& result)
    {
        if (result.failed())
            fail (result.getErrorMessage());
    }

    //==============================================================================
    struct ParameterSetting
    {
        juce::String parameter;
        double value = 0.0;
        bool normalised = false;
    };

    struct Options
    {
        juce::String command;
        juce::File bundle, notes, midi, out, stateIn, stateOut;
        std::vector<ParameterSetting> settings;
        HostSettings host;
        std::optional<double> seconds, bpm;
        bool floatSamples = false;
        bool allParameters = false;
    };

    bool isSet (const juce::File& file)
    {
        return file != juce::File();
    }

    juce::File toFile (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    double toNumber (const juce::String& option, const juce::String& text, double low, double high)
    {
        double value = 0.0;

        if (! parseNumber (text, value) || value < low || value > high)
            fail (option + " needs a number from " + juce::String (low) + " to " + juce::String (high) + ", not '" + text + "'", usageStatus);

        return value;
    }

    ParameterSetting toSetting (const juce::String& option, const juce::String& text)
    {
        ParameterSetting setting;
        setting.parameter = text.upToFirstOccurrenceOf ("=", false, false).trim();
        setting.normalised = option == "--set-normalised";
        const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();

        if (setting.parameter.isEmpty() || ! text.contains ("=") || ! parseNumber (value, setting.value))
            fail (option + " needs <param>=<number>, not '" + text + "'", usageStatus);

        return setting;
    }

    Options parseArguments (const juce::StringArray& args)
    {
        Options options;

        if (args.size() < 2)
            fail ("expected a command and a bundle (see --help)", usageStatus);

        options.command = args[0];

        if (! juce::StringArray { "info", "render", "state" }.contains (options.command))
            fail ("unknown command '" + options.command + "' (see --help)", usageStatus);

        options.bundle = toFile (args[1]);

        const bool rendering = options.command == "render";
        const juce::StringArray renderOnly { "--notes", "--midi", "--out", "--float", "--rate", "--block", "--seconds", "--bpm" };

        for (int i = 2; i < args.size(); ++i)
        {
            const auto& option = args[i];

            if (renderOnly.contains (option) && ! rendering)
                fail (option + " applies to 'render' only", usageStatus);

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

            if (i + 1 >= args.size())
                fail (option.startsWith ("--") ? option + " needs a value" : "unexpected argument '" + option + "'", usageStatus);

            const auto value = args[++i];

            if (option == "--notes")                 options.notes = toFile (value);
            else if (option == "--midi")             options.midi = toFile (value);
            else if (option == "--out")              options.out = toFile (value);
            else if (option == "--state-in")         options.stateIn = toFile (value);
            else if (option == "--state-out")        options.stateOut = toFile (value);
            else if (option == "--rate")             options.host.sampleRate = toNumber (option, value, 8000.0, 384000.0);
            else if (option == "--block")            options.host.blockSize = (int) toNumber (option, value, 1.0, 65536.0);
            else if (option == "--seconds")          options.seconds = toNumber (option, value, 0.0, 3600.0);
            else if (option == "--bpm")              options.bpm = toNumber (option, value, 1.0, 999.0);
            else if (option == "--set" || option == "--set-normalised")
                options.settings.push_back (toSetting (option, value));
            else
                fail ("unknown option '" + option + "' (see --help)", usageStatus);
        }

        if (rendering)
        {
            if (isSet (options.notes) == isSet (options.midi))
                fail ("render needs exactly one of --notes and --midi", usageStatus);

            if (! isSet (options.out))
                fail ("render needs --out <file.wav>", usageStatus);
        }

        if (options.command == "state" && ! isSet (options.stateOut))
            fail ("state needs --state-out <file>", usageStatus);

        return options;
    }

    //==============================================================================
    std::unique_ptr<HeadlessHost> loadHost (const Options& options)
    {
        juce::String error;
        auto host = HeadlessHost::load (options.bundle, options.host, error);

        if (host == nullptr)
            fail (error);

        if (isSet (options.stateIn))
        {
            juce::MemoryBlock state;

            if (! options.stateIn.loadFileAsData (state))
                fail ("cannot read " + options.stateIn.getFullPathName());

            if (const auto result = host->restoreState (state); result.failed())
                fail (options.stateIn.getFullPathName() + ": " + result.getErrorMessage());
        }

        for (const auto& s : options.settings)
            check (s.normalised ? host->setParameterNormalised (s.parameter, (float) s.value)
                                : host->setParameterPlain (s.parameter, (float) s.value));

        return host;
    }

    void saveState (HeadlessHost& host, const juce::File& file)
    {
        const auto state = host.saveState();

        if (! file.replaceWithData (state.getData(), state.getSize()))
            fail ("cannot write " + file.getFullPathName());
    }

    juce::String describeBuses (const std::vector<HostedBus>& buses)
    {
        juce::StringArray texts;

        for (const auto& bus : buses)
            texts.add ("\"" + bus.name + "\" (" + bus.channels.getDescription() + ")");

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

        const auto parameters = host.getParameters();
        const auto automatable = std::count_if (parameters.begin(), parameters.end(), [] (const auto& p) { return p.isAutomatable; });
        std::cout << "Parameters:    " << automatable << " automatable, " << (parameters.size() - (size_t) automatable) << " not\n";

        for (const auto& p : parameters)
        {
            if (! (p.isAutomatable || allParameters))
                continue;

            std::cout << "  " << juce::String (p.index).paddedLeft (' ', 3)
                      << "  " << p.id.paddedRight (' ', 10)
                      << "  " << p.name.paddedRight (' ', 24)
                      << "  " << (p.minText + " .. " + p.maxText).paddedRight (' ', 24)
                      << "  default " << p.defaultText << " (" << juce::String (p.defaultValue, 3) << ")"
                      << "  value " << p.valueText;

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

        if (isSet (options.midi))
        {
            check (readMidiFile (options.midi, sequence, bpm));
            return sequence;
        }

        if (! options.notes.existsAsFile())
            fail ("cannot read " + options.notes.getFullPathName());

        if (const auto result = parseNoteList (options.notes.loadFileAsString(), sequence); result.failed())
            fail (options.notes.getFullPathName() + ": " + result.getErrorMessage());

        return sequence;
    }

    void append (juce::AudioBuffer<float>& destination, const juce::AudioBuffer<float>& source)
    {
        const auto start = destination.getNumSamples();
        destination.setSize (source.getNumChannels(), start + source.getNumSamples(), true);

        for (int channel = 0; channel < source.getNumChannels(); ++channel)
            destination.copyFrom (channel, start, source, channel, 0, source.getNumSamples());
    }

    // Renders through the last event, then on until the output has stayed below
    // -80 dBFS for half a second.
    juce::AudioBuffer<float> renderWithTail (HeadlessHost& host, const juce::MidiBuffer& events, int eventsEnd)
    {
        const auto rate = host.getSettings().sampleRate;
        const auto chunk = (int) (rate * 0.1);
        const auto quietNeeded = (int) (rate * 0.5);
        const auto tailLimit = (int) (rate * 30.0);
        constexpr float silence = 1.0e-4f;

        auto audio = host.render (events, eventsEnd).audio;
        int quiet = 0;

        for (int tail = 0; quiet < quietNeeded && tail < tailLimit; tail += chunk)
        {
            const auto more = host.render ({}, chunk).audio;
            append (audio, more);

            for (int i = 0; i < more.getNumSamples(); ++i)
            {
                float peak = 0.0f;

                for (int channel = 0; channel < more.getNumChannels(); ++channel)
                    peak = juce::jmax (peak, std::abs (more.getSample (channel, i)));

                quiet = peak < silence ? quiet + 1 : 0;
            }
        }

        return audio;
    }

    void writeWav (const juce::AudioBuffer<float>& audio, double rate, bool floatSamples, const juce::File& file)
    {
        if (! file.deleteFile())
            fail ("cannot replace " + file.getFullPathName());

        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen())
            fail ("cannot write " + file.getFullPathName());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(),
                                                                             floatSamples ? 32 : 24, {}, 0));

        if (writer == nullptr)
            fail ("cannot write a WAV file with " + juce::String (audio.getNumChannels()) + " channels at " + juce::String (rate) + " Hz");

        stream.release();

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            fail ("cannot write " + file.getFullPathName());
    }

    void render (const Options& options)
    {
        double bpm = 120.0;
        const auto sequence = readEvents (options, bpm);

        auto host = loadHost (options);
        host->setTransport ({ options.bpm.value_or (bpm), 4, 4, true });

        const auto rate = options.host.sampleRate;
        const auto events = toSamplePositions (sequence, rate);

        const auto audio = options.seconds.has_value()
                               ? host->render (events, (int) std::llround (*options.seconds * rate)).audio
                               : renderWithTail (*host, events, (int) std::llround (sequence.getEndTime() * rate) + 1);

        writeWav (audio, rate, options.floatSamples, options.out);

        if (isSet (options.stateOut))
            saveState (*host, options.stateOut);

        const auto peak = audio.getNumSamples() > 0 ? audio.getMagnitude (0, audio.getNumSamples()) : 0.0f;
        std::cout << "wrote " << options.out.getFullPathName() << ": "
                  << juce::String ((double) audio.getNumSamples() / rate, 3) << " s, "
                  << audio.getNumChannels() << " channels, " << (options.floatSamples ? "32-bit float" : "24-bit") << ", "
                  << juce::String (rate, 0) << " Hz, peak " << juce::Decibels::toString (juce::Decibels::gainToDecibels (peak), 1) << "FS\n";
    }

    void run (const Options& options)
    {
        if (options.command == "render")
        {
            render (options);
            return;
        }

        auto host = loadHost (options);

        if (options.command == "info")
            printInfo (*host, options.allParameters);

        if (isSet (options.stateOut))
            saveState (*host, options.stateOut);
    }
}

int main (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h") || args[0] == "help")
    {
        std::cout << helpText << getEditorCommandHelp();
        return args.isEmpty() ? usageStatus : 0;
    }

    if (args[0] == "editor")
        return runEditorCommand (args);

    // The hosted plug-in needs a message thread; this one is it. No window is opened.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        run (parseArguments (args));
    }
    catch (const CommandError& e)
    {
        std::cerr << "tindrel_host: error: " << e.message << std::endl;
        return e.status;
    }

    return 0;
}
