#pragma once
// One helper thread that runs jobs in the order they were posted, so that
// work which needs no particular thread (preparing what a loading thread has
// read) runs beside the thread that posted it. The native thread starts with
// the first job. A job's poster waits for it by the ticket Post returned;
// jobs must not post or wait on the worker that runs them.
//
//   WorkerThread& worker = ...;
//   const WorkerThread::Ticket ticket = worker.Post([&] { ... });
//   ...
//   worker.Wait(ticket); // the job, and every job posted before it, has run

#include "Runtime/Threads/Mutex.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <thread>

class WorkerThread
{
public:
    using Ticket = std::uint64_t;

    WorkerThread() = default;
    // Runs the jobs still queued, then joins the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    Ticket Post(std::function<void()> job);
    // Blocks until the job of that ticket has run (at once for 0, a ticket
    // no job has).
    void Wait(Ticket ticket);
    // Blocks until every job posted so far has run.
    void WaitForAll();
    bool HasRun(Ticket ticket);

private:
    void Run();

    Mutex m_Mutex;
    std::condition_variable_any m_Changed;
    std::deque<std::function<void()>> m_Jobs;
    Ticket m_Posted = 0;
    Ticket m_Done = 0;
    bool m_Stopping = false;
    std::thread m_Thread;
};
