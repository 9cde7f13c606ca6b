/*
 * Passes one function and its argument at a time to the main thread through a single slot guarded
 * by m_Mutex. Perform fills the slot and sleeps; WaitForRequest sees it, and ServeRequest runs it
 * and wakes the caller. Close is final, since nothing resets m_Closed.
 */
#include "PlatformDependent/Linux/MainThreadQueue.h"

#include "Runtime/Threads/Mutex.h"

#include <chrono>
#include <mutex>

bool MainThreadQueue::Perform(Function function, void* data)
{
    std::unique_lock<Mutex> lock(m_Mutex);
    if (m_Closed)
        return false;
    // One request at a time: a second caller waits for the first to finish.
    m_RequestDone.wait(lock, [this] { return !m_Pending || m_Closed; });
    if (m_Closed)
        return false;
    m_Function = function;
    m_Data = data;
    m_Pending = true;
    // With m_Served at 4 the ticket is 4; ServeRequest raises the count to 5 and this call returns
    // true. m_Pending cannot tell, as another caller may set it again before this one wakes.
    const unsigned long ticket = m_Served;
    m_RequestPosted.notify_all();
    m_RequestDone.wait(lock, [this, ticket] { return m_Served != ticket || m_Closed; });
    return m_Served != ticket;
}

bool MainThreadQueue::WaitForRequest(double timeoutSeconds)
{
    std::unique_lock<Mutex> lock(m_Mutex);
    const auto timeout = std::chrono::duration<double>(timeoutSeconds > 0.0 ? timeoutSeconds : 0.0);
    m_RequestPosted.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(timeout),
                             [this] { return m_Pending || m_Closed; });
    return m_Pending && !m_Closed;
}

bool MainThreadQueue::ServeRequest()
{
    Function function = nullptr;
    void* data = nullptr;
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!m_Pending || m_Closed)
            return false;
        function = m_Function;
        data = m_Data;
    }
    // The caller stays blocked while the work runs, without the lock held.
    function(data);
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Pending = false;
        ++m_Served;
    }
    // Callers waiting for a free slot and the one waiting for its result share this condition, so
    // all are woken.
    m_RequestDone.notify_all();
    return true;
}

void MainThreadQueue::Close()
{
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Closed = true;
        m_Pending = false;
    }
    m_RequestPosted.notify_all();
    m_RequestDone.notify_all();
}

bool MainThreadQueue::IsClosed() const
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Closed;
}
