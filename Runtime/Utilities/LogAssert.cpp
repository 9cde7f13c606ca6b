#include "Runtime/Utilities/LogAssert.h"

#include "Runtime/Threads/ThreadSpecificValue.h"
#include "Runtime/Threads/ThreadUtility.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
// Set by StopWaitingForConsoleReader: lines go out in one write or not at all.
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
// Points fd at a description of its own that never waits, where writing to it
// can wait: a pipe or a terminal is opened again through /proc (its old
// description, which other processes may share, keeps its flags); a socket,
// which cannot be, and a pipe where /proc is missing stop waiting on the
// description itself. Only async-signal-safe calls.
void StopWaitingOnDescriptor(int fd, const char* procPath)
{
    struct stat about
    {
    };
    if (fstat(fd, &about) != 0)
        return;
    const bool fifo = S_ISFIFO(about.st_mode), terminal = S_ISCHR(about.st_mode);
    if (fifo || terminal)
    {
        const int again = open(procPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (again >= 0)
        {
            // dup2 leaves the close-on-exec flag off fd, as it was.
            if (again != fd)
            {
                dup2(again, fd);
                close(again);
            }
            return;
        }
    }
    if (fifo || S_ISSOCK(about.st_mode))
    {
        const int flags = fcntl(fd, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) == 0)
            fcntl(fd, F_SETFL, flags | O_NONBLOCK);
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
    errno = savedErrno;
}

void ResumeWaitingForConsoleReader()
{
    gConsoleNeverWaits.store(false);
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
    if (gConsoleNeverWaits.load())
    {
        // Past the standard stream (a thread that waits inside it holds its
        // lock): one write, and what the output cannot take is dropped.
        const std::string text = VFormat(format, args);
        (void)!write(STDOUT_FILENO, text.data(), text.size());
        return;
    }
    FILE* out = stdout;
    if (out == nullptr)
        return;
    vfprintf(out, format, args);
    fflush(out);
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
