// JUCE's UTF-8 text as the build patches it: every byte of a text is in exactly one step,
// forward and back, counted and copied alike, so bytes that are no UTF-8 (file names on Linux
// are bytes) keep their bytes and never read as a '/', '.', ':', space or terminator.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace
{
    // A text's bytes at the very start of a page, right after a page that can't be read: a
    // read before the text faults.
    class GuardedText
    {
    public:
        // Maps two pages, makes the first unreadable and copies the bytes to the start of the
        // second. The rest of that anonymous page is zero, so the text ends with a terminator. If
        // the mapping fails, or the text would leave no room for that terminator, pages stays null
        // and text() returns null, which the test asserts against.
        explicit GuardedText (const std::string& bytes)
        {
            const auto mapped = ::mmap (nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

            if (mapped == MAP_FAILED || bytes.size() >= pageSize)
                return;

            pages = static_cast<char*> (mapped);
            ::mprotect (pages, pageSize, PROT_NONE);
            std::copy (bytes.begin(), bytes.end(), pages + pageSize);
        }

        // Unmaps only when the constructor kept the mapping.
        ~GuardedText()
        {
            if (pages != nullptr)
                ::munmap (pages, 2 * pageSize);
        }

        // Copying is deleted because a copy's destructor would unmap the same pages a second time.
        GuardedText (const GuardedText&) = delete;
        GuardedText& operator= (const GuardedText&) = delete;

        const char* text() const { return pages != nullptr ? pages + pageSize : nullptr; }
        juce::StringRef ref() const { return juce::String::CharPointerType (text()); }

    private:
        // Read from sysconf when the object is built. The constructor and destructor both size the
        // mapping as two of these.
        const size_t pageSize = (size_t) ::sysconf (_SC_PAGESIZE);
        char* pages = nullptr;
    };

    // Reference split to compare tokens with: every separator starts a new part, so n separators
    // give n+1 parts, empty ones included. For example, "a//b" split at '/' gives "a", "", "b".
    std::vector<std::string> splitAt (const std::string& bytes, char separator)
    {
        std::vector<std::string> parts (1);

        for (const auto byte : bytes)
        {
            if (byte == separator)
                parts.emplace_back();
            else
                parts.back().push_back (byte);
        }

        return parts;
    }

    std::string bytesOf (const juce::String& text)
    {
        return text.toStdString();
    }

    // Wraps the bytes as UTF-8 with no length, so they are read up to the first zero byte.
    juce::String stringOf (const std::string& bytes)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes.c_str()));
    }

    // A byte sequence to test, its name for the trace, and whether CharPointer_UTF8::isValidString
    // must accept it.
    struct BytesCase
    {
        const char* what;
        std::string bytes;
        bool isUtf8;
    };
}

