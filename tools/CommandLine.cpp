#include "tools/CommandLine.h"

#include "tools/MidiSources.h"
#include "tools/OutputFile.h"

namespace
{
    // Far larger than any saved state (a state holds at most a minute of stereo sample).
    constexpr juce::int64 maxStateBytes = 128 * 1024 * 1024;
}

void fail (const juce::String& message, int status)
{
    throw CommandError { message, status };
}

void check (const juce::Result& result)
{
    if (result.failed())
        fail (result.getErrorMessage());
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

juce::MemoryBlock readStateFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    juce::MemoryBlock state;

    if (file.getSize() > maxStateBytes)
        fail (path + " is larger than any saved state");

    if (! file.existsAsFile() || ! file.loadFileAsData (state))
        fail ("cannot read " + path);

    return state;
}

void writeStateFile (HeadlessHost& host, const juce::File& file)
{
    OutputFile out (file);
    check (out.open());
    check (out.write (host.saveState()));
    check (out.commit());
}
