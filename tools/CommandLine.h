#pragma once

#include "tools/HeadlessHost.h"

#include <juce_core/juce_core.h>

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

// A path as given, relative to the working folder.
juce::File toFile (const juce::String& path);

// An option's number within low..high, else a usage error naming the option.
double toNumber (const juce::String& option, const juce::String& text, double low, double high);

// A saved state's bytes; refuses a file larger than any saved state or one that can't be read.
juce::MemoryBlock readStateFile (const juce::File& file);

// Saves the plug-in's state whole or not at all (see OutputFile).
void writeStateFile (HeadlessHost& host, const juce::File& file);
