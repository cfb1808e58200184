/*
 * Turns script text into EditorAction records and runs them against an EditorSession.
 * parseEditorScript cuts each line at '#' and splits it at ';', and parseAction checks every piece
 * against the verbs table: how many numbers, their ranges and whether they must be whole, or for
 * key, set and screenshot the rest of the text. runEditorScript then hands each action in turn to
 * runAction, which maps the verb to a session call, and stops at the first failure, naming the
 * action as written. Screenshots are encoded to PNG and written through OutputFile.
 */
#include "tools/EditorScript.h"

#include "tools/EditorSession.h"
#include "tools/MidiSources.h"
#include "tools/OutputFile.h"

#include <cmath>
#include <iostream>

namespace
{
    // Inclusive bounds for one numeric argument; integer refuses a fraction such as 2.5 rather
    // than cutting it to 2.
    struct Range
    {
        double low, high;
        bool integer = true;
    };

    // none: numbers only; button: an optional left, middle or right word after the required
    // numbers; rest: everything after the verb as one text, its inner spaces kept.
    enum class Text { none, button, rest };

    struct Verb
    {
        const char* name;
        const char* usage;
        // numbers.size() is the most arguments allowed, so those beyond required are optional and
        // fill in order, as drag's steps does.
        std::vector<Range> numbers;
        size_t required = 0;        // how many of the numbers must be there
        Text text = Text::none;
    };

    // Positions may lie outside the editor, even negative, within these bounds.
    const Range coordinate { -100000.0, 100000.0 };
    const Range length { 1.0, 16384.0 };
    // Fractions are allowed here, up to an hour.
    const Range milliseconds { 0.0, 3600000.0, false };

    const std::vector<Verb>& verbs()
    {
        // Built once on first use; findVerb returns pointers into it, which stay valid for the
        // rest of the program.
        static const std::vector<Verb> table {
            { "wait",        "wait <ms>",                            { milliseconds }, 1 },
            { "move",        "move <x> <y>",                         { coordinate, coordinate }, 2 },
            { "click",       "click <x> <y> [left|middle|right]",    { coordinate, coordinate }, 2, Text::button },
            { "doubleclick", "doubleclick <x> <y>",                  { coordinate, coordinate }, 2 },
            { "drag",        "drag <x1> <y1> <x2> <y2> [steps]",     { coordinate, coordinate, coordinate, coordinate, { 1.0, 1000.0 } }, 4 },
            { "scroll",      "scroll <x> <y> <notches>",             { coordinate, coordinate, { -100.0, 100.0 } }, 3 },
            { "key",         "key <name>",                           {}, 0, Text::rest },
            { "resize",      "resize <width> <height>",              { length, length }, 2 },
            { "note",        "note <note> <velocity> <ms>",          { { 0.0, 127.0 }, { 1.0, 127.0 }, milliseconds }, 3 },
            { "set",         "set <param>=<value>",                  {}, 0, Text::rest },
            { "screenshot",  "screenshot <file.png>",                {}, 0, Text::rest },
            { "params",      "params",                               {} },
            { "size",        "size",                                 {} },
            { "peak",        "peak",                                 {} },
            { "faults",      "faults",                               {} },
            { "dirty",       "dirty",                                {} },
            { "close",       "close",                                {} },
            { "open",        "open",                                 {} },
        };

        return table;
    }

    const Verb* findVerb (const juce::String& name)
    {
        for (const auto& verb : verbs())
            if (name == verb.name)
                return &verb;

        return nullptr;
    }

    bool isButton (const juce::String& word)
    {
        return word == "left" || word == "middle" || word == "right";
    }

