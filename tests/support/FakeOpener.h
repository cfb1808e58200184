#pragma once

#include "support/Descriptors.h"
#include "support/MessageLoop.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <sys/types.h>

// Puts a stand-in opener ("xdg-open") alone on the PATH. It notes its process id, lists the
// descriptors it was given, notes the signals blocked in it, writes its argument count and
// arguments, one a line, to a file and ends with the given code, or killed by the given
// signal; one that holds on ends only once released (or after half a minute, against a hang).
class FakeOpener
{
public:
    explicit FakeOpener (bool present = true, int exitCode = 0, bool holdsOn = false, int killedBy = 0)
    {
        folder = juce::File::createTempFile ("opener");
        folder.createDirectory();
        script = folder.getChildFile ("xdg-open");
        record = folder.getChildFile ("arguments.txt");
        descriptorRecord = folder.getChildFile ("descriptors.txt");
        releaseMark = folder.getChildFile ("released");
        endMark = folder.getChildFile ("ended");
        pidRecord = folder.getChildFile ("pid.txt");
        signalRecord = folder.getChildFile ("signals.txt");

        if (present)
        {
            const auto quoted = [] (const juce::File& f) { return "'" + f.getFullPathName() + "'"; };
            // Bash passes on the signal mask it was started with, as it found it (dash clears
            // its own): a program it starts, the browser, shows what the opener was given. A
            // shell of its own lists the descriptors: this one holds the script open.
            juce::String text ("#!/bin/bash\necho $$ > " + quoted (pidRecord) + "\n");
            text << "/bin/sh -c '" << descriptorListing << "' > " << quoted (descriptorRecord) << "\n";
            text << "/bin/grep '^SigBlk:' /proc/self/status > " << quoted (signalRecord) << "\n";
            text << "printf '%s\\n' \"$#\" \"$@\" > " << quoted (record) << "\n";

            if (holdsOn)
                text << "i=0\nwhile [ $i -lt 3000 ] && [ ! -e " << quoted (releaseMark) << " ]; do /bin/sleep 0.01; i=$((i + 1)); done\n";

            text << "[ -d " << quoted (folder) << " ] && : > " << quoted (endMark) << "\n";

            if (killedBy != 0)
                text << "kill -" << killedBy << " $$\n";

            text << "exit " << exitCode << "\n";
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

    // The opener itself, an executable file.
    juce::File program() const { return script; }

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

    // The opener's process id (its last run's), once it has noted it.
    pid_t pid() const
    {
        juce::String line;
        eventually ([&]
        {
            line = pidRecord.loadFileAsString();
            return line.endsWithChar ('\n');
        });
        return (pid_t) line.getIntValue();
    }

    // The descriptors the opener was given, once it has written its arguments.
    juce::String descriptors() const
    {
        arguments();
        return descriptorRecord.loadFileAsString();
    }

    // The signals blocked in a program the opener starts (bit n - 1 for signal n), once it
    // has written its arguments; all ones if it noted none.
    uint64_t blockedSignals() const
    {
        arguments();
        const auto line = signalRecord.loadFileAsString().fromFirstOccurrenceOf ("SigBlk:", false, false).trim();
        return line.length() == 16 && line.containsOnly ("0123456789abcdef") ? (uint64_t) line.getHexValue64() : ~(uint64_t) 0;
    }

private:
    juce::File folder, script, record, descriptorRecord, releaseMark, endMark, pidRecord, signalRecord;
    juce::String oldPath;
};
