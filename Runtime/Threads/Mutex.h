#pragma once
// Recursive mutex over pthreads. Every engine mutex is recursive: the thread
// that holds it may lock it again, and it is free after as many unlocks as
// locks.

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
