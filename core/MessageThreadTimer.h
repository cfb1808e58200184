#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// A repeating callback on the message thread for an object that may be built and destroyed
// on another thread (on Linux, JUCE's VST3 wrapper runs a message thread of its own beside
// the host's). juce::Timer::stopTimer called off the message thread neither waits for a
// callback in progress nor for one JUCE is just about to make; stop() here returns only
// once no callback can reach the owner any more.
//
// The callback may put the timer to sleep when it has nothing left to do: then nothing of it
// runs, on any thread, until wake().
class MessageThreadTimer
{
public:
    explicit MessageThreadTimer (std::function<void()> callback);

    // Stops.
    ~MessageThreadTimer();

    MessageThreadTimer (const MessageThreadTimer&) = delete;
    MessageThreadTimer& operator= (const MessageThreadTimer&) = delete;

    // Any thread; once only.
    void start (int intervalMilliseconds);

    // From the callback: the interval from now on.
    void setInterval (int intervalMilliseconds);

    // From the callback: no more callbacks until wake().
    void sleep();

    // Any thread but the audio thread, never beside stop(): a sleeping timer calls back again
    // after its interval. Does nothing to one that is awake.
    void wake();

    // Any thread.
    bool isAsleep() const noexcept { return asleep.load(); }

    // Any thread but inside the callback: waits for a callback in progress, and no later
    // one reaches the owner. For good.
    void stop();

private:
    class Ticker;

    // Handed to the message thread on stop(): JUCE may still be about to call it.
    std::unique_ptr<Ticker> ticker;
    std::atomic<int> interval { 0 };
    std::atomic<bool> asleep { false };
};
