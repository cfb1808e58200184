// tindrel_host editor: the plug-in's editor in a window while it plays, driven by a script
// of user actions; the parameters and the editor's size are printed at the end.

#include "tools/EditorCommand.h"

#include "tools/ApplicationProcess.h"
#include "tools/CommandLine.h"
#include "tools/EditorScript.h"
#include "tools/EditorSession.h"
#include "tools/InputFile.h"
#include "tools/MidiSources.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <iostream>

namespace
{
    // Joined with editorActionsHelp by getEditorCommandHelp, so the list of actions follows these
    // options in --help.
    const char* const editorCommandHelp = R"(
editor command:
  tindrel_host editor <bundle.vst3> [options] [<actions>...]

  opens the plug-in's editor in a window on the X display (DISPLAY; under Xvfb use
  a screen larger than the editor) while the plug-in plays as in a DAW, performs the
  actions with the real pointer and keyboard (XTest), then prints the parameters and
  the editor's size. Actions come from the arguments and from --script files, in the
  order given; each is followed by a settling pause.

  --script <file>        actions, one a line; '#' starts a comment; up to 1 MB;
                         repeatable (every other option is given once)
  --rate <hz>            sample rate in whole hertz, 8000 to 384000 (default 44100)
  --block <n>            host block size, 1 to 65536 (default 512)
  --bpm <bpm>            tempo of the play head, which runs from 0 in 4/4 (default 120)
  --settle <ms>          whole milliseconds of message-loop time after each action,
                         0 to 10000 (default 100)
  --state-in <file>      restore this state before opening the editor
  --state-out <file>     save the state at the end

  example:
    tindrel_host editor Plugin.vst3 "click 700 300; wait 500; screenshot shot.png"

)";
    // Far longer than any script needs.
    constexpr juce::int64 maxScriptBytes = 1024 * 1024;

    // Everything the command line gives, gathered before the JUCE runtime starts in
    // runEditorCommand, so a usage error costs no window and no plug-in load.
    struct EditorOptions
    {
        juce::File bundle;
        HostPath stateIn, stateOut;
        // Kept only so checkEditorFiles can refuse an output that is one of the scripts; their
        // actions are already in actions.
        std::vector<HostPath> scripts;
        EditorSessionSettings session;
        std::vector<EditorAction> actions;
    };

    // origin prefixes the parse error to say where the bad action came from: empty for an inline
    // argument, the script's path and ": " for a --script file.
    void addActions (const juce::String& script, const juce::String& origin, EditorOptions& options)
    {
        if (const auto result = parseEditorScript (script, options.actions); result.failed())
            fail (origin + result.getErrorMessage(), usageStatus);
    }

    EditorOptions parseEditorArguments (const juce::StringArray& args)
    {
        // args[0] is "editor", so the bundle must come second, before any option.
        if (args.size() < 2 || args[1].startsWith ("--"))
            fail ("editor needs a bundle (see --help)", usageStatus);

        EditorOptions options;
        options.bundle = toFile (args[1]);
        SingleOptions single;

        // Inline actions and --script files are appended in the order given, so "click 1 2"
        // --script a.txt "wait 5" runs the click, then a.txt's actions, then the wait.
        for (int i = 2; i < args.size(); ++i)
        {
            const auto& argument = args[i];

            if (! argument.startsWith ("--"))
            {
                addActions (argument, {}, options);
                continue;
            }

            if (i + 1 >= args.size())
                fail (argument + " needs a value", usageStatus);

            // --script alone may repeat; any other option given a second time fails in take before
            // its value is read.
            if (argument != "--script")
                single.take (argument);

            const auto value = args[++i];

            if (argument == "--script")
            {
                const auto file = toPath (argument, value);
                juce::String script;
                // The script is read and parsed while the command line is parsed, so a missing or
                // malformed script fails before anything opens.
                check (readTextFile (file, maxScriptBytes, "more than any script needs", script));
                addActions (script, file.describe() + ": ", options);
                options.scripts.push_back (file);
            }
            else if (argument == "--rate")      options.session.host.sampleRate = toWholeNumber (argument, value, 8000, 384000);
            else if (argument == "--block")     options.session.host.blockSize = toWholeNumber (argument, value, 1, 65536);
            else if (argument == "--bpm")       options.session.bpm = toNumber (argument, value, 1.0, 999.0);
            else if (argument == "--settle")    options.session.settleMs = toWholeNumber (argument, value, 0, 10000);
            else if (argument == "--state-in")  options.stateIn = toPath (argument, value);
            else if (argument == "--state-out") options.stateOut = toPath (argument, value);
            else
                fail ("unknown option '" + argument + "' (see --help)", usageStatus);
        }

        return options;
    }

    // Outputs that can't be written, or that are inputs or each other, are refused before
    // the editor opens. Screenshots may name one file again (the last one stays).
    void checkEditorFiles (const EditorOptions& options)
    {
        std::vector<NamedFile> inputs, outputs, screenshots;

        if (! options.stateIn.isEmpty())
            inputs.push_back ({ "--state-in", options.stateIn });

        for (const auto& script : options.scripts)
            inputs.push_back ({ "--script", script });

        if (! options.stateOut.isEmpty())
            outputs.push_back ({ "--state-out", options.stateOut });

        // Screenshots naming one file, as identify sees it ("a.png" and "./a.png"), collapse into
        // one output, so a script that shoots one file twice is not refused as two outputs being
        // one file; the first action naming it is kept for messages.
        for (const auto& action : options.actions)
        {
            if (action.verb != "screenshot")
                continue;

            const auto path = HostPath::fromText (action.text);
            const auto taken = [&path] (const NamedFile& other) { return identify (other.path) == identify (path); };

            if (std::none_of (screenshots.begin(), screenshots.end(), taken))
                screenshots.push_back ({ "'" + action.source + "'", path });
        }

        // Still checked together with --state-out and the inputs, so a screenshot that would
        // overwrite the state or a script is refused.
        outputs.insert (outputs.end(), screenshots.begin(), screenshots.end());
        checkFiles (inputs, outputs);
    }

    void runEditor (EditorOptions options)
    {
        checkEditorFiles (options);

        // The state is read before the plug-in loads, so an unreadable or oversized file fails
        // without opening a window.
        if (! options.stateIn.isEmpty())
            options.session.state = readStateFile (options.stateIn);

        juce::String error;
        auto session = EditorSession::start (options.bundle, options.session, error);

        if (session == nullptr)
            fail (error);

        // start has already opened the editor and the audio is running when the first action runs;
        // the first failing action ends the command with failureStatus.
        if (const auto result = runEditorScript (*session, options.actions, std::cout); result.failed())
            fail (result.getErrorMessage());

        printParameters (*session, std::cout);
        printEditorSize (*session, std::cout);

        // Saved after every action, including 'close' or 'set', so the file holds the state the
        // script left.
        if (! options.stateOut.isEmpty())
            writeStateFile (session->getHost(), options.stateOut);
    }
}

juce::String getEditorCommandHelp()
{
    return juce::String (editorCommandHelp) + editorActionsHelp;
}

int runEditorCommand (const juce::StringArray& args)
{
    try
    {
        // Parsing comes before ScopedJuceInitialiser_GUI, so usage errors are reported without
        // starting the message thread.
        auto options = parseEditorArguments (args);

        juce::ScopedJuceInitialiser_GUI juceRuntime;
        declareJuceApplicationProcess();
        runEditor (std::move (options));
    }
    catch (const CommandError& e)
    {
        // fail throws CommandError with its status: usageStatus (2) for a malformed command line,
        // failureStatus (1) otherwise; success returns 0.
        std::cerr << "tindrel_host: error: " << e.message << std::endl;
        return e.status;
    }

    return 0;
}
