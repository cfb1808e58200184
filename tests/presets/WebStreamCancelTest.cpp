// JUCE's web stream, as the pack downloads use it: read on one thread, cancelled from another
// (a queue stopping, a processor going away). Run under ThreadSanitizer by
// tools/test-threads.sh, where a cancel that touches what the reading thread uses is reported.

#include "presets/LocalHttpServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    using Ending = LocalHttpServer::Response::Ending;

    // Where the reading thread is when the cancel comes.
    enum class Reading
    {
        connecting,         // waiting for a server that sends nothing
        askingForErrors,    // connected, asking the stream whether it failed
        waitingForMore      // has read all the server sent so far, reading on
    };
}

// The cancel ends the connect or read under way, though the server sends nothing more, and the
// reading thread sees the stream fail. Each way is met several times, the cancel landing
// wherever the reading thread happens to be.
TEST (WebStreamCancel, ACancelFromAnotherThreadEndsTheConnectOrReadUnderWay)
{
    constexpr int sentBeforeStalling = 1000;

    LocalHttpServer server;
    server.serve ("silent", { 200, juce::MemoryBlock (1000, true), Ending::hold, -1 });
    server.serve ("stalled", { 200, juce::MemoryBlock (50000, true), Ending::hold, sentBeforeStalling });

    const struct
    {
        const char* path;
        Reading reading;
    } cases[] = {
        { "silent", Reading::connecting },
        { "stalled", Reading::askingForErrors },
        { "stalled", Reading::waitingForMore },
    };

    for (int round = 0; round < 5; ++round)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "round " << round << ", " << c.path << ", reading " << (int) c.reading);

            const auto requestsBefore = server.requests().size();
            juce::WebInputStream stream (juce::URL (server.address() + c.path), false);
            std::atomic<bool> underWay { false };
            bool connected = false, failed = false;
            juce::int64 received = 0;

            std::thread reader ([&]
            {
                connected = stream.connect (nullptr);

                if (c.reading == Reading::askingForErrors)
                {
                    underWay = true;

                    while (! stream.isError())
                        std::this_thread::yield();
                }
                else if (c.reading == Reading::waitingForMore)
                {
                    // A read returns only once it has all it asked for (or the stream ends).
                    char buffer[sentBeforeStalling / 4];

                    for (;;)
                    {
                        const auto bytes = stream.read (buffer, (int) sizeof (buffer));

                        if (bytes <= 0 || stream.isError())
                            break;

                        received += bytes;
                        underWay = received >= sentBeforeStalling;
                    }
                }

                failed = stream.isError();
            });

            const auto reached = eventually ([&]
            {
                return c.reading == Reading::connecting ? server.requests().size() > requestsBefore : underWay.load();
            });

            stream.cancel();
            reader.join();

            ASSERT_TRUE (reached);
            EXPECT_EQ (connected, c.reading != Reading::connecting);
            EXPECT_TRUE (failed);

            if (c.reading == Reading::waitingForMore)
            {
                EXPECT_EQ (received, sentBeforeStalling);
            }
        }
    }
}