    // Expects a trimmed, non-empty source; on success action holds the verb's name, the source,
    // the checked numbers and, for some verbs, text.
    juce::Result parseAction (const juce::String& source, EditorAction& action)
    {
        auto words = juce::StringArray::fromTokens (source, " \t", {});
        words.removeEmptyStrings();

        const auto* verb = findVerb (words[0]);

        if (verb == nullptr)
            return juce::Result::fail ("unknown action '" + words[0] + "'");

        action.verb = verb->name;
        action.source = source;
        // Built once here because every shape error below returns the same message with the verb's
        // usage.
        const auto malformed = juce::Result::fail ("'" + source + "': expected " + verb->usage);

        if (verb->text == Text::rest)
        {
            // The text after the verb word, trimmed: "key  ctrl+z" gives "ctrl+z", "set gain = -3"
            // gives "gain = -3".
            action.text = source.fromFirstOccurrenceOf (words[0], false, false).trim();

            // set needs a non-empty name and a non-empty value around its first '=': "set =3",
            // "set gain=" and "set gain" are refused.
            if (action.text.isEmpty() || (action.verb == "set" && (! action.text.contains ("=")
                                                                   || action.text.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty()
                                                                   || action.text.fromFirstOccurrenceOf ("=", false, false).trim().isEmpty())))
                return malformed;

            return juce::Result::ok();
        }

        auto arguments = words.size() - 1;

        // "click 10 20 right" has 3 arguments, one more than required, ending in a button: text
        // becomes "right" and 2 remain to be numbers. "click 10 20 5" keeps 3, which exceeds the 2
        // numbers allowed and is refused below.
        if (verb->text == Text::button && arguments == (int) verb->required + 1 && isButton (words[arguments]))
            action.text = words[arguments--];

        // Between required and the table's count: "drag 0 0 9 9" (4) and "drag 0 0 9 9 20" (5)
        // pass, "drag 0 0 9" does not.
        if (arguments < (int) verb->required || arguments > (int) verb->numbers.size())
            return malformed;

        for (int i = 0; i < arguments; ++i)
        {
            const auto& range = verb->numbers[(size_t) i];
            double value = 0.0;

            // A word parseNumber rejects, a value outside the range, or a fraction where a whole
            // number is required all give the usage message, e.g. "scroll 5 5 1.5".
            if (! parseNumber (words[i + 1], value) || value < range.low || value > range.high
                || (range.integer && value != std::floor (value)))
                return malformed;

            action.numbers.push_back (value);
        }

        return juce::Result::ok();
    }

    // As --out writes: whole or not at all, beside the target first (see OutputFile).
    juce::Result writePng (const juce::Image& image, const HostPath& file)
    {
        // Opens the temporary file beside the target, encodes into its stream, and commits only if
        // encoding succeeded.
        OutputFile out (file);

        if (const auto opened = out.open(); opened.failed())
            return opened;

        const auto encoded = juce::PNGImageFormat().writeImageToStream (image, *out.createStream());

        if (const auto committed = encoded ? out.commit() : juce::Result::fail ("cannot encode a PNG for " + file.describe());
            committed.failed())
            return committed;

        return juce::Result::ok();
    }

    // Any other word, including the empty text of a click without a button, means left.
    EditorSession::Button toButton (const juce::String& word)
    {
        if (word == "right")
            return EditorSession::Button::right;

        return word == "middle" ? EditorSession::Button::middle : EditorSession::Button::left;
    }

    // parseAction has checked every action's number count, so each n[i] read below exists;
    // coordinates were checked as whole numbers, so the int casts lose nothing.
    juce::Result runAction (EditorSession& session, const EditorAction& action, std::ostream& out)
    {
        const auto& n = action.numbers;
        const auto& verb = action.verb;
        const auto point = [&n] (size_t i) { return juce::Point<int> ((int) n[i], (int) n[i + 1]); };

        if (verb == "wait")         { session.wait (n[0]); return juce::Result::ok(); }
        if (verb == "move")         return session.moveMouse (point (0));
        if (verb == "click")        return session.click (point (0), toButton (action.text));
        if (verb == "doubleclick")  return session.doubleClick (point (0));
        // Without the optional fifth number a drag takes 10 steps.
        if (verb == "drag")         return session.drag (point (0), point (2), n.size() > 4 ? (int) n[4] : 10);
        if (verb == "scroll")       return session.scroll (point (0), (int) n[2]);
        if (verb == "key")          return session.pressKey (action.text);
        if (verb == "resize")       return session.resizeEditor ((int) n[0], (int) n[1]);
        // The duration may be fractional milliseconds; it returns once the note is queued, not
        // when it ends.
        if (verb == "note")         return session.playNote ((int) n[0], (int) n[1], n[2]);
        if (verb == "open")         return session.openEditor();
        if (verb == "close")        { session.closeEditor(); return juce::Result::ok(); }
        if (verb == "params")       { printParameters (session, out); return juce::Result::ok(); }
        if (verb == "size")         { printEditorSize (session, out); return juce::Result::ok(); }

        if (verb == "peak")
        {
            // takePeak resets the peak, so each 'peak' reports only since the previous one. A peak
            // of 0.5 gives "peak: -6.0 dBFS"; silence gives JUCE's "-INF dBFS".
            const auto peak = session.takeOutputPeak();
            out << "peak: " << juce::Decibels::toString (juce::Decibels::gainToDecibels (peak), 1) << "FS" << std::endl;
            return juce::Result::ok();
        }

        if (verb == "faults")
        {
            out << "faults: " << session.takeAudioPageFaults() << std::endl;
            return juce::Result::ok();
        }

        if (verb == "dirty")
        {
            out << "dirty: " << session.getHost().takeStateChangeReports() << std::endl;
            return juce::Result::ok();
        }

        if (verb == "set")
        {
            // The name is trimmed, the value goes as written after the first '='; settle lets the
            // editor catch up before the result is returned.
            const auto result = session.getHost().setParameterText (action.text.upToFirstOccurrenceOf ("=", false, false).trim(),
                                                                    action.text.fromFirstOccurrenceOf ("=", false, false));
            session.settle();
            return result;
        }

        // Every other verb in the table has returned above, so only screenshot reaches here.
        jassert (verb == "screenshot");
        juce::Image image;
        const auto file = HostPath::fromText (action.text);

        // The capture comes first; no file is written when it fails.
        if (auto result = session.screenshot (image); result.failed())
            return result;

        if (auto result = writePng (image, file); result.failed())
            return result;

        out << "screenshot: " << file.describe() << " (" << image.getWidth() << " x " << image.getHeight() << ")" << std::endl;
        return juce::Result::ok();
    }
}

