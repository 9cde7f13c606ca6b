/*
 * Keeps SIGPIPE blocked between constructor and destructor, then takes one that arrived meanwhile
 * before the old mask returns.
 */
#include "PlatformDependent/Linux/PipeSignalHold.h"

#include <cerrno>
#include <ctime>
#include <pthread.h>

namespace
{
sigset_t PipeSignalSet()
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    return pipeSignal;
}
} // namespace

PipeSignalHold::PipeSignalHold()
{
    const sigset_t pipeSignal = PipeSignalSet();
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &m_Before);
    // Blocked or pending before: the caller's to deal with, as without the hold.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    m_HeldBefore = sigismember(&m_Before, SIGPIPE) == 1 || sigismember(&pending, SIGPIPE) == 1;
}

PipeSignalHold::~PipeSignalHold()
{
    const int savedErrno = errno;
    if (!m_HeldBefore)
    {
        const sigset_t pipeSignal = PipeSignalSet();
        const timespec now{0, 0};
        // The zero timeout makes this a poll: with nothing pending it fails at once with EAGAIN,
        // and only EINTR repeats it. After the mask is restored, a pending SIGPIPE would already
        // be delivered.
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR)
        {
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_Before, nullptr);
    errno = savedErrno;
}
