#pragma once
// Where a SIGPIPE that ends a test's process was raised. A write to a pipe or
// socket whose reader has gone raises it on the writing thread, and its
// default action ends the process with nothing said: a death test sees
// only "Terminated by signal 13". While a report is in scope, such a signal
// first writes to standard error the thread it was raised on (its id and
// name, the process's first thread said as such) and that thread's stack
// (module, function where the module exports it, and offset), then ends the
// process by the same signal, as without the report. A handler or SIG_IGN put
// in place meanwhile (the scripting runtime's) takes over from it.

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

class PipeSignalReport
{
public:
    PipeSignalReport()
    {
        // The unwinder loads on the first call, which a handler must not do.
        void* frame = nullptr;
        backtrace(&frame, 1);
        struct sigaction report
        {
        };
        report.sa_handler = &Report;
        sigemptyset(&report.sa_mask);
        // Back to the default as it runs: the signal it raises again ends
        // the process once it returns.
        report.sa_flags = SA_RESETHAND;
        m_Installed = sigaction(SIGPIPE, &report, &m_Before) == 0;
    }
    ~PipeSignalReport()
    {
        if (m_Installed)
            sigaction(SIGPIPE, &m_Before, nullptr);
    }
    PipeSignalReport(const PipeSignalReport&) = delete;
    PipeSignalReport& operator=(const PipeSignalReport&) = delete;

private:
    // Async-signal-safe from here on.
    static void Write(const char* text) { (void)!write(STDERR_FILENO, text, std::strlen(text)); }
    static void WriteNumber(long number)
    {
        char digits[24];
        char* end = digits + sizeof digits;
        char* start = end;
        *--start = '\0';
        do
            *--start = static_cast<char>('0' + number % 10);
        while ((number /= 10) > 0 && start > digits);
        Write(start);
    }
    static void Report(int signal)
    {
        const long thread = syscall(SYS_gettid);
        char name[32] = "";
        const int comm = open("/proc/thread-self/comm", O_RDONLY | O_CLOEXEC);
        if (comm >= 0)
        {
            const ssize_t got = read(comm, name, sizeof name - 1);
            name[got > 0 ? got : 0] = '\0';
            close(comm);
        }
        name[std::strcspn(name, "\n")] = '\0';
        Write("SIGPIPE raised on thread ");
        WriteNumber(thread);
        Write(" (\"");
        Write(name);
        Write(thread == getpid() ? "\", the process's first thread)" : "\")");
        Write(": a write to a pipe or socket whose reader had gone; its stack:\n");
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
        raise(signal);
    }

    struct sigaction m_Before
    {
    };
    bool m_Installed = false;
};
