/*
 * Collects release calls asked for on other threads and runs them on the main thread.
 * ReleaseOnMainThread either calls straight through or appends under the mutex;
 * RunQueuedManagedReleases swaps the whole list out and works through it until it finds the list
 * empty.
 */
#include "Runtime/Mono/ManagedReleaseQueue.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ThreadUtility.h"

#include <utility>
#include <vector>

namespace
{
struct QueuedRelease
{
    ManagedReleaseFunction release;
    void* pointer;
};

struct ReleaseQueue
{
    Mutex mutex;
    std::vector<QueuedRelease> entries;
};

ReleaseQueue& Queue()
{
    static ReleaseQueue* s_Queue = new ReleaseQueue(); // lives until the process ends
    return *s_Queue;
}
} // namespace

void ReleaseOnMainThread(ManagedReleaseFunction release, void* pointer)
{
    if (release == nullptr || pointer == nullptr)
        return;
    if (CurrentThreadIsMainThread())
    {
        release(pointer);
        return;
    }
    ReleaseQueue& queue = Queue();
    Mutex::AutoLock lock(queue.mutex);
    queue.entries.push_back({release, pointer});
}

void RunQueuedManagedReleases()
{
    ReleaseQueue& queue = Queue();
    std::vector<QueuedRelease> batch;
    for (;;)
    {
        {
            Mutex::AutoLock lock(queue.mutex);
            if (queue.entries.empty())
                return;
            // Taking the list by swap lets the releases run without the lock, so finalisers can go
            // on queuing; the next pass picks those up.
            batch.swap(queue.entries);
        }
        for (const QueuedRelease& entry : batch)
            entry.release(entry.pointer);
        // Must be empty before the next swap, or old entries would run again.
        batch.clear();
    }
}

std::size_t GetQueuedManagedReleaseCount()
{
    ReleaseQueue& queue = Queue();
    Mutex::AutoLock lock(queue.mutex);
    return queue.entries.size();
}
