#pragma once
// The engine's one error reporter. Every error, warning, assertion, log line
// and script exception goes through LogMessage / EmitLogMessage. Nothing is
// thrown: the caller reports and goes on with a safe default.

#include <cstdarg>
#include <string>

// Mode flags passed by call sites (see LogTypeForMode for how they map).
enum LogMode
{
    kLogModeError = 1,
    kLogModeAssert = 2,
    kLogModeLog = 4,
    kLogModeWarning = 0x200,
    kLogModeFatalData = 0x8011, // broken data or start-up; reported like an error
    kLogModeScriptError = 0x804,
    kLogModeAssemblyError = 0x44,
    kLogModeScriptLog = 0x4400,
    kLogModeScriptWarning = 0x4200,
    kLogModeScriptErrorLog = 0x4100,
    kLogModeScriptException = 0x20104,
};

// Log kinds handed to the scripts' log callback (managed LogType values).
enum LogType
{
    kLogTypeError = 0,
    kLogTypeAssert = 1,
    kLogTypeWarning = 2,
    kLogTypeLog = 3,
    kLogTypeException = 4,
};

LogType LogTypeForMode(int mode);

using LogCallback = void (*)(const char* message, const char* stackTrace, LogType type);

void LogMessage(const char* message, int errorNum, const char* file, int line, int mode,
                int contextInstanceID = 0, int identifier = 0);
void LogMessageString(const std::string& message, int errorNum, const char* file, int line, int mode,
                      int contextInstanceID = 0, int identifier = 0);
// consoleStackTrace == nullptr means "no stack-trace part" (one-line format possible).
void EmitLogMessage(const char* message, const char* callbackStackTrace, const char* consoleStackTrace,
                    int errorNum, const char* file, int line, int mode, int contextInstanceID,
                    int identifier);

void SetLogCallback(LogCallback callback, bool threadSafe);
LogCallback GetLogCallback();

// Every entry EmitLogMessage writes, with all its fields, for tests that check
// more than the console text (mode, source position, context). Null strings
// arrive as "" except consoleStackTrace, which stays null when absent.
struct LogEntry
{
    const char* message;
    const char* callbackStackTrace;
    const char* consoleStackTrace;
    int errorNum;
    const char* file;
    int line;
    int mode;
    int contextInstanceID;
    int identifier;
};
using LogEntryObserver = void (*)(const LogEntry& entry, void* userData);
// nullptr removes the observer.
void SetLogEntryObserver(LogEntryObserver observer, void* userData);

void ConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleVPrintf(const char* format, va_list args);

// Console records go to standard output whole, written past the standard
// stream (whose lock a thread waiting inside a write would hold), and wait
// for its reader as the output waits until a stop calls this: from then on
// nothing waits for the reader of standard output or standard error (a stop
// was asked, and a reader that stalled must not hold it off). A pipe or
// terminal there is opened again without waiting, for this process only; a
// socket, or a pipe that cannot be opened again, keeps its flags (other
// processes share them) and is written to without waiting call by call (a
// pipe, on a kernel without the write's no-wait flag for pipes, by a write
// whose wait a timer of the thread's own ends with SIGURG, handled where
// nothing else handles it). A console line the output cannot take at once is
// dropped, and a thread waiting inside a console write is woken and drops
// what is left of its line, but for the caller (its own signal ends the
// write) and the process's first thread, to which the stop's handler passes
// the stop itself. The wake (SIGURG too) reaches that thread only inside its
// console write, never a later call of its own, and so does a tick.
// Async-signal-safe; once a process, for good (tests that call it put their
// descriptors back and call ResumeWaitingForConsoleReader).
void StopWaitingForConsoleReader();
void ResumeWaitingForConsoleReader();
// Writes text to standard output without waiting: what it cannot take at
// once is dropped. Async-signal-safe (a stop's own line).
void WriteConsoleWithoutWaiting(const char* text, size_t size);
// The console asks once what standard output is (a socket is written to by
// calls of its own); whoever points standard output at another file says so
// here (a stop and a resume ask again too). Async-signal-safe.
void ConsoleOutputReplaced();
// Tests: the console writes to a pipe as where the kernel refuses the write's
// no-wait flag for pipes (before Linux 6.4), while refused is true.
void RefusePipeNoWaitFlagForTests(bool refused);

// Tests redirect console records here instead of standard output; pass
// nullptr to restore. The sink receives each record as one string.
using ConsoleSink = void (*)(const char* text, void* userData);
void SetConsoleSink(ConsoleSink sink, void* userData);

// printf-style formatting into a std::string. A result longer than
// kMaxFormattedLength characters is cut there (console records are not).
constexpr size_t kMaxFormattedLength = 10239;
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string VFormat(const char* format, va_list args);

// A std::string message is passed on as it is, not copied.
#define QUELT_LOG_AT(msg, mode, instanceID)                                                                  \
    LogMessageString(static_cast<const std::string&>(msg), 0, __FILE__, __LINE__, (mode), (instanceID))

#define ErrorString(msg) QUELT_LOG_AT(msg, kLogModeError, 0)
#define ErrorStringObject(msg, obj) QUELT_LOG_AT(msg, kLogModeError, (obj) ? (obj)->GetInstanceID() : 0)
#define WarningString(msg) QUELT_LOG_AT(msg, kLogModeWarning, 0)
#define WarningStringObject(msg, obj) QUELT_LOG_AT(msg, kLogModeWarning, (obj) ? (obj)->GetInstanceID() : 0)
#define LogString(msg) QUELT_LOG_AT(msg, kLogModeLog, 0)
#define AssertString(msg) QUELT_LOG_AT(msg, kLogModeAssert, 0)
#define ErrorStringWithCode(msg, code)                                                                       \
    LogMessageString(static_cast<const std::string&>(msg), (code), __FILE__, __LINE__, kLogModeError)

// Reports and evaluates to the condition: `if (ErrorIf(p == nullptr)) return;`
#define ErrorIf(cond) ((cond) ? (ErrorString("Condition '" #cond "' failed"), true) : false)
#define AssertIf(cond) ((cond) ? (AssertString("Assertion failed: '" #cond "'"), true) : false)
