/*
 * Checks that a Mutex can be locked repeatedly by its holder, keeps other threads out, and works
 * through nested AutoLocks. The thread bodies take a void pointer, so Holder and Counter carry the
 * mutex and the shared data to them. Every test waits for its threads before these local objects
 * go out of scope.
 */
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>

namespace
{
struct Holder
{
    Mutex* mutex;
    std::atomic<bool> locked{false};
    std::atomic<bool> release{false};
    std::atomic<bool> tryLockAnswer{false};
};

void* HoldUntilReleased(void* data)
{
    Holder& h = *static_cast<Holder*>(data);
    h.mutex->Lock();
    h.locked.store(true);
    while (!h.release.load())
        sched_yield();
    h.mutex->Unlock();
    return nullptr;
}

void* TryLockOnce(void* data)
{
    Holder& h = *static_cast<Holder*>(data);
    bool taken = h.mutex->TryLock();
    h.tryLockAnswer.store(taken);
    // Unlocks only what it took, since the mutex may be held by another thread.
    if (taken)
        h.mutex->Unlock();
    return nullptr;
}

TEST(Mutex, IsRecursive)
{
    Mutex mutex;
    mutex.Lock();
    EXPECT_TRUE(mutex.TryLock()) << "the holder may lock again";
    mutex.Lock();
    EXPECT_FALSE(mutex.IsLocked()) << "a mutex held only by the caller answers false";

    // Still held after two of three unlocks: another thread cannot take it.
    mutex.Unlock();
    mutex.Unlock();
    Holder probe{&mutex};
    Thread thread;
    thread.Run(&TryLockOnce, &probe);
    thread.WaitForExit();
    EXPECT_FALSE(probe.tryLockAnswer.load());

    mutex.Unlock();
    thread.Run(&TryLockOnce, &probe);
    thread.WaitForExit();
    EXPECT_TRUE(probe.tryLockAnswer.load()) << "free after as many unlocks as locks";
}

TEST(Mutex, IsLockedWhenAnotherThreadHoldsIt)
{
    Mutex mutex;
    EXPECT_FALSE(mutex.IsLocked());
    Holder holder{&mutex};
    Thread thread;
    thread.Run(&HoldUntilReleased, &holder);
    // The flag is set after Lock returns, so the checks below cannot run before the mutex is held.
    while (!holder.locked.load())
        sched_yield();
    EXPECT_TRUE(mutex.IsLocked());
    EXPECT_FALSE(mutex.TryLock());
    holder.release.store(true);
    thread.WaitForExit();
    EXPECT_FALSE(mutex.IsLocked());
}

struct Counter
{
    Mutex mutex;
    long value = 0;
};

void* AddMany(void* data)
{
    Counter& c = *static_cast<Counter*>(data);
    for (int i = 0; i < 20000; ++i)
    {
        // The second lock would hang if the mutex were not recursive. Without exclusion,
        // increments of the plain long could be lost and the total would fall short of 2 * 20000.
        Mutex::AutoLock lock(c.mutex);
        Mutex::AutoLock nested(c.mutex);
        ++c.value;
    }
    return nullptr;
}

TEST(Mutex, AutoLockExcludesOtherThreads)
{
    Counter counter;
    Thread a, b;
    a.Run(&AddMany, &counter);
    b.Run(&AddMany, &counter);
    a.WaitForExit();
    b.WaitForExit();
    EXPECT_EQ(counter.value, 40000);
}
} // namespace
