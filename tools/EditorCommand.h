#pragma once

#include <juce_core/juce_core.h>

// tindrel_host's 'editor' command: args are the whole command line after the program's
// name, beginning with "editor". Returns the exit status.
int runEditorCommand (const juce::StringArray& args);

// The command's part of tindrel_host --help.
juce::String getEditorCommandHelp();
