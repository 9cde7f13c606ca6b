#pragma once
// A counting semaphore private to this process (an unnamed POSIX semaphore),
// starting at 0. Post adds one; Wait blocks until it can take one. A failing
// call reports "Failed to <verb> a semaphore (errno:<n>)" and returns.

#include <semaphore.h>

class Semaphore
{
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    void Post();
    // Retries when interrupted by a signal.
    void Wait();
    // Waits at most `seconds`; true when one was taken.
    bool TimedWait(double seconds);

private:
    sem_t m_Semaphore;
    bool m_Valid = false;
};
