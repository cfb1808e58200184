/*
 * Carries file names as raw bytes between text and the file system. textFromBytes turns each byte
 * not read as UTF-8 into U+DC00 plus that byte, and bytesFromText turns U+DC80..U+DCFF back into
 * bytes and encodes every other code point as UTF-8. HostPath::fromText builds on that and on the
 * working folder. describe, getFolder and getName work on the bytes held, and identify stats them.
 */
#include "tools/HostPath.h"

#include "presets/Utf8.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
    // Only these code points map back to single bytes, 0x80 to 0xff.
    constexpr juce::juce_wchar firstKeptByte = 0xdc80, lastKeptByte = 0xdcff;

    // U+00E9, for example, gives 0xC3 0xA9.
    void appendUtf8 (std::string& out, juce::juce_wchar c)
    {
        const auto byte = [&out] (juce::uint32 b) { out.push_back ((char) (unsigned char) b); };
        const auto u = (juce::uint32) c;

        if (u < 0x80)         { byte (u); }
        else if (u < 0x800)   { byte (0xc0 | (u >> 6)); byte (0x80 | (u & 0x3f)); }
        else if (u < 0x10000) { byte (0xe0 | (u >> 12)); byte (0x80 | ((u >> 6) & 0x3f)); byte (0x80 | (u & 0x3f)); }
        else                  { byte (0xf0 | (u >> 18)); byte (0x80 | ((u >> 12) & 0x3f)); byte (0x80 | ((u >> 6) & 0x3f)); byte (0x80 | (u & 0x3f)); }
    }

    // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles until the name
    // fits; any other failure gives an empty string.
    std::string workingFolder()
    {
        std::vector<char> buffer (4096);

        while (::getcwd (buffer.data(), buffer.size()) == nullptr)
        {
            if (errno != ERANGE)
                return {};

            buffer.resize (buffer.size() * 2);
        }

        return buffer.data();
    }
}

juce::String textFromBytes (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    std::vector<juce::juce_wchar> text;
    text.reserve (size + 1);

    for (size_t i = 0; i < size;)
    {
        juce::juce_wchar c = 0;

        if (const auto length = Utf8::read (bytes + i, size - i, c); length > 0)
        {
            text.push_back (c);
            i += (size_t) length;
        }
        else
        {
            // Only one byte is consumed here: 0xff becomes U+DCFF.
            text.push_back (0xdc00 + bytes[i++]);
        }
    }

    text.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (text.data()));
}

std::string bytesFromText (const juce::String& text)
{
    std::string bytes;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c >= firstKeptByte && c <= lastKeptByte)
            bytes.push_back ((char) (unsigned char) (c - 0xdc00));
        else
            appendUtf8 (bytes, c);
    }

    return bytes;
}

HostPath HostPath::fromText (const juce::String& text)
{
    // The bytes come back first, so a name from textFromBytes reaches the file system unchanged.
    auto bytes = bytesFromText (text);

    // Without a working folder to name, the path stays relative; the file system still
    // finds it.
    if (! bytes.empty() && bytes[0] != '/')
        if (const auto folder = workingFolder(); ! folder.empty())
            bytes = folder + (folder.back() == '/' ? "" : "/") + bytes;

    return HostPath (bytes);
}

juce::String HostPath::describe() const
{
    juce::String text;
    const auto* bytes = reinterpret_cast<const unsigned char*> (path.data());

    for (size_t i = 0; i < path.size();)
    {
        juce::juce_wchar c = 0;
        const auto length = Utf8::read (bytes + i, path.size() - i, c);

        // C0 and C1 controls and DEL would act on a terminal; bytes that are not UTF-8 can't be shown.
        if (length == 0 || c < 0x20 || (c >= 0x7f && c < 0xa0))
        {
            // An invalid byte gives one escape; a control read from several bytes escapes each of
            // them.
            for (int k = 0; k < juce::jmax (1, length); ++k)
                text << "\\x" << juce::String::toHexString ((int) bytes[i + (size_t) k]).paddedLeft ('0', 2).toUpperCase();
        }
        else
        {
            text += c;
        }

        // The step is at least one byte, so the loop always moves on.
        i += (size_t) juce::jmax (1, length);
    }

    return text;
}

std::string HostPath::getFolder() const
{
    // "/a/b/c/" gives end 5, slash 4 and folderEnd 3, so "/a/b"; a path of only slashes gives "/",
    // and a bare name gives ".".
    auto end = path.find_last_not_of ('/');

    if (end == std::string::npos)
        return "/";

    const auto slash = path.find_last_of ('/', end);

    if (slash == std::string::npos)
        return ".";

    const auto folderEnd = path.find_last_not_of ('/', slash);
    return folderEnd == std::string::npos ? "/" : path.substr (0, folderEnd + 1);
}

std::string HostPath::getName() const
{
    // Trailing slashes are skipped here too: "/a/b/" gives "b", and a path of only slashes gives
    // an empty name.
    const auto end = path.find_last_not_of ('/');

    if (end == std::string::npos)
        return {};

    const auto slash = path.find_last_of ('/', end);
    return path.substr (slash == std::string::npos ? 0 : slash + 1, end - (slash == std::string::npos ? 0 : slash + 1) + 1);
}

std::optional<FileIdentity> identify (const HostPath& path)
{
    // stat follows links, so any path to one file gives the same device and inode.
    struct stat info {};

    if (::stat (path.c_str(), &info) == 0)
        return FileIdentity { info.st_dev, info.st_ino, {} };

    // A link to nowhere names no file that could be compared.
    if (errno != ENOENT || ::lstat (path.c_str(), &info) == 0)
        return std::nullopt;

    // Only a missing target gets here: its folder and its last name stand for a file yet to be
    // made.
    if (::stat (path.getFolder().c_str(), &info) != 0)
        return std::nullopt;

    return FileIdentity { info.st_dev, info.st_ino, path.getName() };
}
