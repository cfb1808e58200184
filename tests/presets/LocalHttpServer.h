#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

// A small HTTP server on 127.0.0.1 for download tests. It answers GET requests by path with
// the responses it was given and anything else with 404, each connection on a thread of
// its own. A response can break off or stall after part of it.
class LocalHttpServer
{
public:
    struct Response
    {
        enum class Ending
        {
            complete,
            close,      // the connection closes, short of the announced length
            hold        // the rest waits for release (or the server's end)
        };

        int status = 200;
        juce::MemoryBlock body;
        Ending ending = Ending::complete;
        int bodyBytesBeforeEnding = 0;      // negative: before the status line
    };

    LocalHttpServer()
    {
        listener.createListener (0, "127.0.0.1");
        acceptor = std::thread ([this] { acceptConnections(); });
    }

    ~LocalHttpServer()
    {
        stopping = true;
        released.signal();
        listener.close();
        acceptor.join();

        for (auto& connection : connections)
            connection.join();
    }

    // The prefix that reaches this server: "http://127.0.0.1:<port>/".
    juce::String address() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }

    void serve (const juce::String& path, Response response)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        responses[path] = std::move (response);
    }

    // Held responses go on and finish.
    void release() { released.signal(); }

    // The paths asked for, in order.
    std::vector<juce::String> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requested;
    }

    // What the server's threads show as their name.
    static constexpr const char* threadName = "test server";

    // An address where nothing listens.
    static juce::String closedAddress()
    {
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        const auto port = socket.getBoundPort();
        socket.close();
        return "http://127.0.0.1:" + juce::String (port) + "/";
    }

private:
    void acceptConnections()
    {
        // Connection threads take the name too.
        pthread_setname_np (pthread_self(), threadName);

        while (! stopping)
        {
            std::shared_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr || stopping)
                return;

            const std::lock_guard<std::mutex> lock (mutex);
            connections.emplace_back ([this, client] { answer (*client); });
        }
    }

    void answer (juce::StreamingSocket& client)
    {
        juce::String head;

        while (! head.endsWith ("\r\n\r\n"))
        {
            char c = 0;

            if (client.waitUntilReady (true, 5000) != 1 || client.read (&c, 1, true) != 1)
                return;

            head << c;
        }

        const auto path = head.fromFirstOccurrenceOf ("GET /", false, false).upToFirstOccurrenceOf (" ", false, false);
        Response response;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            requested.push_back (path);

            if (const auto found = responses.find (path); found != responses.end())
                response = found->second;
            else
                response.status = 404;
        }

        const auto& body = response.body;
        juce::MemoryOutputStream text;
        text << "HTTP/1.1 " << response.status << " " << juce::String (response.status == 200 ? "OK" : "Error") << "\r\n"
             << "Content-Length: " << (int) body.getSize() << "\r\n"
             << "Connection: close\r\n\r\n";
        text.write (body.getData(), body.getSize());

        const auto headSize = (int) (text.getDataSize() - body.getSize());
        const auto all = (int) text.getDataSize();
        const auto first = response.ending == Response::Ending::complete
                             ? all
                             : juce::jlimit (0, all, response.bodyBytesBeforeEnding < 0 ? 0 : headSize + response.bodyBytesBeforeEnding);

        client.write (text.getData(), first);

        if (response.ending == Response::Ending::close)
            return;

        if (response.ending == Response::Ending::hold)
        {
            released.wait (-1);

            if (stopping)
                return;
        }

        client.write (juce::addBytesToPointer (text.getData(), first), all - first);
    }

    juce::StreamingSocket listener;
    std::thread acceptor;
    std::atomic<bool> stopping { false };
    juce::WaitableEvent released { true };

    mutable std::mutex mutex;
    std::map<juce::String, Response> responses;
    std::vector<juce::String> requested;
    std::vector<std::thread> connections;
};
