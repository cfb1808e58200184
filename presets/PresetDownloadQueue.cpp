#include "presets/PresetDownloadQueue.h"

#include "presets/WholeFileWriter.h"

#include <iostream>

DownloadItem::DownloadItem (DownloadItemDelegate* d, juce::String a, juce::File t)
    : juce::Thread ("PresetDownload"), delegate (d), address (std::move (a)), target (std::move (t))
{
}

DownloadItem::~DownloadItem()
{
    waitForThreadToExit (-1);
}

void DownloadItem::start()
{
    started = true;
    target.getParentDirectory().createDirectory();
    startThread();
}

void DownloadItem::cancel()
{
    signalThreadShouldExit();

    // The stream's cancel also ends a connect or read that is waiting on the server.
    const juce::ScopedLock sl (streamLock);

    if (stream != nullptr)
        stream->cancel();
}

void DownloadItem::run()
{
    const bool success = transfer();

    if (threadShouldExit())
    {
        target.deleteFile();
        return;
    }

    finished = true;
    delegate->downloadFinished (success);
}

bool DownloadItem::transfer()
{
    {
        const juce::ScopedLock sl (streamLock);

        if (threadShouldExit())
            return false;

        stream = std::make_unique<juce::WebInputStream> (juce::URL (address), false);
    }

    stream->withConnectionTimeout (timeoutMs);

    if (! stream->connect (nullptr))
        return false;

    // An error page is no archive.
    if (const auto status = stream->getStatusCode(); status < 200 || status > 299)
        return false;

    // Whole or not at all: a disk that takes only part of the archive leaves none of it.
    WholeFileWriter writer (target);

    if (writer.open().failed())
        return false;

    const auto total = stream->getTotalLength();
    juce::int64 received = 0;
    juce::HeapBlock<char> buffer (0x8000);
    progress (0, total);

    for (;;)
    {
        const auto bytes = stream->read (buffer, 0x8000);

        if (bytes < 0 || stream->isError() || threadShouldExit())
            return false;

        if (bytes == 0)
            break;

        if (writer.write (buffer, (size_t) bytes).failed())
            return false;

        received += bytes;
        progress (received, total);
    }

    // A connection that closed before the announced length is a broken transfer.
    return (total < 0 || received == total) && writer.commit().wasOk();
}

void DownloadItem::progress (juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    std::cout << target.getFullPathName() << " %% " << bytesDownloaded << " / " << totalLength << std::endl;

    // Without a length (none sent, or none to send) the size is unknown.
    delegate->downloadProgressChanged (totalLength > 0 ? (float) bytesDownloaded / (float) totalLength : -1.0f);
}

//==============================================================================
PresetDownloadQueue::PresetDownloadQueue() : juce::Thread ("PresetDownloads") {}

PresetDownloadQueue::~PresetDownloadQueue()
{
    stop();
}

bool PresetDownloadQueue::addDownload (DownloadItemDelegate* delegate, juce::String address, juce::File target)
{
    const juce::ScopedLock sl (queueLock);

    if (stopRequested)
        return false;

    // A finished item may still wait for removal: a new request for its delegate must not be
    // lost behind it.
    for (const auto& item : items)
        if (item->delegate == delegate && ! item->hasFinished())
            return false;

    items.push_back (std::make_unique<DownloadItem> (delegate, std::move (address), std::move (target)));

    if (idle)
    {
        // The thread may still be returning from its last run, when starting it would do nothing.
        waitForThreadToExit (-1);
        idle = false;
        startThread();
    }

    return true;
}

void PresetDownloadQueue::stop()
{
    {
        const juce::ScopedLock sl (queueLock);
        stopRequested = true;
    }

    stopThread (-1);

    std::deque<std::unique_ptr<DownloadItem>> dropped;

    {
        const juce::ScopedLock sl (queueLock);
        dropped.swap (items);
    }

    for (auto& item : dropped)
        item->cancel();

    dropped.clear();
}

void PresetDownloadQueue::run()
{
    while (! threadShouldExit())
    {
        std::unique_ptr<DownloadItem> done;

        {
            const juce::ScopedLock sl (queueLock);

            if (items.empty() || stopRequested)
            {
                idle = true;
                return;
            }

            auto& head = *items.front();

            if (! head.hasStarted())
                head.start();

            if (head.hasFinished())
            {
                done = std::move (items.front());
                items.pop_front();
            }
        }

        // Waits, outside the lock, until the item's thread has left its delegate.
        done.reset();

        wait (100);
    }
}
