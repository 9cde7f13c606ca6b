#include "Runtime/Utilities/LogAssert.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ThreadSpecificValue.h"
#include "Runtime/Threads/ThreadUtility.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
std::atomic<LogCallback> gLogCallback{nullptr};
std::atomic<bool> gLogCallbackThreadSafe{false};
std::atomic<ConsoleSink> gConsoleSink{nullptr};
std::atomic<void*> gConsoleSinkData{nullptr};
std::atomic<LogEntryObserver> gLogEntryObserver{nullptr};
std::atomic<void*> gLogEntryObserverData{nullptr};
// Set by StopWaitingForConsoleReader: what the output cannot take at once is dropped.
std::atomic<bool> gConsoleNeverWaits{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set in a signal handler");

// Non-null while this thread is inside EmitLogMessage: nested entries are
// dropped. Static storage is zeroed before any initialiser runs, and the
// value reports itself invalid before construction and after destruction, so
// entries made during static initialisation or at exit simply go unguarded.
ThreadSpecificValue gReentryFlag;
} // namespace

// The mode bits that select each log type, tested in this order.
constexpr int kExceptionModeBits = 0x20000;
constexpr int kErrorModeBits = 0x2951;
constexpr int kAssertModeBits = 0x0002;
constexpr int kWarningModeBits = 0x1280;

LogType LogTypeForMode(int mode)
{
    if (mode & kExceptionModeBits)
        return kLogTypeException;
    if (mode & kErrorModeBits)
        return kLogTypeError;
    if (mode & kAssertModeBits)
        return kLogTypeAssert;
    if (mode & kWarningModeBits)
        return kLogTypeWarning;
    return kLogTypeLog;
}

void SetLogCallback(LogCallback callback, bool threadSafe)
{
    gLogCallbackThreadSafe.store(threadSafe);
    gLogCallback.store(callback);
}

LogCallback GetLogCallback()
{
    return gLogCallback.load();
}

void SetLogEntryObserver(LogEntryObserver observer, void* userData)
{
    gLogEntryObserverData.store(userData);
    gLogEntryObserver.store(observer);
}

void SetConsoleSink(ConsoleSink sink, void* userData)
{
    gConsoleSinkData.store(userData);
    gConsoleSink.store(sink);
}

std::string VFormat(const char* format, va_list args)
{
    char stackBuffer[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(stackBuffer, sizeof(stackBuffer), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof(stackBuffer))
        return std::string(stackBuffer, static_cast<size_t>(n));
    // A formatted text is bounded: longer results are cut.
    const size_t length = std::min(static_cast<size_t>(n), kMaxFormattedLength);
    std::string result(length, '\0');
    vsnprintf(result.data(), length + 1, format, args);
    return result;
}

std::string Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}

