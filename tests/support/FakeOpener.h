#pragma once

#include "support/MessageLoop.h"

#include <juce_core/juce_core.h>

#include <cstdlib>

// Puts a stand-in opener ("xdg-open") alone on the PATH. It writes its argument count
// and arguments, one a line, to a file and ends with the given code; one that holds on
// ends only once released (or after half a minute, against a hang).
class FakeOpener
{
public:
    explicit FakeOpener (bool present = true, int exitCode = 0, bool holdsOn = false)
    {
        folder = juce::File::createTempFile ("opener");
        folder.createDirectory();
        record = folder.getChildFile ("arguments.txt");
        releaseMark = folder.getChildFile ("released");
        endMark = folder.getChildFile ("ended");

        if (present)
        {
            const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };
            juce::String text ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > " + quoted (record) + "\n");

            if (holdsOn)
                text << "i=0\nwhile [ $i -lt 3000 ] && [ ! -e " << quoted (releaseMark) << " ]; do /bin/sleep 0.01; i=$((i + 1)); done\n";

            text << "[ -d " << quoted (folder) << " ] && : > " << quoted (endMark) << "\nexit " << exitCode << "\n";

            const auto script = folder.getChildFile ("xdg-open");
            script.replaceWithText (text, false, false, "\n");
            script.setExecutePermission (true);
        }

        if (const auto* path = std::getenv ("PATH"))
            oldPath = path;

        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~FakeOpener()
    {
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        release();
        folder.deleteRecursively();
    }

    // Lets an opener that holds on end.
    void release() const { releaseMark.create(); }

    // Whether the opener has ended.
    bool ended() const { return endMark.existsAsFile(); }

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
    juce::File folder, record, releaseMark, endMark;
    juce::String oldPath;
};
