#include "editor/WebLink.h"

#include "core/LocaleFreeText.h"

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace
{
    constexpr int maximumLinkLength = 2048;

    bool isSafeLinkCharacter (juce::juce_wchar c)
    {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;

        return juce::String ("-._~:/?#=%+@,").containsChar (c);
    }

    // The opener on the PATH, or an empty string.
    juce::String findOpener()
    {
        const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        for (const auto& folder : juce::StringArray::fromTokens (path, ":", {}))
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile ("xdg-open");

            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
                return candidate.getFullPathName();
        }

        return {};
    }

    // Openers still running after their click, kept so the next click can reap the ones
    // that ended. Message thread; freed with JUCE's other shutdown objects.
    class RunningOpeners : private juce::DeletedAtShutdown
    {
    public:
        static RunningOpeners& get()
        {
            if (instance == nullptr)
                instance = new RunningOpeners();

            return *instance;
        }

        ~RunningOpeners() override { instance = nullptr; }

        void add (std::unique_ptr<juce::ChildProcess> process) { processes.push_back (std::move (process)); }

        void reapFinished()
        {
            processes.erase (std::remove_if (processes.begin(), processes.end(),
                                             [] (const auto& p) { return ! p->isRunning(); }),
                             processes.end());
        }

    private:
        RunningOpeners() = default;

        static inline RunningOpeners* instance = nullptr;
        std::vector<std::unique_ptr<juce::ChildProcess>> processes;
    };
}

bool isSafeWebLink (const juce::String& url)
{
    if (url.length() > maximumLinkLength)
        return false;

    juce::String rest;

    const auto scheme = localeFree::toLowerCase (url.substring (0, 8));

    if (scheme.startsWith ("https://"))
        rest = url.substring (8);
    else if (scheme.startsWith ("http://"))
        rest = url.substring (7);
    else
        return false;

    // A host must follow the scheme.
    if (rest.isEmpty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#')
        return false;

    for (auto c : rest)
        if (! isSafeLinkCharacter (c))
            return false;

    return true;
}

bool openWebLink (const juce::String& url, int failureWaitMilliseconds)
{
    if (! isSafeWebLink (url))
        return false;

    const auto opener = findOpener();

    if (opener.isEmpty())
        return false;

    JUCE_ASSERT_MESSAGE_THREAD

    auto& running = RunningOpeners::get();
    running.reapFinished();

    auto process = std::make_unique<juce::ChildProcess>();

    // Argument list, no shell; the opener's output goes nowhere.
    if (! process->start (juce::StringArray { opener, url }, 0))
        return false;

    if (process->waitForProcessToFinish (failureWaitMilliseconds))
        return process->getExitCode() == 0;

    running.add (std::move (process));
    return true;
}

//==============================================================================
WebLinkButton::WebLinkButton (const juce::String& text, const juce::String& url)
    : juce::HyperlinkButton (text, juce::URL (url)), address (url)
{
}

void WebLinkButton::clicked()
{
    lastOpenSucceeded = openWebLink (address);

    if (! lastOpenSucceeded)
        juce::Logger::writeToLog ("Could not open " + address + " in a web browser");
}