namespace
{
// Held while a record is written, so that records of several threads come
// out whole. Nothing waits for it once a stop was asked (TryLock), and the
// thread that holds it is woken by the stop (WakeConsoleWriter).
Mutex& ConsoleLock()
{
    static Mutex* s_Lock = new Mutex();
    return *s_Lock;
}

// Where console records go.
constexpr int kConsoleOutput = STDOUT_FILENO;

// What standard output is, asked once and again only where it may have
// changed: a stop, a resume, ConsoleOutputReplaced, a write the answer did
// not fit. A socket is written to by calls of its own, and so is a pipe the
// stop could not open again.
enum ConsoleOutputKind : int
{
    kConsoleOutputNotAsked,
    kConsoleOutputSocket,
    kConsoleOutputPipe,
    kConsoleOutputOther,
};
std::atomic<int> gConsoleOutputKind{kConsoleOutputNotAsked};
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// Async-signal-safe.
int AskConsoleOutputKind()
{
    int kind = gConsoleOutputKind.load();
    if (kind == kConsoleOutputNotAsked)
    {
        struct stat about
        {
        };
        kind = kConsoleOutputOther;
        if (fstat(kConsoleOutput, &about) == 0)
            kind = S_ISSOCK(about.st_mode)   ? kConsoleOutputSocket
                   : S_ISFIFO(about.st_mode) ? kConsoleOutputPipe
                                             : kConsoleOutputOther;
        gConsoleOutputKind.store(kind);
    }
    return kind;
}

bool ConsoleOutputIsSocket()
{
    return AskConsoleOutputKind() == kConsoleOutputSocket;
}

void ForgetConsoleOutputKind()
{
    gConsoleOutputKind.store(kConsoleOutputNotAsked);
}

// This thread's kernel id, asked once a thread (in a child made by fork,
// whose one thread is another, once more).
thread_local pid_t gConsoleThread = 0;

void ForgetConsoleThreadInChild()
{
    gConsoleThread = 0;
}

pid_t ConsoleThread()
{
    if (gConsoleThread == 0)
    {
        static const int s_ForgottenInChild = pthread_atfork(nullptr, nullptr, &ForgetConsoleThreadInChild);
        (void)s_ForgottenInChild;
        gConsoleThread = static_cast<pid_t>(syscall(SYS_gettid));
    }
    return gConsoleThread;
}

// The kernel's id of the thread inside a console write under ConsoleLock(),
// 0 when none: the stop wakes it.
std::atomic<pid_t> gConsoleWriter{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

// Wakes between their look at gConsoleWriter and their signal. The writer
// waits for them before it leaves its write (a futex on the count), so that
// a wake never lands after it: a later call of that thread (a sleep, a
// receive) would return early.
alignas(std::atomic_ref<int>::required_alignment) int gConsoleWakesUnderway = 0;
static_assert(std::atomic_ref<int>::is_always_lock_free, "changed in a signal handler");
// The writer a wake was sent to, until that writer has taken it.
std::atomic<pid_t> gConsoleWoken{0};

// Ends the console write of a thread it lands in: installed without
// SA_RESTART, so the write returns. A signal whose default is to be ignored,
// so that it changes nothing where the handler is not (yet) there.
constexpr int kConsoleWakeSignal = SIGURG;
void OnConsoleWake(int) {}

// Puts OnConsoleWake on kConsoleWakeSignal where nothing else handles the
// signal (it is ignored or ours); false where another handler is there: the
// signal is then its owner's, and the console sends none. Async-signal-safe.
bool HandleConsoleWakeSignal()
{
    struct sigaction current
    {
    };
    if (sigaction(kConsoleWakeSignal, nullptr, &current) != 0)
        return false;
    if ((current.sa_flags & SA_SIGINFO) != 0 ||
        (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN &&
         current.sa_handler != &OnConsoleWake))
        return false;
    if (current.sa_handler == &OnConsoleWake)
        return true;
    struct sigaction wake
    {
    };
    wake.sa_handler = &OnConsoleWake;
    sigemptyset(&wake.sa_mask);
    return sigaction(kConsoleWakeSignal, &wake, nullptr) == 0;
}

// A wait for a socket to take more is cut into slices, the stop looked at
// between them (in case its wake came just before the wait began).
constexpr int kConsoleWaitSliceMilliseconds = 100;

void WaitForConsoleWakesUnderway()
{
    std::atomic_ref<int> underway(gConsoleWakesUnderway);
    for (int count = underway.load(); count != 0; count = underway.load())
        syscall(SYS_futex, &gConsoleWakesUnderway, FUTEX_WAIT_PRIVATE, count, nullptr, nullptr, 0);
}

// Takes a wake sent to this thread: its handler runs as this call returns
// where the thread lets the signal through, and it is taken off where the
// thread blocks it.
void TakeConsoleWake()
{
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, kConsoleWakeSignal);
    const timespec now{0, 0};
    while (sigtimedwait(&wake, nullptr, &now) < 0 && errno == EINTR)
    {
    }
}

// Marks this thread as the one inside a console write for its scope.
class ConsoleWriterScope
{
public:
    ConsoleWriterScope() : m_Thread(ConsoleThread()) { gConsoleWriter.store(m_Thread); }
    ~ConsoleWriterScope()
    {
        const int savedErrno = errno;
        gConsoleWriter.store(0);
        // A stop that found this thread before the store sends its wake while
        // this thread is still here, and the wake is taken here.
        WaitForConsoleWakesUnderway();
        pid_t woken = m_Thread;
        if (gConsoleWoken.load() == m_Thread && gConsoleWoken.compare_exchange_strong(woken, 0))
            TakeConsoleWake();
        errno = savedErrno;
    }
    ConsoleWriterScope(const ConsoleWriterScope&) = delete;
    ConsoleWriterScope& operator=(const ConsoleWriterScope&) = delete;

private:
    pid_t m_Thread;
};

// Moves past the first `written` bytes of the parts.
void SkipWritten(iovec*& parts, int& count, size_t written)
{
    while (count > 0 && written >= parts->iov_len)
    {
        written -= parts->iov_len;
        ++parts;
        --count;
    }
    if (count > 0)
    {
        parts->iov_base = static_cast<char*>(parts->iov_base) + written;
        parts->iov_len -= written;
    }
}

// Set by tests: a pipe's no-wait flag is refused, as kernels before 6.4 refuse it.
std::atomic<bool> gPipeNoWaitFlagRefused{false};

// How a pipe whose description waits is written to without waiting.
enum class WaitingPipeWrite
{
    kNoWaitFlag, // pwritev2's RWF_NOWAIT, which pipes take from Linux 6.4 on
    kTicks,      // a write whose wait a timer's ticks end (WriteWithTicks)
    kAfterPoll,  // only while poll says the pipe takes more
};

// How long a write to a pipe that has no room waits before a tick ends it:
// the first tick, and another each period after it while the write lasts
// (one that comes before the write begins its wait ends nothing).
constexpr long kWriteTickNanoseconds = 1000 * 1000;

// Writes the parts, at most a pipe's atomic amount, to a pipe whose
// description waits, while a timer of this thread's own sends it the wake
// signal, whose handler (installed without SA_RESTART) ends the write's wait
// for room. A pipe's write takes what has room at once, in the last page's
// free part too, and waits only before it has written anything: so the parts
// go whole, or nothing of them does and written is -1 with errno EAGAIN.
// False where no tick can be had (the signal is another's, no timer), nothing
// written. The signal is let through for the write, and a tick sent before
// the timer's deletion is handled as the deletion returns, so none reaches a
// later call of the thread. Only async-signal-safe calls.
bool WriteWithTicks(const iovec* parts, int count, ssize_t& written)
{
    if (!HandleConsoleWakeSignal())
        return false;
    sigset_t wake, before;
    sigemptyset(&wake);
    sigaddset(&wake, kConsoleWakeSignal);
    if (pthread_sigmask(SIG_UNBLOCK, &wake, &before) != 0)
        return false;
    sigevent tick{};
    tick.sigev_notify = SIGEV_THREAD_ID;
    tick.sigev_signo = kConsoleWakeSignal;
    tick._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    int timer = -1;
    bool ticked = false;
    int error = 0;
    if (syscall(SYS_timer_create, CLOCK_MONOTONIC, &tick, &timer) == 0)
    {
        const itimerspec ticks{{0, kWriteTickNanoseconds}, {0, kWriteTickNanoseconds}};
        ticked = syscall(SYS_timer_settime, timer, 0, &ticks, nullptr) == 0;
        if (ticked)
        {
            written = writev(kConsoleOutput, parts, count);
            // Ended in its wait: the pipe had no room for the parts.
            error = written < 0 && errno == EINTR ? EAGAIN : errno;
        }
        syscall(SYS_timer_delete, timer);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return ticked;
}

// Writes what the output takes of the parts at once, never waiting; the rest
// is dropped. A socket is sent to with the call's no-wait flag, and a pipe
// whose description waits (one the stop could not open again: another
// user's, or without /proc) is written to with the write's own, or where the
// kernel refuses that flag for pipes (before Linux 6.4) by a write that
// ticks end (WriteWithTicks); both descriptions, which other processes share,
// keep their flags. A description that does not wait (a pipe or terminal
// the stop opened again) is written to plainly. Each takes what it has room
// for, which poll does not tell (it calls a pipe full while every page of it
// holds bytes, a socket while a quarter of its buffer does); any other
// output (a terminal that could not be opened again, or a pipe where no tick
// can be had) is written to only while poll says it takes more. Outside a
// socket at most a pipe's atomic amount goes in one call, so a record that
// short goes whole or not at all (and a pipe with a free page takes it
// without waiting). Nothing is written where the reader has gone (a write
// there would raise SIGPIPE and end the quit). The parts are used up; true
// when all of them went. Only async-signal-safe calls.
bool WritePartsWithoutWaiting(iovec* parts, int count)
{
    const int kind = AskConsoleOutputKind();
    const bool socket = kind == kConsoleOutputSocket;
    const int flags = socket ? 0 : fcntl(kConsoleOutput, F_GETFL);
    const bool waits = !socket && (flags < 0 || (flags & O_NONBLOCK) == 0);
    WaitingPipeWrite pipeWrite =
        waits && kind == kConsoleOutputPipe ? WaitingPipeWrite::kNoWaitFlag : WaitingPipeWrite::kAfterPoll;
    SkipWritten(parts, count, 0);
    for (int interrupted = 0; count > 0 && interrupted < 8;)
    {
        if (!socket)
        {
            pollfd ready{kConsoleOutput, POLLOUT, 0};
            if (poll(&ready, 1, 0) < 0 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
                (waits && pipeWrite == WaitingPipeWrite::kAfterPoll && (ready.revents & POLLOUT) == 0))
                return false;
        }
        constexpr int kMostParts = 8;
        iovec call[kMostParts];
        int callParts = 0;
        const size_t most = socket ? SIZE_MAX : static_cast<size_t>(PIPE_BUF);
        for (size_t size = 0; callParts < count && callParts < kMostParts && size < most; ++callParts)
        {
            call[callParts] = parts[callParts];
            call[callParts].iov_len = std::min(call[callParts].iov_len, most - size);
            size += call[callParts].iov_len;
        }
        ssize_t n = -1;
        if (socket)
        {
            msghdr message{};
            message.msg_iov = call;
            message.msg_iovlen = static_cast<size_t>(callParts);
            n = sendmsg(kConsoleOutput, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        else if (pipeWrite == WaitingPipeWrite::kNoWaitFlag)
        {
            if (gPipeNoWaitFlagRefused.load())
                errno = EOPNOTSUPP;
            else
                n = pwritev2(kConsoleOutput, call, callParts, -1, RWF_NOWAIT);
            if (n < 0 && (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS))
            {
                pipeWrite = WaitingPipeWrite::kTicks;
                continue;
            }
        }
        else if (pipeWrite == WaitingPipeWrite::kTicks)
        {
            if (!WriteWithTicks(call, callParts, n))
            {
                pipeWrite = WaitingPipeWrite::kAfterPoll;
                continue;
            }
        }
        else
            n = writev(kConsoleOutput, call, callParts);
        if (n < 0 && errno == EINTR)
        {
            ++interrupted;
            continue;
        }
        if (n <= 0)
            return false;
        SkipWritten(parts, count, static_cast<size_t>(n));
    }
    return count == 0;
}

// Writes a whole record, its parts one after another, waiting for the reader
// as the output waits, until a stop is asked: from then on what is left goes
// without waiting or is dropped. The parts are used up.
void WriteConsoleRecord(iovec* parts, int count)
{
    if (gConsoleNeverWaits.load())
    {
        // Whole when no other thread writes; never waited for.
        std::unique_lock<Mutex> lock(ConsoleLock(), std::try_to_lock);
        WritePartsWithoutWaiting(parts, count);
        return;
    }
    Mutex::AutoLock lock(ConsoleLock());
    // Published before the stop is looked at: a stop that comes after the
    // look finds this thread and wakes it.
    ConsoleWriterScope writing;
    SkipWritten(parts, count, 0);
    while (count > 0)
    {
        if (gConsoleNeverWaits.load())
        {
            WritePartsWithoutWaiting(parts, count);
            return;
        }
        // A socket is never waited on inside the call: a stop's wake could
        // come just before it. Other outputs wait as their description does;
        // the stop makes a pipe or terminal there non-waiting before its
        // wake, so a write that begins after the wake does not wait.
        const bool socket = ConsoleOutputIsSocket();
        ssize_t n;
        if (socket)
        {
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = static_cast<size_t>(count);
            n = sendmsg(kConsoleOutput, &message, MSG_DONTWAIT);
        }
        else
            n = writev(kConsoleOutput, parts, count);
        if (n < 0 && socket && errno == ENOTSOCK)
        {
            gConsoleOutputKind.store(kConsoleOutputOther);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            ForgetConsoleOutputKind();
            pollfd ready{kConsoleOutput, POLLOUT, 0};
            poll(&ready, 1, kConsoleWaitSliceMilliseconds);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ForgetConsoleOutputKind();
            return;
        }
        SkipWritten(parts, count, static_cast<size_t>(n));
    }
}

// Hands a record to the test's sink or writes it.
void OutputConsoleRecord(iovec* parts, int count)
{
    if (ConsoleSink sink = gConsoleSink.load())
    {
        std::string text;
        for (int i = 0; i < count; ++i)
            text.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
        sink(text.c_str(), gConsoleSinkData.load());
        return;
    }
    WriteConsoleRecord(parts, count);
}

// printf-style text formatted into a buffer on the stack where it fits
// (nearly every console line), else formatted again into heap memory of its
// exact size: whole, and never filled before it is written.
class ConsoleFormattedText
{
public:
    ConsoleFormattedText(const char* format, va_list args)
    {
        va_list copy;
        va_copy(copy, args);
        const int n = vsnprintf(m_Stack, sizeof(m_Stack), format, copy);
        va_end(copy);
        if (n <= 0)
            return;
        m_Text = m_Stack;
        m_Size = static_cast<size_t>(n);
        if (m_Size < sizeof(m_Stack))
            return;
        m_Heap.reset(new (std::nothrow) char[m_Size + 1]);
        if (m_Heap == nullptr)
        {
            m_Size = sizeof(m_Stack) - 1; // no memory for more: cut
            return;
        }
        vsnprintf(m_Heap.get(), m_Size + 1, format, args);
        m_Text = m_Heap.get();
    }
    ConsoleFormattedText(const ConsoleFormattedText&) = delete;
    ConsoleFormattedText& operator=(const ConsoleFormattedText&) = delete;

    iovec Part() const { return iovec{const_cast<char*>(m_Text), m_Size}; }

private:
    char m_Stack[1024];
    std::unique_ptr<char[]> m_Heap;
    const char* m_Text = "";
    size_t m_Size = 0;
};

// Wakes the thread inside a console write (see kConsoleWakeSignal), but for
// the caller, whose own signal ends its write, and the process's first
// thread, which the stop's handler passes the stop to itself. A wake signal
// that something else has taken is left alone. Async-signal-safe.
void WakeConsoleWriter()
{
    const pid_t process = getpid();
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    const auto wakeable = [&](pid_t writer) { return writer != 0 && writer != process && writer != self; };
    if (!wakeable(gConsoleWriter.load()) || !HandleConsoleWakeSignal())
        return;
    std::atomic_ref<int> underway(gConsoleWakesUnderway);
    underway.fetch_add(1);
    const pid_t writer = gConsoleWriter.load();
    if (wakeable(writer))
    {
        gConsoleWoken.store(writer);
        syscall(SYS_tgkill, process, writer, kConsoleWakeSignal);
    }
    if (underway.fetch_sub(1) == 1)
        syscall(SYS_futex, &gConsoleWakesUnderway, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Points fd at a description of its own that never waits, where writing to it
// can wait: a pipe or a terminal is opened again through /proc. The old
// description, which other processes may share, keeps its flags; so does a
// socket, and a pipe or terminal that cannot be opened again (no /proc, or
// one another user made, which /proc refuses): the console writes to those
// without waiting by other means (WritePartsWithoutWaiting). Only
// async-signal-safe calls.
void StopWaitingOnDescriptor(int fd, const char* procPath)
{
    struct stat about
    {
    };
    if (fstat(fd, &about) != 0 || !(S_ISFIFO(about.st_mode) || S_ISCHR(about.st_mode)))
        return;
    const int again = open(procPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (again < 0)
        return;
    // dup2 leaves the close-on-exec flag off fd, as it was.
    if (again != fd)
    {
        dup2(again, fd);
        close(again);
    }
}
} // namespace

void StopWaitingForConsoleReader()
{
    if (gConsoleNeverWaits.exchange(true))
        return;
    const int savedErrno = errno;
    ForgetConsoleOutputKind();
    StopWaitingOnDescriptor(STDOUT_FILENO, "/proc/self/fd/1");
    StopWaitingOnDescriptor(STDERR_FILENO, "/proc/self/fd/2");
    // After the descriptors: a write the wake lands before then does not wait.
    WakeConsoleWriter();
    errno = savedErrno;
}

void ResumeWaitingForConsoleReader()
{
    gConsoleNeverWaits.store(false);
    ForgetConsoleOutputKind();
    // The wake's handler goes too.
    struct sigaction current
    {
    };
    if (sigaction(kConsoleWakeSignal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == &OnConsoleWake)
    {
        struct sigaction fallback
        {
        };
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        sigaction(kConsoleWakeSignal, &fallback, nullptr);
    }
}

void ConsoleOutputReplaced()
{
    ForgetConsoleOutputKind();
}

void RefusePipeNoWaitFlagForTests(bool refused)
{
    gPipeNoWaitFlagRefused.store(refused);
}

void WriteConsoleWithoutWaiting(const char* text, size_t size)
{
    const int savedErrno = errno;
    iovec part{const_cast<char*>(text), size};
    WritePartsWithoutWaiting(&part, 1);
    errno = savedErrno;
}

void ConsoleVPrintf(const char* format, va_list args)
{
    // Formatted whole (a record is not cut as Format cuts), then written past
    // the standard stream: its lock, which a thread waiting inside a write
    // holds, is on no path a stop takes.
    const ConsoleFormattedText text(format, args);
    iovec part = text.Part();
    OutputConsoleRecord(&part, 1);
}

void ConsolePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

// A log record: the message, the console's stack trace after a line break
// where there is one, and the source line formatted from sourceFormat. The
// message and the stack trace are written as they are, not copied.
static void PrintConsoleRecord(const char* message, const char* consoleStackTrace, const char* sourceFormat,
                               ...)
{
    va_list args;
    va_start(args, sourceFormat);
    const ConsoleFormattedText source(sourceFormat, args);
    va_end(args);
    static const char kLineBreak[] = "\n";
    iovec parts[4];
    int count = 0;
    parts[count++] = iovec{const_cast<char*>(message), std::strlen(message)};
    if (consoleStackTrace != nullptr)
    {
        parts[count++] = iovec{const_cast<char*>(kLineBreak), 1};
        parts[count++] = iovec{const_cast<char*>(consoleStackTrace), std::strlen(consoleStackTrace)};
    }
    parts[count++] = source.Part();
    OutputConsoleRecord(parts, count);
}

void EmitLogMessage(const char* message, const char* callbackStackTrace, const char* consoleStackTrace,
                    int errorNum, const char* file, int line, int mode, int contextInstanceID, int identifier)
{
    (void)contextInstanceID;
    (void)identifier;
    if (gReentryFlag.GetValue() != nullptr)
        return;
    gReentryFlag.SetValue(reinterpret_cast<void*>(1));

    if (message == nullptr)
        message = "";
    if (file == nullptr)
        file = "";

    if (LogEntryObserver observer = gLogEntryObserver.load())
    {
        LogEntry entry;
        entry.message = message;
        entry.callbackStackTrace = callbackStackTrace ? callbackStackTrace : "";
        entry.consoleStackTrace = consoleStackTrace;
        entry.errorNum = errorNum;
        entry.file = file;
        entry.line = line;
        entry.mode = mode;
        entry.contextInstanceID = contextInstanceID;
        entry.identifier = identifier;
        observer(entry, gLogEntryObserverData.load());
    }

    LogCallback callback = gLogCallback.load();
    if (callback != nullptr && (gLogCallbackThreadSafe.load() || CurrentThreadIsMainThread()))
        callback(message, callbackStackTrace ? callbackStackTrace : "", LogTypeForMode(mode));

    const bool multiLine = consoleStackTrace != nullptr || std::strchr(message, '\n') != nullptr;
    long lineL = line;
    long errL = errorNum;
    if (errorNum == 0)
    {
        if (multiLine)
            PrintConsoleRecord(message, consoleStackTrace, " \n(Filename: %s Line: %li)\n\n", file, lineL);
        else
            PrintConsoleRecord(message, consoleStackTrace, " (Filename: %s Line: %li)\n", file, lineL);
    }
    else
    {
        if (multiLine)
            PrintConsoleRecord(message, consoleStackTrace, " \n(Error: %li Filename: %s Line: %li)\n\n", errL,
                               file, lineL);
        else
            PrintConsoleRecord(message, consoleStackTrace, " (Error: %li Filename: %s Line: %li)\n", errL,
                               file, lineL);
    }

    gReentryFlag.SetValue(nullptr);
}

void LogMessage(const char* message, int errorNum, const char* file, int line, int mode,
                int contextInstanceID, int identifier)
{
    EmitLogMessage(message, "", "", errorNum, file, line, mode, contextInstanceID, identifier);
}

void LogMessageString(const std::string& message, int errorNum, const char* file, int line, int mode,
                      int contextInstanceID, int identifier)
{
    LogMessage(message.c_str(), errorNum, file, line, mode, contextInstanceID, identifier);
}
