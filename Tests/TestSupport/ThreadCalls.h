#pragma once
// What the threads of a process are waiting in, as /proc shows it: for tests
// that wait for a state of another thread (blocked in a write, waiting for a
// lock) instead of for a time. Reading another process's needs the right to
// trace it (a parent may, under the usual settings).

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

struct ThreadCall
{
    pid_t thread = 0;
    long number = -1; // the system call; -1 while the thread runs
    std::uint64_t arguments[6] = {};
};

inline std::vector<ThreadCall> ThreadCalls(pid_t process)
{
    std::vector<ThreadCall> calls;
    const std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr)
        return calls;
    while (const dirent* entry = readdir(folder))
    {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        ThreadCall call;
        call.thread = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        std::ifstream in(tasks + "/" + entry->d_name + "/syscall");
        std::string first;
        if (!(in >> first))
            continue;
        if (first != "running")
        {
            call.number = std::strtol(first.c_str(), nullptr, 10);
            for (std::uint64_t& argument : call.arguments)
            {
                std::string word;
                if (in >> word)
                    argument = std::strtoull(word.c_str(), nullptr, 16);
            }
        }
        calls.push_back(call);
    }
    closedir(folder);
    return calls;
}

// The system call a thread of this process waits in; -1 while it runs or
// once it has ended.
inline long SystemCallOfThread(pid_t thread)
{
    for (const ThreadCall& call : ThreadCalls(getpid()))
        if (call.thread == thread)
            return call.number;
    return -1;
}

// True when the thread has the signal blocked.
inline bool ThreadBlocksSignal(pid_t process, pid_t thread, int signal)
{
    std::ifstream in("/proc/" + std::to_string(process) + "/task/" + std::to_string(thread) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The process has a handler of its own for the signal (SigCgt in
// /proc/PID/status): a signal sent before that is ignored or kills it.
inline bool ProcessCatchesSignal(pid_t process, int signal)
{
    std::ifstream in("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::strtoull(line.c_str() + 7, nullptr, 16) >> (signal - 1)) & 1;
    return false;
}
