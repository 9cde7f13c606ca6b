#include "Runtime/Utilities/LogAssert.h"

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/ThreadSpecificValue.h"
#include "Runtime/Threads/ThreadUtility.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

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

std::string VFormat(const char* format, va_list args, size_t maxLength)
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
    const size_t length = std::min(static_cast<size_t>(n), maxLength);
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

// The kernel's id of the thread inside a console write under ConsoleLock(),
// 0 when none: the stop wakes it.
std::atomic<pid_t> gConsoleWriter{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

// Ends the console write of a thread it lands in: installed without
// SA_RESTART, so the write returns. A signal whose default is to be ignored,
// so that it changes nothing where the handler is not (yet) there.
constexpr int kConsoleWakeSignal = SIGURG;
void OnConsoleWake(int) {}

// A wait for a socket to take more is cut into slices, the stop looked at
// between them (in case its wake came just before the wait began).
constexpr int kConsoleWaitSliceMilliseconds = 100;

pid_t CurrentKernelThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

bool IsSocket(int fd)
{
    struct stat about
    {
    };
    return fstat(fd, &about) == 0 && S_ISSOCK(about.st_mode);
}

// Writes what it can of text at once, never waiting: a socket is sent to
// with a no-wait flag of the call (its description, which other processes
// share, keeps its flags), anything else only while poll says it takes more,
// a pipe's atomic amount at a time (a pipe that has room takes that much
// without waiting). What is left is dropped, all of it where the reader has
// gone (a write there would raise SIGPIPE and end the quit). Only
// async-signal-safe calls.
void WriteWithoutWaiting(int fd, const char* text, size_t size)
{
    const bool socket = IsSocket(fd);
    for (int interrupted = 0; size > 0 && interrupted < 8;)
    {
        pollfd ready{fd, POLLOUT, 0};
        if (poll(&ready, 1, 0) != 1 || (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
            (ready.revents & POLLOUT) == 0)
            return;
        const size_t part = socket ? size : std::min(size, static_cast<size_t>(PIPE_BUF));
        const ssize_t n = socket ? send(fd, text, part, MSG_DONTWAIT | MSG_NOSIGNAL) : write(fd, text, part);
        if (n < 0 && errno == EINTR)
        {
            ++interrupted;
            continue;
        }
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// Marks this thread as the one inside a console write for its scope.
class ConsoleWriterScope
{
public:
    ConsoleWriterScope() { gConsoleWriter.store(CurrentKernelThread()); }
    ~ConsoleWriterScope() { gConsoleWriter.store(0); }
    ConsoleWriterScope(const ConsoleWriterScope&) = delete;
    ConsoleWriterScope& operator=(const ConsoleWriterScope&) = delete;
};

// Writes a whole record to fd, waiting for the reader as the output waits,
// until a stop is asked: from then on what is left goes without waiting or
// is dropped.
void WriteConsoleText(int fd, const char* text, size_t size)
{
    if (gConsoleNeverWaits.load())
    {
        // Whole when no other thread writes; never waited for.
        std::unique_lock<Mutex> lock(ConsoleLock(), std::try_to_lock);
        WriteWithoutWaiting(fd, text, size);
        return;
    }
    Mutex::AutoLock lock(ConsoleLock());
    // Published before the stop is looked at: a stop that comes after the
    // look finds this thread and wakes it.
    ConsoleWriterScope writing;
    bool socket = IsSocket(fd);
    while (size > 0)
    {
        if (gConsoleNeverWaits.load())
        {
            WriteWithoutWaiting(fd, text, size);
            return;
        }
        // A socket is never waited on inside the call: a stop's wake could
        // come just before it. Other outputs wait as their description does;
        // the stop makes a pipe or terminal there non-waiting before its
        // wake, so a write that begins after the wake does not wait.
        const ssize_t n = socket ? send(fd, text, size, MSG_DONTWAIT) : write(fd, text, size);
        if (n < 0 && socket && errno == ENOTSOCK)
        {
            socket = false;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd ready{fd, POLLOUT, 0};
            poll(&ready, 1, kConsoleWaitSliceMilliseconds);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<size_t>(n);
    }
}

// Wakes the thread inside a console write (see kConsoleWakeSignal), but for
// the caller, whose own signal ends its write, and the process's first
// thread, which the stop's handler passes the stop to itself. A wake signal
// that something else has taken is left alone. Async-signal-safe.
void WakeConsoleWriter()
{
    const pid_t writer = gConsoleWriter.load();
    const pid_t process = getpid();
    if (writer == 0 || writer == process || writer == CurrentKernelThread())
        return;
    struct sigaction current
    {
    };
    if (sigaction(kConsoleWakeSignal, nullptr, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) != 0 ||
        (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN &&
         current.sa_handler != &OnConsoleWake))
        return;
    if (current.sa_handler != &OnConsoleWake)
    {
        struct sigaction wake
        {
        };
        wake.sa_handler = &OnConsoleWake;
        sigemptyset(&wake.sa_mask);
        if (sigaction(kConsoleWakeSignal, &wake, nullptr) != 0)
            return;
    }
    syscall(SYS_tgkill, process, writer, kConsoleWakeSignal);
}

// Points fd at a description of its own that never waits, where writing to it
// can wait: a pipe or a terminal is opened again through /proc. The old
// description, which other processes may share, keeps its flags; so does a
// socket, and a pipe where /proc is missing: the console writes to those
// without waiting by other means (WriteWithoutWaiting). Only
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
    StopWaitingOnDescriptor(STDOUT_FILENO, "/proc/self/fd/1");
    StopWaitingOnDescriptor(STDERR_FILENO, "/proc/self/fd/2");
    // After the descriptors: a write the wake lands before then does not wait.
    WakeConsoleWriter();
    errno = savedErrno;
}

void ResumeWaitingForConsoleReader()
{
    gConsoleNeverWaits.store(false);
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

void WriteConsoleWithoutWaiting(const char* text, size_t size)
{
    const int savedErrno = errno;
    WriteWithoutWaiting(STDOUT_FILENO, text, size);
    errno = savedErrno;
}

void ConsoleVPrintf(const char* format, va_list args)
{
    ConsoleSink sink = gConsoleSink.load();
    if (sink != nullptr)
    {
        std::string text = VFormat(format, args);
        sink(text.c_str(), gConsoleSinkData.load());
        return;
    }
    // Formatted whole (a record is not cut as Format cuts), then written past
    // the standard stream: its lock, which a thread waiting inside a write
    // holds, is on no path a stop takes.
    const std::string text = VFormat(format, args, SIZE_MAX);
    if (!text.empty())
        WriteConsoleText(STDOUT_FILENO, text.data(), text.size());
}

void ConsolePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
}

static void PrintConsoleRecord(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ConsoleVPrintf(format, args);
    va_end(args);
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

    std::string text = message;
    if (consoleStackTrace != nullptr)
    {
        text += '\n';
        text += consoleStackTrace;
    }
    bool multiLine = text.find('\n') != std::string::npos;
    long lineL = line;
    long errL = errorNum;
    if (errorNum == 0)
    {
        if (multiLine)
            PrintConsoleRecord("%s \n(Filename: %s Line: %li)\n\n", text.c_str(), file, lineL);
        else
            PrintConsoleRecord("%s (Filename: %s Line: %li)\n", text.c_str(), file, lineL);
    }
    else
    {
        if (multiLine)
            PrintConsoleRecord("%s \n(Error: %li Filename: %s Line: %li)\n\n", text.c_str(), errL, file,
                               lineL);
        else
            PrintConsoleRecord("%s (Error: %li Filename: %s Line: %li)\n", text.c_str(), errL, file, lineL);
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
