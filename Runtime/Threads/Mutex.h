#pragma once
// The engine's one mutex type, over pthreads. Every engine mutex is recursive:
// the thread that holds it may lock it again, and it is free after as many
// unlocks as locks.
//
// Lock vocabulary (engine, platform layer, tests and benchmarks alike):
// - `Mutex` for every lock; std::mutex and std::recursive_mutex are not used.
// - `Mutex::AutoLock lock(mutex);` holds it for a scope.
// - `std::unique_lock<Mutex>` where a lock is tried, deferred or released
//   early (Mutex has the standard lock(), unlock() and try_lock()); a lock
//   type that wraps a Mutex (the instance-ID map's) is held the same way or
//   with std::lock_guard.
// - `std::condition_variable_any` with a `std::unique_lock<Mutex>` to wait for
//   a condition. The waiter must hold the mutex once: a wait releases one
//   level of a recursive hold.
// - `Semaphore` (Semaphore.h) to hand work between two threads.
// A mutex with static storage is made with new on first use and never
// destroyed (`static Mutex& mutex = *new Mutex();` in an accessor function),
// so that code running during static destruction can still take it.

#include <pthread.h>

class Mutex
{
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Lock();
    void Unlock();
    // True when the lock was taken (also when the caller already holds it).
    bool TryLock();
    // True when another thread holds the mutex. A mutex held only by the
    // caller answers false, since the caller could take it again.
    bool IsLocked();

    // The standard names, for std::unique_lock and std::condition_variable_any.
    void lock() { Lock(); }
    void unlock() { Unlock(); }
    bool try_lock() { return TryLock(); }

    // Holds the mutex for the lifetime of the scope.
    class AutoLock
    {
    public:
        explicit AutoLock(Mutex& mutex) : m_Mutex(mutex) { m_Mutex.Lock(); }
        ~AutoLock() { m_Mutex.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;

    private:
        Mutex& m_Mutex;
    };

private:
    pthread_mutex_t m_Mutex;
};
