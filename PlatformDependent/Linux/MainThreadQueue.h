#pragma once
// Runs work on the main thread for another thread and lets that thread wait
// for it, like a run loop's "perform on the main thread and wait". At most
// one request is outstanding: the pacing thread asks for one frame at a time.

#include "Runtime/Threads/Mutex.h"

#include <condition_variable>

class MainThreadQueue
{
public:
    using Function = void (*)(void* data);

    // Any thread but the main one: queues the work and blocks until the main
    // thread has run it. False, without running it, once the queue is closed
    // (also for a request waiting when it closes).
    bool Perform(Function function, void* data);

    // Main thread: waits up to timeout seconds for a request; true when one
    // is waiting.
    bool WaitForRequest(double timeoutSeconds);
    // Main thread: runs the waiting request, if any, and releases its caller.
    bool ServeRequest();

    // Refuses the waiting and all later requests.
    void Close();
    bool IsClosed() const;

private:
    mutable Mutex m_Mutex;
    std::condition_variable_any m_RequestPosted;
    std::condition_variable_any m_RequestDone;
    Function m_Function = nullptr;
    void* m_Data = nullptr;
    bool m_Pending = false;
    bool m_Closed = false;
    unsigned long m_Served = 0;
};
