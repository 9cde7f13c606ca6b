#pragma once
// A thread of a child process held still, as a machine too busy to give it
// the processor holds it: stopped through ptrace where it waits idle (so that
// it holds no lock its process needs), for tests of what waits on it; or
// where a test needs its process to stand still (in a read, at a call). Its
// process can still end: the end's kill wakes the thread, which then stays a
// zombie until this process reaps it, and shows what it ended with. Holding
// another process's thread needs the right to trace it (a parent may, under
// the usual settings).

#include "Tests/TestSupport/ThreadCalls.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class HeldThread
{
public:
    // The scheduling a thread ended with (/proc/PID/task/TID/stat).
    struct Scheduling
    {
        int nice = 0;
        int policy = -1;
    };

    HeldThread() = default;
    ~HeldThread() { LetGo(); }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    // Holds the thread once it waits in one of the system calls named (the
    // idle waits of its loop), trying again while it does anything else;
    // with none named, wherever it is (in a call that does not wait, such as
    // a file's read, as the call returns). False with the reason when it
    // could not be held (the guard is against a hang, not a timing check).
    bool Hold(pid_t thread, const std::vector<long>& idleCalls, std::string& why,
              double timeoutSeconds = 120.0)
    {
        if (ptrace(PTRACE_SEIZE, thread, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0)
        {
            why = "it cannot be traced";
            return false;
        }
        m_Thread = thread;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (std::chrono::steady_clock::now() < end)
        {
            if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 || !WaitForStop())
            {
                why = "it ended before it could be held";
                return false;
            }
            if (idleCalls.empty())
                return true;
            // The system call it was stopped in ("-1 ..." when it was in none).
            std::ifstream in("/proc/" + std::to_string(thread) + "/syscall");
            long number = -1;
            if (!(in >> number))
            {
                why = "its system call cannot be read";
                LetGo();
                return false;
            }
            for (long call : idleCalls)
                if (number == call)
                    return true;
            ptrace(PTRACE_CONT, thread, nullptr, nullptr);
            usleep(1000);
        }
        why = "it never waited idle";
        if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 || !WaitForStop())
            return false;
        LetGo();
        return false;
    }

    // Holds the thread as it enters a system call that picks takes (before
    // the call has done anything), letting it make every other call; false
    // with the reason when it could not be held. A thread of the process
    // this starts is best taken before it gets far.
    bool HoldAtCall(pid_t thread, const std::function<bool(const ThreadCall&)>& picks, std::string& why,
                    double timeoutSeconds = 120.0)
    {
        if (ptrace(PTRACE_SEIZE, thread, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD)) != 0)
        {
            why = "it cannot be traced";
            return false;
        }
        m_Thread = thread;
        if (ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr) != 0 || !WaitForStop())
        {
            why = "it ended before it could be held";
            return false;
        }
        return HoldAtNextCall(picks, why, timeoutSeconds);
    }

    // Lets the thread held (by Hold or HoldAtCall) go on until it enters a
    // system call that picks takes, and holds it there; false with the
    // reason when it did not (it is then let go).
    bool HoldAtNextCall(const std::function<bool(const ThreadCall&)>& picks, std::string& why,
                        double timeoutSeconds = 120.0)
    {
        const pid_t thread = m_Thread;
        if (thread <= 0)
        {
            why = "it is not held";
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        for (long handOn = 0; std::chrono::steady_clock::now() < end;)
        {
            if (ptrace(PTRACE_SYSCALL, thread, nullptr, reinterpret_cast<void*>(handOn)) != 0)
                break;
            handOn = 0;
            int status = 0;
            if (waitpid(thread, &status, __WALL) != thread || !WIFSTOPPED(status))
            {
                m_Thread = -1;
                why = "it ended before it made the call";
                return false;
            }
            if (WSTOPSIG(status) != (SIGTRAP | 0x80))
            {
                // A signal for the thread is handed on; a stop of the group
                // or of the interrupt is not one.
                if ((status >> 16) == 0)
                    handOn = WSTOPSIG(status);
                continue;
            }
            __ptrace_syscall_info info{};
            if (ptrace(PTRACE_GET_SYSCALL_INFO, thread, reinterpret_cast<void*>(sizeof info), &info) <= 0)
                break;
            if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
                continue;
            ThreadCall call;
            call.thread = thread;
            call.number = static_cast<long>(info.entry.nr);
            std::copy(std::begin(info.entry.args), std::end(info.entry.args), call.arguments);
            if (picks(call))
                return true;
        }
        why = "it never made the call";
        LetGo();
        return false;
    }

    // Waits for the held thread to end with its process; false when the
    // process has not ended within the guard (the thread is then let go).
    bool WaitForEnd(pid_t process, Scheduling& ended, double timeoutSeconds = 60.0)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
        while (m_Thread > 0)
        {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(m_Thread), &info, WEXITED | WNOWAIT | WNOHANG | __WALL) != 0)
                return false;
            if (info.si_pid == m_Thread)
            {
                // A zombie still: what it ended with, then reaped.
                const bool read = ReadScheduling(process, ended);
                int status = 0;
                waitpid(m_Thread, &status, __WALL);
                m_Thread = -1;
                return read;
            }
            if (std::chrono::steady_clock::now() >= end)
            {
                LetGo();
                return false;
            }
            usleep(1000);
        }
        return false;
    }

    // The scheduling of a thread of the process as /proc shows it now.
    static bool ReadScheduling(pid_t process, pid_t thread, Scheduling& scheduling)
    {
        std::ifstream in("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t name = text.rfind(')');
        if (name == std::string::npos)
            return false;
        // After the name: the state is field 3, nice 19, the policy 41.
        std::istringstream fields(text.substr(name + 2));
        std::string field;
        for (int number = 3; fields >> field; ++number)
        {
            if (number == 19)
                scheduling.nice = std::stoi(field);
            if (number == 41)
            {
                scheduling.policy = std::stoi(field);
                return true;
            }
        }
        return false;
    }

    // Lets the held thread go on (a signal sent to it meanwhile is taken
    // before it runs on). A thread still held is stopped whenever this runs.
    void LetGo()
    {
        if (m_Thread > 0)
            ptrace(PTRACE_DETACH, m_Thread, nullptr, nullptr);
        m_Thread = -1;
    }

private:
    bool ReadScheduling(pid_t process, Scheduling& scheduling) const
    {
        return ReadScheduling(process, m_Thread, scheduling);
    }

    // Waits for the interrupt's stop; a signal that came first is handed on.
    bool WaitForStop()
    {
        for (;;)
        {
            int status = 0;
            if (waitpid(m_Thread, &status, __WALL) != m_Thread || !WIFSTOPPED(status))
            {
                m_Thread = -1;
                return false;
            }
            if ((status >> 16) == PTRACE_EVENT_STOP)
                return true;
            ptrace(PTRACE_CONT, m_Thread, nullptr,
                   reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
        }
    }

    pid_t m_Thread = -1;
};
