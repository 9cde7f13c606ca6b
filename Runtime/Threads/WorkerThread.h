#pragma once
// One helper thread that runs jobs in the order they were posted, so that
// work which needs no particular thread (preparing what a loading thread has
// read) runs beside the thread that posted it. The native thread starts with
// the first job. A job's poster waits for it by the ticket Post returned;
// jobs must not post or wait on the worker that runs them. When the thread
// cannot be made (reported), jobs run on the posting thread as they are
// posted.
//
//   WorkerThread& worker = ...;
//   const WorkerThread::Ticket ticket = worker.Post([&] { ... });
//   ...
//   worker.Wait(ticket); // the job, and every job posted before it, has run

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

class WorkerThread
{
public:
    using Ticket = std::uint64_t;

    // stackSize: the native thread's, 0 for the platform default.
    explicit WorkerThread(size_t stackSize = 0);
    // Runs the jobs still queued, then joins the thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    Ticket Post(std::function<void()> job);
    // Blocks until the job of that ticket has run (at once for 0, a ticket
    // no job has).
    void Wait(Ticket ticket);
    // The same, waiting at most that many seconds; false when the job has
    // not run by then.
    bool WaitFor(Ticket ticket, double seconds);
    // Blocks until every job posted so far has run.
    void WaitForAll();
    bool HasRun(Ticket ticket);

private:
    static void* Entry(void* worker);
    // Runs queued jobs until the queue is empty (wait false) or the worker
    // stops.
    void RunJobs(bool wait);

    Mutex m_Mutex;
    std::condition_variable_any m_Changed;
    std::deque<std::function<void()>> m_Jobs;
    Ticket m_Posted = 0;
    Ticket m_Done = 0;
    bool m_Stopping = false;
    bool m_Started = false;
    bool m_Inline = false;
    Thread m_Thread;
};
