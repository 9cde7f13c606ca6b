/*
 * Wraps an unnamed POSIX semaphore and reports failures instead of returning error codes. The
 * constructor sets m_Valid, and the other methods check it before they touch the native semaphore.
 * Both waits retry on EINTR, and TimedWait first turns its relative duration into an absolute
 * deadline.
 */
#include "Runtime/Threads/Semaphore.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace
{
void ReportSemaphoreFailure(const char* verb)
{
    ErrorString(Format("Failed to %s a semaphore (errno:%d)\n", verb, errno));
}
} // namespace

Semaphore::Semaphore()
{
    // Not shared with other processes.
    if (sem_init(&m_Semaphore, 0, 0) == 0)
        m_Valid = true;
    else
        ReportSemaphoreFailure("open");
}

Semaphore::~Semaphore()
{
    if (m_Valid && sem_destroy(&m_Semaphore) != 0)
        ReportSemaphoreFailure("close");
}

void Semaphore::Post()
{
    if (!m_Valid || sem_post(&m_Semaphore) != 0)
        ReportSemaphoreFailure("post to");
}

void Semaphore::Wait()
{
    if (!m_Valid)
    {
        ReportSemaphoreFailure("wait on");
        return;
    }
    while (sem_wait(&m_Semaphore) != 0)
    {
        if (errno != EINTR)
        {
            ReportSemaphoreFailure("wait on");
            return;
        }
    }
}

bool Semaphore::TimedWait(double seconds)
{
    if (!m_Valid)
    {
        ReportSemaphoreFailure("wait on");
        return false;
    }
    if (!(seconds > 0.0))
        seconds = 0.0; // also NaN
    // The cap of one day also keeps infinity out of the cast to time_t below.
    if (seconds > 86400.0)
        seconds = 86400.0;
    timespec deadline{};
    // sem_timedwait takes an absolute CLOCK_REALTIME time, so a retry after EINTR keeps the same
    // deadline.
    clock_gettime(CLOCK_REALTIME, &deadline);
    const double whole = std::floor(seconds);
    deadline.tv_sec += static_cast<time_t>(whole);
    deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
    // sem_timedwait rejects a tv_nsec of a full second or more: 700000000 + 500000000 becomes one
    // second and 200000000. Both parts are below a second, so one carry is enough.
    if (deadline.tv_nsec >= 1000000000L)
    {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;)
    {
        if (sem_timedwait(&m_Semaphore, &deadline) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != ETIMEDOUT)
            ReportSemaphoreFailure("wait on");
        return false;
    }
}
