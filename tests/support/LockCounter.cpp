/*
 * Counts the mutex locks and try-locks a thread makes while at least one LockCounter is alive on
 * it. The program's own pthread_mutex_lock and pthread_mutex_trylock add to a per-thread total,
 * then forward to the C library. Each counter reports how much that total has grown since the
 * counter was made.
 */
#include "support/LockCounter.h"

#include <pthread.h>

namespace
{
    thread_local size_t locks = 0;
    thread_local int openScopes = 0;

    void countLock() noexcept
    {
        // Only the number of open scopes matters, so nested counters share one total and each of
        // them sees every lock; with no scope open, locks go uncounted.
        if (openScopes > 0)
            ++locks;
    }
}

bool LockCounter::isAvailable() noexcept
{
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    return false;
   #else
    return true;
   #endif
}

LockCounter::LockCounter() : start (locks) { ++openScopes; }
LockCounter::~LockCounter() { --openScopes; }
// The total only grows, so the difference is exact: a counter made at total 5 that reads 8 reports
// 3.
size_t LockCounter::count() const noexcept { return locks - start; }

// The program's own definitions come before the C library's, which they call by its other names.
#if ! defined (__SANITIZE_ADDRESS__) && ! defined (__SANITIZE_THREAD__)
extern "C"
{
    int libraryMutexLock (pthread_mutex_t* mutex) noexcept;
    int libraryMutexTryLock (pthread_mutex_t* mutex) noexcept;
    __asm__ (".symver libraryMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
    __asm__ (".symver libraryMutexTryLock, __pthread_mutex_trylock@GLIBC_2.2.5");

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
    {
        countLock();
        return libraryMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
    {
        countLock();
        return libraryMutexTryLock (mutex);
    }
}
#endif
