/*
 * Remembers one thread as the main thread, with a separate flag because pthread_t has no portable
 * "none" value.
 */
#include "Runtime/Threads/ThreadUtility.h"

#include <atomic>
#include <pthread.h>

namespace
{
std::atomic<bool> gHasMainThread{false};
std::atomic<pthread_t> gMainThread{};
} // namespace

void SetMainThreadToCurrent()
{
    // Stored before the flag, so whoever sees the flag set finds an ID.
    gMainThread.store(pthread_self());
    gHasMainThread.store(true);
}

void ClearMainThread()
{
    gHasMainThread.store(false);
}

bool CurrentThreadIsMainThread()
{
    return gHasMainThread.load() && pthread_equal(gMainThread.load(), pthread_self());
}
