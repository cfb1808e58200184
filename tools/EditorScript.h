#pragma once

#include <juce_core/juce_core.h>

#include <iosfwd>
#include <vector>

class EditorSession;

// A script of user actions on a hosted editor: one action a line or separated by ';',
// '#' starting a comment. Positions are editor coordinates. editorActionsHelp lists the
// actions.
extern const char* const editorActionsHelp;

struct EditorAction
{
    juce::String verb;
    std::vector<double> numbers;    // the numeric arguments in order
    juce::String text;              // the argument of key, set, screenshot and click's button
    juce::String source;            // the action as written, for messages
};

// Appends the actions of a script; fails, naming the action, on the first malformed one.
juce::Result parseEditorScript (const juce::String& script, std::vector<EditorAction>& actions);

// Runs actions in order, printing what they report; stops at the first that fails.
juce::Result runEditorScript (EditorSession& session, const std::vector<EditorAction>& actions, std::ostream& out);

void printEditorSize (const EditorSession& session, std::ostream& out);
void printParameters (const EditorSession& session, std::ostream& out);
