#include "Runtime/Threads/WorkerThread.h"

#include <mutex>
#include <utility>

WorkerThread::~WorkerThread()
{
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Stopping = true;
    }
    m_Changed.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
}

WorkerThread::Ticket WorkerThread::Post(std::function<void()> job)
{
    Ticket ticket = 0;
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Jobs.push_back(std::move(job));
        ticket = ++m_Posted;
        if (!m_Thread.joinable())
            m_Thread = std::thread([this] { Run(); });
    }
    m_Changed.notify_all();
    return ticket;
}

void WorkerThread::Wait(Ticket ticket)
{
    std::unique_lock<Mutex> lock(m_Mutex);
    m_Changed.wait(lock, [&] { return m_Done >= ticket || ticket > m_Posted; });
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

void WorkerThread::Run()
{
    std::unique_lock<Mutex> lock(m_Mutex);
    for (;;)
    {
        m_Changed.wait(lock, [&] { return !m_Jobs.empty() || m_Stopping; });
        if (m_Jobs.empty())
            return;
        std::function<void()> job = std::move(m_Jobs.front());
        m_Jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
        ++m_Done;
        m_Changed.notify_all();
    }
}
