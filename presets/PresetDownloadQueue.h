#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <memory>

// Told how a download goes, on the download's own thread.
class DownloadItemDelegate
{
public:
    virtual ~DownloadItemDelegate() = default;

    // The fraction received so far; outside 0..1 while the size is unknown.
    virtual void downloadProgressChanged (float fraction) = 0;

    // The transfer ended. Success means the whole body of a 2xx answer is in the target
    // file; a failed transfer may leave a partial file behind.
    virtual void downloadFinished (bool success) = 0;
};

// One download: fetches an address into a file on a thread of its own.
//
// juce::URL::downloadToFile is not used: it connects on the caller's thread with no time-out
// and no way to cancel, gives no task at all when the connection fails, and reports a
// server's error page as a successful download.
class DownloadItem : private juce::Thread
{
public:
    DownloadItem (DownloadItemDelegate* delegate, juce::String address, juce::File target);

    // Waits for the item's thread, also while the delegate still handles the end.
    ~DownloadItem() override;

    void start();

    // Ends the transfer soon, from any thread: a transfer that has not finished deletes its
    // partial file and is not reported; a delegate handling the end can see
    // juce::Thread::currentThreadShouldExit.
    void cancel();

    bool hasStarted() const noexcept { return started; }

    // Set when the transfer has ended, just before the delegate hears of it.
    bool hasFinished() const noexcept { return finished; }

    DownloadItemDelegate* const delegate;
    const juce::String address;
    const juce::File target;

    // A server that accepts no connection, or sends nothing, for this long fails the transfer.
    static constexpr int timeoutMs = 20000;

private:
    void run() override;
    bool transfer();
    void progress (juce::int64 bytesDownloaded, juce::int64 totalLength);

    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> stream;   // made on the item's thread, under streamLock
    std::atomic<bool> started { false }, finished { false };

    JUCE_DECLARE_NON_COPYABLE (DownloadItem)
};

// Runs queued downloads one at a time, oldest first, on its "PresetDownloads" thread,
// which starts on demand and ends when the queue is empty.
class PresetDownloadQueue : private juce::Thread
{
public:
    PresetDownloadQueue();

    // Stops first.
    ~PresetDownloadQueue() override;

    // Queues a download for delegate unless one for it is still waiting or running, and
    // starts the queue's thread when it is idle. Ignored once stopped. Any thread. Whether
    // it was queued: the delegate hears of each queued download's end, in the order queued,
    // unless the queue stops first.
    bool addDownload (DownloadItemDelegate* delegate, juce::String address, juce::File target);

    // Cancels the running download, drops the queued ones and stops the thread for good.
    // Call before the delegates go away.
    void stop();

private:
    void run() override;

    juce::CriticalSection queueLock;
    std::deque<std::unique_ptr<DownloadItem>> items;   // queueLock
    bool stopRequested = false;                        // queueLock
    bool idle = true;                                  // queueLock; the thread is not looking at items

    JUCE_DECLARE_NON_COPYABLE (PresetDownloadQueue)
};
