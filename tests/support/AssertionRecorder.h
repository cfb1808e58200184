#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

// Catches JUCE's assertions while it lives: every target is built with JUCE_LOG_ASSERTIONS,
// so a failed jassert, on any thread, reaches the current juce::Logger as a line
// "JUCE Assertion failure in <file>:<line>". Other log lines are kept apart and go to
// standard error too.
class AssertionRecorder : public juce::Logger
{
public:
    AssertionRecorder() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~AssertionRecorder() override { juce::Logger::setCurrentLogger (previous); }

    std::vector<juce::String> getAssertions() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return assertions;
    }

    // The log lines that are no assertions, in order.
    std::vector<juce::String> getMessages() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return messages;
    }

    // The recorded lines, one a line, for a failure message.
    juce::String describe() const
    {
        juce::StringArray lines;

        for (const auto& line : getAssertions())
            lines.add (line);

        return lines.joinIntoString ("\n");
    }

protected:
    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
        {
            const std::lock_guard<std::mutex> lock (mutex);
            assertions.push_back (message);
        }
        else
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                messages.push_back (message);
            }

            juce::Logger::outputDebugString (message);
        }
    }

private:
    juce::Logger* const previous;
    mutable std::mutex mutex;
    std::vector<juce::String> assertions;
    std::vector<juce::String> messages;
};
