#include "core/MessageThreadTimer.h"

#include <juce_events/juce_events.h>

class MessageThreadTimer::Ticker : public juce::Timer
{
public:
    explicit Ticker (std::function<void()> f) : callback (std::move (f)) {}

    void timerCallback() override
    {
        const std::lock_guard<std::mutex> lock (mutex);

        if (callback)
            callback();
    }

    // Returns once a callback in progress has ended; later ones do nothing.
    void detach()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        callback = nullptr;
    }

private:
    std::mutex mutex;
    std::function<void()> callback;
};

MessageThreadTimer::MessageThreadTimer (std::function<void()> callback)
    : ticker (std::make_unique<Ticker> (std::move (callback)))
{
}

MessageThreadTimer::~MessageThreadTimer()
{
    stop();
}

void MessageThreadTimer::start (int intervalMilliseconds)
{
    interval = intervalMilliseconds;

    if (ticker != nullptr)
        ticker->startTimer (intervalMilliseconds);
}

void MessageThreadTimer::setInterval (int intervalMilliseconds)
{
    if (interval.exchange (intervalMilliseconds) != intervalMilliseconds && ticker != nullptr)
        ticker->startTimer (intervalMilliseconds);
}

void MessageThreadTimer::sleep()
{
    // Stopped before it counts as asleep: a wake() in between finds it awake and does nothing,
    // and a later one starts it. Marked asleep first, a wake() in between would start it just
    // before it stops, and it would never be woken again.
    if (ticker != nullptr)
        ticker->stopTimer();

    asleep = true;
}

void MessageThreadTimer::wake()
{
    // JUCE's timers start from any thread, under its timer lock.
    if (asleep.exchange (false) && ticker != nullptr)
        ticker->startTimer (interval.load());
}

void MessageThreadTimer::stop()
{
    if (ticker == nullptr)
        return;

    ticker->detach();
    ticker->stopTimer();

    // On the message thread no callback can be under way. Elsewhere JUCE may have picked the
    // ticker for a callback it hasn't made yet: the ticker goes after whatever the message
    // thread is doing now.
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        ticker.reset();
        return;
    }

    std::shared_ptr<Ticker> last (ticker.release());

    if (! juce::MessageManager::callAsync ([last] {}))
        last.reset();   // no message loop any more, so no callback either
}