TEST (PatchedJuceUtf8, EveryByteIsInOneStepThatKeepsItsBytes)
{
    // Every case but the last is not valid UTF-8. The names say which byte a decoder could take
    // for which character.
    const BytesCase cases[] {
        { "a lone continuation byte", "\x80", false },
        { "a continuation byte that read as a space", "\xa0", false },
        { "a dot and one that read as '/'", ".\xaf", false },
        { "those that read as \"./\"", "\xae\xaf", false },
        { "one that read as ':'", "\xba", false },
        { "an overlong '/' of two bytes", "\xc0\xaf", false },
        { "an overlong '/' of three bytes", "\xe0\x80\xaf", false },
        { "an overlong '/' of four bytes", "\xf0\x80\x80\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a lead of two bytes at the end", "x\xc2", false },
        { "a lead of three bytes at the end", "x\xe2", false },
        { "a lead of four bytes at the end", "x\xf0", false },
        { "a lead cut short by another", "\xe2\x82\xe2\x82\xac", false },
        { "sixteen continuation bytes", "a" + std::string (16, '\x80'), false },
        { "Windows-1252", "Caf\xe9 \x80 5", false },
        { "text", "Caf\xc3\xa9 \xe9\x9f\xb3 \xf0\x9d\x84\x9e", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        for (const auto separator : { '/', ':', '.', ' ' })
        {
            SCOPED_TRACE (std::string ("split at '") + separator + "'");
            // The case's bytes appear three times, so the text both starts and ends with them. For
            // example, "\x80" split at '/' gives the parts "\x80", "Pads\x80" and "\x80".
            const auto bytes = c.bytes + separator + "Pads" + c.bytes + separator + c.bytes;

            // Tokens from a text that starts where readable memory does.
            const GuardedText guarded (bytes);
            ASSERT_NE (guarded.text(), nullptr);
            // Tokenises the guarded copy, so any read before its first byte hits the unreadable
            // page. The quote characters are empty, so only the separator splits.
            const auto tokens = juce::StringArray::fromTokens (guarded.ref(), juce::String::charToString ((juce::juce_wchar) separator), {});

            std::vector<std::string> tokenBytes;

            for (const auto& token : tokens)
                tokenBytes.push_back (bytesOf (token));

            EXPECT_EQ (tokenBytes, splitAt (bytes, separator));
            // Joining the tokens with the same separator must give back exactly the original
            // bytes.
            EXPECT_EQ (bytesOf (tokens.joinIntoString (juce::String::charToString ((juce::juce_wchar) separator))), bytes);

            // A second, heap copy of the text. endsWith compares its tail with the guarded text,
            // which again reads right up to that text's first byte.
            const auto text = stringOf (bytes);
            EXPECT_TRUE (text.endsWith (guarded.ref()));
            EXPECT_EQ (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()), c.isUtf8);

            // The same steps forward, counted, and back, to the very start.
            std::vector<const char*> forward;
            int decodedSteps = 0;

            for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                forward.push_back (p.getAddress());

            // Steps by decoding until the address passes the byte count, so this loop ends on
            // bytes rather than on a terminator. Each step must decode below 0x80 exactly when its
            // first byte is ASCII, so an invalid byte never becomes '/', '.', ':' or a space.
            for (auto p = text.getCharPointer(); p.getAddress() < bytes.size() + text.toRawUTF8(); ++decodedSteps)
            {
                const auto isAscii = (juce::uint8) *p.getAddress() < 0x80;
                const auto character = p.getAndAdvance();
                EXPECT_EQ (isAscii, character < 0x80) << "step " << decodedSteps;
            }

            std::vector<const char*> back;

            // Walks back from the terminator one step at a time. Inserting at the front keeps the
            // addresses in forward order, so they must match forward exactly.
            for (auto p = text.getCharPointer().findTerminatingNull(); p > text.getCharPointer();)
                back.insert (back.begin(), (--p).getAddress());

            EXPECT_EQ ((int) forward.size(), decodedSteps);
            EXPECT_EQ (forward.size(), text.getCharPointer().length());
            EXPECT_EQ (back, forward);

            // Decoded and encoded again, written and read back, the bytes stay.
            EXPECT_EQ (bytesOf (juce::String (text.toUTF32())), bytes);
            // The byte count JUCE reports must equal the raw size, so no step was widened or
            // dropped.
            EXPECT_EQ (text.getNumBytesAsUTF8(), bytes.size());

            juce::MemoryOutputStream written;
            written.writeString (text);
            // writeString writes the bytes plus a terminating zero, hence one byte more.
            EXPECT_EQ (written.getDataSize(), bytes.size() + 1);
            EXPECT_EQ (bytesOf (juce::MemoryInputStream (written.getData(), written.getDataSize(), false).readString()), bytes);

            // Stored as an XML attribute, the way a preset name is, the bytes must also survive
            // escaping and parsing.
            juce::XmlElement element ("preset");
            element.setAttribute ("name", text);
            const auto reread = juce::parseXML (element.toString());
            ASSERT_NE (reread, nullptr);
            EXPECT_EQ (bytesOf (reread->getStringAttribute ("name")), bytes);
        }
    }
}
