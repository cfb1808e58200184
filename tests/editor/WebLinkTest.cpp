#include "editor/ProductInfo.h"
#include "editor/WebLink.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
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
}

TEST (WebLinks, OnlyPlainHttpAddressesAreSafe)
{
    for (const char* url : { "https://www.vornix.example/", "http://example.com", "HTTPS://EXAMPLE.COM/A",
                             "https://example.com/packs/a-b_c.d~e?id=12#top", "https://example.com/a%20b%26c",
                             "https://user@example.com:8080/x,y+z" })
        EXPECT_TRUE (isSafeWebLink (url)) << url;

    for (const char* url : { "", "https://", "http:///path", "https://?x", "ftp://example.com", "file:///etc/passwd",
                             "javascript:alert(1)", "example.com", " https://example.com", "-https://example.com",
                             "https://example.com/$(reboot)", "https://example.com/`id`", "https://example.com/;ls",
                             "https://example.com/a&b", "https://example.com/a|b", "https://example.com/a b",
                             "https://example.com/'x'", "https://example.com/\"x\"", "https://example.com/a\\b",
                             "https://example.com/<x>", "https://example.com/a\nb", "https://example.com/a\tb",
                             "https://example.com/{a}", "https://example.com/[a]", "https://example.com/*",
                             "https://example.com/!", "https://example.com/~user/$HOME", "https://exa\xc3\xa9mple.com" })
        EXPECT_FALSE (isSafeWebLink (juce::String::fromUTF8 (url))) << url;

    EXPECT_FALSE (isSafeWebLink ("https://example.com/" + juce::String::repeatedString ("a", 3000)));
    EXPECT_TRUE (isSafeWebLink (ProductInfo::getMakerWebPage()));
}

// The opener gets the address as one argument of a list: no shell ever sees it.
TEST (WebLinks, TheOpenerGetsTheAddressAsOneArgument)
{
    FakeOpener opener;
    const juce::String url ("https://example.com/packs/info?id=12%26x=3#top");

    EXPECT_TRUE (openWebLink (url));
    EXPECT_EQ (opener.arguments(), juce::StringArray (url));
}

TEST (WebLinks, ShellCharactersNeverReachTheOpener)
{
    FakeOpener opener;

    for (const char* url : { "https://example.com/$(touch${IFS}/tmp/x)", "https://example.com/`id`", "https://example.com/;id",
                             "https://example.com/a&&id", "https://example.com/a|id", "https://example.com/a' 'b",
                             "https://example.com/\n/id", "https://example.com/>out" })
    {
        EXPECT_FALSE (openWebLink (url)) << url;
        EXPECT_FALSE (opener.ran()) << url;
    }
}

TEST (WebLinks, FailureWithoutABrowser)
{
    {
        FakeOpener noOpener (false);
        EXPECT_FALSE (openWebLink ("https://example.com/"));
    }

    // xdg-open ends with 3 when the desktop has no browser for the address.
    FakeOpener failing (true, 3);
    EXPECT_FALSE (openWebLink ("https://example.com/"));
    EXPECT_TRUE (failing.ran());
}

TEST (WebLinks, LinkButtonsOpenThroughTheHelper)
{
    FakeOpener opener;

    WebLinkButton unsafe ("site", "https://example.com/a?b=1&c=2");
    unsafe.clicked();
    EXPECT_FALSE (unsafe.lastOpenSucceeded);
    EXPECT_FALSE (opener.ran());

    WebLinkButton safe ("site", ProductInfo::getMakerWebPage());
    safe.clicked();
    EXPECT_TRUE (safe.lastOpenSucceeded);
    EXPECT_EQ (opener.arguments(), juce::StringArray (ProductInfo::getMakerWebPage()));
}
