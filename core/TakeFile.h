#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

// The file a take is written to while it records: "temp_<8 hex>.wav" in the system's temporary
// folder, which every user of the machine may write in. Each take's file is made afresh, and
// only as a new file: a name where anything already is (a file, or a link another user put
// there to have the take written over one of this user's files) is passed over for another.
// Only its owner may read it. It is removed before the next take's is made, and when this
// goes; each time only if the name still names the file made.
class TakeFile
{
public:
    // In the folder TMPDIR names if it is absolute, else /tmp.
    TakeFile();
    explicit TakeFile (std::string folder);
    ~TakeFile();

    // Removes the last take's file and makes the next one's; a stream into it, or null when no
    // file can be made. The stream owns its descriptor.
    std::unique_ptr<juce::OutputStream> create();

    // The last take's file, or the name the next take's will have if it is free. Any thread.
    juce::File getFile() const;

    // Makes the next takes' files in another folder (tests).
    void setFolder (std::string folder);

private:
    void remove();
    std::string nextPath() const;

    mutable std::mutex pathLock;
    std::string folder, path;   // under the lock

    // The file made, by the thread that makes them.
    std::string made;
    dev_t madeDevice = 0;
    ino_t madeInode = 0;

    JUCE_DECLARE_NON_COPYABLE (TakeFile)
};
