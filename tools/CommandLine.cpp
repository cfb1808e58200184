/*
 * Helpers for the command-line tools: they turn arguments into text, numbers and paths, reject
 * repeated options, check that output files clash neither with inputs nor with each other, and
 * read or write state files. Every failure throws a CommandError through fail, and check turns a
 * failed juce::Result into the same exception.
 */
#include "tools/CommandLine.h"

#include "tools/InputFile.h"
#include "tools/MidiSources.h"
#include "tools/OutputFile.h"

#include <cmath>
#include <cstring>

namespace
{
    // Far larger than any saved state (a state holds at most a minute of stereo sample).
    constexpr juce::int64 maxStateBytes = 128 * 1024 * 1024;
}

void fail (const juce::String& message, int status)
{
    // Callers never get control back on failure; the exception carries the message and exit
    // status.
    throw CommandError { message, status };
}

void check (const juce::Result& result)
{
    if (result.failed())
        fail (result.getErrorMessage());
}

juce::StringArray readArguments (int argc, const char* const* argv)
{
    juce::StringArray args;

    // Starts at 1 to skip the program name in argv[0].
    for (int i = 1; i < argc; ++i)
        args.add (textFromBytes (argv[i], std::strlen (argv[i])));

    return args;
}

juce::File toFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

double toNumber (const juce::String& option, const juce::String& text, double low, double high)
{
    double value = 0.0;

    // Both bounds are inclusive: with a range of 0 to 1, "1" passes and "1.5" fails.
    if (! parseNumber (text, value) || value < low || value > high)
        fail (option + " needs a number from " + juce::String (low) + " to " + juce::String (high) + ", not '" + text + "'", usageStatus);

    return value;
}

int toWholeNumber (const juce::String& option, const juce::String& text, int low, int high)
{
    double value = 0.0;

    // Fractions are refused rather than truncated: "2.5" fails because its floor is 2, while "3.0"
    // passes and returns 3.
    if (! parseNumber (text, value) || value != std::floor (value) || value < low || value > high)
        fail (option + " needs a whole number from " + juce::String (low) + " to " + juce::String (high) + ", not '" + text + "'", usageStatus);

    return (int) value;
}

HostPath toPath (const juce::String& option, const juce::String& text)
{
    if (text.isEmpty())
        fail (option + " needs a file name, not ''", usageStatus);

    return HostPath::fromText (text);
}

void SingleOptions::take (const juce::String& option)
{
    if (given.contains (option))
        fail (option + " is given twice", usageStatus);

    given.add (option);
}

void checkFiles (const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs)
{
    // Every output target is checked before any identity comparison.
    for (const auto& output : outputs)
        check (OutputFile::checkTarget (output.path));

    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto written = identify (outputs[i].path);

        // An output whose identity cannot be found is left out of the clash checks.
        if (! written.has_value())
            continue;

        const auto sameFile = [&written] (const NamedFile& other) { return identify (other.path) == written; };
        const auto clash = [&] (const NamedFile& other)
        {
            fail (outputs[i].name + " and " + other.name + " name the same file (" + outputs[i].path.describe() + ")", usageStatus);
        };

        for (const auto& input : inputs)
            if (sameFile (input))
                clash (input);

        // Starting at i + 1 compares each pair of outputs once.
        for (size_t j = i + 1; j < outputs.size(); ++j)
            if (sameFile (outputs[j]))
                clash (outputs[j]);
    }
}

juce::MemoryBlock readStateFile (const HostPath& file)
{
    juce::MemoryBlock state;
    check (readInputFile (file, maxStateBytes, "more than any saved state", state));
    return state;
}

void writeStateFile (HeadlessHost& host, const HostPath& file)
{
    OutputFile out (file);
    // A failure at open or write throws before commit is reached.
    check (out.open());
    check (out.write (host.saveState()));
    check (out.commit());
}
