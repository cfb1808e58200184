#pragma once

#include "presets/FavouritesStore.h"
#include "support/ChildRoutine.h"

#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

// The favourites' lock across processes, held by another process as another instance of the
// plug-in holds it: on the lock file opened for writing (as NFS's lock needs it), until the
// holder is told to let it go.
inline int holdSettingsLock (const std::vector<std::string>& arguments)
{
    const auto descriptor = ::open (arguments.at (0).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (descriptor < 0 || ::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        childRoutines::say ("refused");
        return 1;
    }

    childRoutines::say ("held");

    // Until the input ends; the lock goes with the process.
    while (! childRoutines::hear().empty()) {}

    return 0;
}

inline const bool settingsLockHolderRegistered = childRoutines::add ("hold-settings-lock", holdSettingsLock);

class SettingsLockHolder
{
public:
    explicit SettingsLockHolder (const juce::File& settingsFolder)
        : holder ("hold-settings-lock", { lockFileIn (settingsFolder) })
    {
        isHeld = holder.readLine() == "held";
    }

    // Lets the lock go; any thread. It is gone once the holder has ended (or destroyed).
    void release()
    {
        holder.closeInput();
    }

    bool isHeld = false;

private:
    static std::string lockFileIn (const juce::File& settingsFolder)
    {
        settingsFolder.createDirectory();
        return settingsFolder.getChildFile (FavouritesStore::lockFileName).getFullPathName().toStdString();
    }

    ChildRoutine holder;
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
