#pragma once

#include "presets/FavouritesStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// The favourites' lock across processes, held as another process holds it: through an open
// file of its own (flock() locks belong to open files, so the store's own open file waits
// for it as for another process's).
class SettingsLockHolder
{
public:
    explicit SettingsLockHolder (const juce::File& settingsFolder)
    {
        settingsFolder.createDirectory();
        descriptor = ::open (settingsFolder.getChildFile (FavouritesStore::lockFileName).getFullPathName().toRawUTF8(),
                             O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
        isHeld = descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    }

    ~SettingsLockHolder() { release(); }

    // Lets the lock go; any thread.
    void release()
    {
        if (const auto fd = descriptor.exchange (-1); fd >= 0)
            ::close (fd);
    }

    bool isHeld = false;

private:
    std::atomic<int> descriptor { -1 };
};

// Runs task while the lock is held; true when it ended by itself. Should it still run after
// a minute (a hang guard, no timing), the lock is let go, so that it ends and the test fails
// instead of hanging.
template <typename Task>
bool endsWhileHeld (SettingsLockHolder& lock, Task&& task)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false, letGo = false;

    std::thread guard ([&]
    {
        std::unique_lock<std::mutex> waiting (mutex);

        if (! ended.wait_for (waiting, std::chrono::minutes (1), [&] { return done; }))
        {
            letGo = true;
            lock.release();
        }
    });

    task();

    {
        const std::lock_guard<std::mutex> finished (mutex);
        done = true;
    }

    ended.notify_one();
    guard.join();
    return ! letGo;
}
