/*
 * Queues jobs for one thread, which the first Post starts. Tickets count up from 1 and jobs leave
 * the queue in posting order, so comparing m_Done with a ticket tells whether its job has run.
 * m_Mutex guards the queue, counters and flags. The worker and the waiting threads share
 * m_Changed, hence notify_all: a single wake-up could reach the wrong one.
 */
#include "Runtime/Threads/WorkerThread.h"

#include <chrono>
#include <mutex>
#include <utility>

WorkerThread::WorkerThread(size_t stackSize)
{
    m_Thread.SetStackSize(stackSize);
}

WorkerThread::~WorkerThread()
{
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    m_Thread.WaitForExit();
}

WorkerThread::Ticket WorkerThread::Post(std::function<void()> job)
{
    Ticket ticket = 0;
    bool start = false;
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Jobs.push_back(std::move(job));
        ticket = ++m_Posted;
        start = !m_Started;
        m_Started = true;
    }
    if (start)
    {
        m_Thread.Run(&WorkerThread::Entry, this);
        // Entry returns only after m_Stopping is set, so a thread not running here was never
        // created.
        if (!m_Thread.IsRunning())
        {
            Mutex::AutoLock lock(m_Mutex);
            m_Inline = true;
        }
    }
    bool runHere = false;
    {
        Mutex::AutoLock lock(m_Mutex);
        runHere = m_Inline;
    }
    if (runHere)
        RunJobs(false);
    else
        m_Changed.notify_all();
    return ticket;
}

void WorkerThread::Wait(Ticket ticket)
{
    std::unique_lock<Mutex> lock(m_Mutex);
    // A ticket above m_Posted belongs to no job yet; without the second test it would block.
    m_Changed.wait(lock, [&] { return m_Done >= ticket || ticket > m_Posted; });
}

bool WorkerThread::WaitFor(Ticket ticket, double seconds)
{
    std::unique_lock<Mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, std::chrono::duration<double>(seconds),
                              [&] { return m_Done >= ticket || ticket > m_Posted; });
}

void WorkerThread::WaitForAll()
{
    std::unique_lock<Mutex> lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Done >= m_Posted; });
}

bool WorkerThread::HasRun(Ticket ticket)
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Done >= ticket || ticket > m_Posted;
}

void* WorkerThread::Entry(void* worker)
{
    static_cast<WorkerThread*>(worker)->RunJobs(true);
    return nullptr;
}

void WorkerThread::RunJobs(bool wait)
{
    std::unique_lock<Mutex> lock(m_Mutex);
    for (;;)
    {
        if (wait)
            m_Changed.wait(lock, [&] { return !m_Jobs.empty() || m_Stopping; });
        // When wait is true, an empty queue here means m_Stopping is set, so jobs queued before
        // the stop still run.
        if (m_Jobs.empty())
            return;
        std::function<void()> job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        // Unlocked during the job so that others can post or check tickets; m_Done rises only
        // after the job returns.
        lock.unlock();
        job();
        lock.lock();
        ++m_Done;
        m_Changed.notify_all();
    }
}