//==============================================================================
const char* const editorActionsHelp = R"(actions (x, y in the editor's pixels; several in one argument separated by ';'):
  wait <ms>                          let the editor and the audio run for a while
  move <x> <y>                       move the pointer there
  click <x> <y> [left|middle|right]  a click (left by default)
  doubleclick <x> <y>
  drag <x1> <y1> <x2> <y2> [steps]   press, move in steps (default 10), release
  scroll <x> <y> <notches>           the mouse wheel; positive notches scroll up
  key <name>                         a key as X names it, with modifiers: Return,
                                     Escape, Left, a, F1, space, ctrl+z, shift+Tab
  resize <width> <height>            ask the editor for a size (it may keep its limits)
  note <note> <velocity> <ms>        play a MIDI note for that long; the script goes on
  set <param>=<value>                set a parameter (name or id) as typed into a host
  screenshot <file.png>              write the editor's pixels as the screen shows them
                                     (written as --out is: see "files written")
  params                             print every automatable parameter: name = value
  size                               print the editor's size: "size: <w> x <h>"
  peak                               print the loudest output since the last 'peak'
  faults                             print the page faults the audio thread took since
                                     the last 'faults' (the first: since its first block)
  dirty                              print the times the plug-in told the host that its
                                     state changed beyond its parameters (VST3's setDirty)
                                     since the last 'dirty' (the first: since it loaded)
  close                              close the editor ('open' opens it again)
)";

// Appends to actions, which may already hold actions from earlier arguments. "click 1 2; wait 5 #
// x" gives two actions; the '#' cuts the line before the ';' split, so it also cuts a screenshot
// name containing '#'.
juce::Result parseEditorScript (const juce::String& script, std::vector<EditorAction>& actions)
{
    for (auto line : juce::StringArray::fromLines (script))
    {
        for (auto source : juce::StringArray::fromTokens (line.upToFirstOccurrenceOf ("#", false, false), ";", {}))
        {
            // Empty pieces, from blank lines, comment lines or a trailing ';', are skipped rather
            // than refused.
            if (source.trim().isEmpty())
                continue;

            EditorAction action;

            if (auto result = parseAction (source.trim(), action); result.failed())
                return result;

            actions.push_back (action);
        }
    }

    return juce::Result::ok();
}

// Each failure message is prefixed with the action as written, e.g. "'set gain=x': " followed by
// the host's message.
juce::Result runEditorScript (EditorSession& session, const std::vector<EditorAction>& actions, std::ostream& out)
{
    for (const auto& action : actions)
        if (const auto result = runAction (session, action, out); result.failed())
            return juce::Result::fail ("'" + action.source + "': " + result.getErrorMessage());

    return juce::Result::ok();
}

void printEditorSize (const EditorSession& session, std::ostream& out)
{
    // A closed editor is reported rather than failing, so 'size' works after 'close'.
    if (! session.isEditorOpen())
    {
        out << "size: closed" << std::endl;
        return;
    }

    const auto bounds = session.getEditorBounds();
    out << "size: " << bounds.getWidth() << " x " << bounds.getHeight() << std::endl;
}

void printParameters (const EditorSession& session, std::ostream& out)
{
    // Only automatable parameters are printed, one "name = value" line each in the host's order.
    for (const auto& p : session.getHost().getParameters())
        if (p.isAutomatable)
            out << p.name << " = " << p.valueText << std::endl;
}
