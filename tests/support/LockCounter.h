#pragma once

#include <cstddef>

// Counts the mutexes the current thread locks or tries to lock (pthread_mutex_lock and
// pthread_mutex_trylock, under std::mutex and juce::CriticalSection) while a scope is open, so
// a test can show that a path takes no lock.
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    size_t count() const noexcept;

    // False in sanitizer builds, which intercept the locks themselves.
    static bool isAvailable() noexcept;

private:
    size_t start;
};
