#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <sys/types.h>

// File names are bytes: anything but NUL, in any encoding or none. juce::String holds UTF-8
// and juce::File rewrites what it is given ("~" for the home folder, ".." removed by
// spelling, a trailing '/'), so a path a user names reaches the file system as a HostPath:
// the bytes given, made absolute by the working folder.
//
// Text that may hold such a path (the command line, a script) is read with textFromBytes:
// each byte that is not part of well-formed UTF-8 becomes one of the code points
// U+DC80..U+DCFF, which UTF-8 never encodes, so bytesFromText (and HostPath::fromText)
// gets the bytes back.
juce::String textFromBytes (const char* data, size_t size);
std::string bytesFromText (const juce::String& text);

class HostPath
{
public:
    HostPath() = default;

    // The bytes as they are.
    explicit HostPath (std::string bytes) : path (std::move (bytes)) {}

    // The path a text names (see textFromBytes); a relative one counts from the working folder.
    static HostPath fromText (const juce::String& text);

    bool isEmpty() const noexcept { return path.empty(); }
    const char* c_str() const noexcept { return path.c_str(); }
    const std::string& getBytes() const noexcept { return path; }

    // The path for messages: bytes that are not UTF-8 and control characters (a newline
    // in a name) as \xNN, so that a message stays one line.
    juce::String describe() const;

    // The folder part ("/a/b" for "/a/b/c", "/" for "/c") and the last name.
    std::string getFolder() const;
    std::string getName() const;

private:
    std::string path;
};

// What a path names, links followed, so that two spellings, links or hard links of one file
// compare equal. A file yet to be made is known by its folder and its name there.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;   // empty for a file that exists

    bool operator== (const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && name == other.name;
    }
};

// Empty when neither the file nor its folder can be looked at.
std::optional<FileIdentity> identify (const HostPath& path);
