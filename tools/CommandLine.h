#pragma once

#include "tools/HeadlessHost.h"
#include "tools/HostPath.h"

#include <juce_core/juce_core.h>

#include <vector>

// What tindrel_host's commands share: their errors, option values and state files.

constexpr int failureStatus = 1;   // a file, the plug-in or a parameter failed
constexpr int usageStatus = 2;     // a malformed command line

struct CommandError
{
    juce::String message;
    int status = failureStatus;
};

[[noreturn]] void fail (const juce::String& message, int status = failureStatus);

void check (const juce::Result& result);

// The arguments as text, each byte that is not UTF-8 kept (see textFromBytes).
juce::StringArray readArguments (int argc, const char* const* argv);

// A path as given, relative to the working folder.
juce::File toFile (const juce::String& path);

// An option's number within low..high, else a usage error naming the option.
double toNumber (const juce::String& option, const juce::String& text, double low, double high);

// The same for a count of whole things (samples, hertz, milliseconds): a fraction is
// refused, not cut off.
int toWholeNumber (const juce::String& option, const juce::String& text, int low, int high);

// The file an option names; an empty name, which names none, is a usage error.
HostPath toPath (const juce::String& option, const juce::String& text);

// The options of one command line that take a single value: a second one, which would
// replace the first without a word, is a usage error.
class SingleOptions
{
public:
    void take (const juce::String& option);

private:
    juce::StringArray given;
};

// A file a command reads or writes, with what named it ("--out") for messages.
struct NamedFile
{
    juce::String name;
    HostPath path;
};

// Before any work is done: refuses an output that can't be written (OutputFile), one that
// is the same file as an input (it would be replaced), and two outputs that are one file
// (the first written would be lost). Files are compared by device and inode, links
// followed, not by spelling.
void checkFiles (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

// A saved state's bytes; refuses a file larger than any saved state or one that can't be read.
juce::MemoryBlock readStateFile (const HostPath& file);

// Saves the plug-in's state whole or not at all (see OutputFile).
void writeStateFile (HeadlessHost& host, const HostPath& file);
