#pragma once

#include "support/MessageLoop.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

// Puts a stand-in opener ("xdg-open") alone on the PATH. It writes its argument count
// and arguments, one a line, to a file and ends with the given code.
class FakeOpener
{
public:
    explicit FakeOpener (bool present = true, int exitCode = 0)
    {
        folder = juce::File::createTempFile ("opener");
        folder.createDirectory();
        record = folder.getChildFile ("arguments.txt");

        if (present)
        {
            const auto script = folder.getChildFile ("xdg-open");
            script.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record.getFullPathName() + "'\nexit "
                                    + juce::String (exitCode) + "\n", false, false, "\n");
            script.setExecutePermission (true);
        }

        if (const auto* path = std::getenv ("PATH"))
            oldPath = path;

        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~FakeOpener()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    bool ran() const { return record.existsAsFile(); }

    // The arguments the opener got, once it has written them.
    juce::StringArray arguments() const
    {
        juce::StringArray lines;
        eventually ([&]
        {
            lines = juce::StringArray::fromLines (record.loadFileAsString().trimEnd());
            return lines.size() > 0 && lines.size() == lines[0].getIntValue() + 1;
        });
        lines.remove (0);
        return lines;
    }

private:
    juce::File folder, record;
    juce::String oldPath;
};
