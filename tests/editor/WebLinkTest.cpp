#include "editor/ProductInfo.h"
#include "editor/WebLink.h"
#include "support/ChildRoutine.h"
#include "support/Children.h"
#include "support/FakeOpener.h"
#include "support/Locales.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <ios>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // In a process of its own, beside a second thread as in any host: clicks a web link,
    // says whether it opened, then starts a thread and says so.
    int clickThenStartAThread (const std::vector<std::string>&)
    {
        std::promise<void> end;
        std::thread running ([ended = end.get_future()] { ended.wait(); });

        childRoutines::say (openWebLink ("https://example.com/", 60000) ? "opened" : "not opened");
        std::thread ([] {}).join();
        childRoutines::say ("started a thread");

        end.set_value();
        running.join();
        return 0;
    }

    const bool clickThenStartAThreadRegistered = childRoutines::add ("click-then-start-a-thread", clickThenStartAThread);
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
// The scheme is matched letter for letter whatever the host's locale: under a UTF-8 one the
// C library upper-cases a long s (U+017F) to S.
TEST (WebLinks, TheSchemeIsTheSameUnderEveryLocale)
{
    REQUIRE_LOCALES (turkishLocale);

    for (const auto* name : { "C", utf8Locale, turkishLocale })
    {
        SCOPED_TRACE (name);
        const ScopedLocale locale (name);
        ASSERT_TRUE (locale.isSet());
        EXPECT_TRUE (isSafeWebLink ("HTTPS://EXAMPLE.COM/A"));
        EXPECT_FALSE (isSafeWebLink (juce::String::fromUTF8 ("http\xc5\xbf://example.com")));
    }
}

TEST (WebLinks, TheOpenerGetsTheAddressAsOneArgument)
{
    FakeOpener opener;
    const juce::String url ("https://example.com/packs/info?id=12%26x=3#top");

    EXPECT_TRUE (openWebLink (url));
    EXPECT_EQ (opener.arguments(), juce::StringArray (url));
}

// PATH is bytes. Its entries that are no UTF-8 (JUCE read 0xBA as ':', 0xAF as '/', 0xAE as
// '.') are passed over whole, and the opener after them is found.
TEST (WebLinks, TheOpenerIsFoundAfterPathEntriesOfAnyBytes)
{
    FakeOpener opener;
    const std::string openerFolder (std::getenv ("PATH"));
    const auto path = "\xba:\xae\xaf:/no/such\xba/.\xaf:\xaf\xaf:" + openerFolder;
    setenv ("PATH", path.c_str(), 1);

    const juce::String url ("https://example.com/");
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

    // xdg-open ends with 3 when the desktop has no browser for the address. With a wait of
    // whole seconds the click waits for its end however slowly it starts (the limit only
    // guards against a hang); with one under a second the wait is its part below a second.
    const struct
    {
        const char* what;
        int exitCode, killedBy, waitMilliseconds;
        bool childrenIgnored;
    } cases[] = {
        { "no browser", 3, 0, 60000, false },
        { "a crash (a signal ended it)", 0, SIGKILL, 60000, false },
        { "no browser, within a wait of under a second", 3, 0, 999, false },
        // A host that ignores SIGCHLD, whose children the system reaps unseen, hears of it too.
        { "no browser, in a host that ignores SIGCHLD", 3, 0, 60000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const FakeOpener failing (true, c.exitCode, false, c.killedBy);
        const auto previous = std::signal (SIGCHLD, c.childrenIgnored ? SIG_IGN : SIG_DFL);
        const auto opened = openWebLink ("https://example.com/", c.waitMilliseconds);
        std::signal (SIGCHLD, previous);
        EXPECT_FALSE (opened);
        EXPECT_TRUE (failing.ran());
    }
}

// A click waits only briefly: an opener still busy then (a browser starting) counts as
// success, and runs on. Once it ends, whenever that is, it is no zombie of this process:
// nothing that clicked waits for it, and no later click is needed to reap it.
TEST (WebLinks, ABusyOpenerDoesNotHoldUpTheClick)
{
    FakeOpener busy (true, 0, true);
    EXPECT_TRUE (openWebLink ("https://example.com/"));
    EXPECT_FALSE (busy.ended()) << "the click waited for the opener";
    const auto opener = busy.pid();
    const ProcessWatch watch (opener);
    ASSERT_TRUE (watch.isWatching());

    busy.release();
    EXPECT_TRUE (eventually ([&] { return busy.ended(); }));
    ASSERT_TRUE (watch.waitForEnd());
    EXPECT_TRUE (eventually ([&] { return ! isZombieChildOf (opener); })) << "the opener is left a zombie";
}

// The browser starts as any program the desktop starts: no signal blocked in it, so a
// session's end (SIGHUP, SIGTERM) or a Ctrl+C (SIGINT) reaches it, and no descriptor of the
// host's. That holds whatever the thread that clicks blocks (hosts block signals in their
// threads), and though the go-between that starts it blocks every signal.
TEST (WebLinks, TheOpenerStartsWithNoSignalBlockedAndOnlyTheStandardStreams)
{
    const struct
    {
        const char* what;
        std::vector<int> blockedByTheClickingThread;
    } cases[] = {
        { "a clicking thread that blocks none", {} },
        { "a clicking thread that blocks SIGHUP, SIGINT, SIGTERM and SIGCHLD", { SIGHUP, SIGINT, SIGTERM, SIGCHLD } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const FakeOpener opener;
        bool opened = false;

        std::thread ([&]
        {
            sigset_t blocked;
            sigemptyset (&blocked);

            for (auto signal : c.blockedByTheClickingThread)
                sigaddset (&blocked, signal);

            ::pthread_sigmask (SIG_BLOCK, &blocked, nullptr);
            opened = openWebLink ("https://example.com/");
        }).join();

        ASSERT_TRUE (opened);
        const auto blocked = opener.blockedSignals();
        EXPECT_EQ (blocked, 0u) << "blocked in the opener (bit n - 1 for signal n): " << std::hex << blocked;
        EXPECT_EQ (pastTheStandardStreams (opener.descriptors()).joinIntoString (" "), "");
    }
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

// The go-between shares the host's memory, and a sanitizer loaded in the host keeps its books
// there: it must never take the go-between for a process of its own. (ThreadSanitizer, whose
// clone wrapper resets its books as for a fork, then ends the host at its next new thread;
// this is seen in the ThreadSanitizer build, tools/test-threads.sh.)
TEST (WebLinks, ASanitizerInTheHostGoesOnAfterAClick)
{
    const FakeOpener opener;
    ChildRoutine host ("click-then-start-a-thread", {});
    ASSERT_TRUE (host.isRunning());
    EXPECT_EQ (host.readLine(), "opened");
    EXPECT_EQ (host.readLine(), "started a thread");
    EXPECT_EQ (host.wait(), 0);
}
