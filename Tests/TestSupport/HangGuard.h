#pragma once
// Ends the test program with a line on standard error when a scope lasts
// longer than its time: a walk that goes round a loop for ever fails at once,
// naming itself, instead of holding the run until its time limit.
//
//   {
//       HangGuard guard("the walk up the loop");
//       walk();
//   }

#include "Runtime/Threads/Mutex.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class HangGuard
{
public:
    explicit HangGuard(std::string what, double seconds = 30.0)
        : m_What(std::move(what)), m_Watcher([this, seconds] { Watch(seconds); })
    {
    }
    ~HangGuard()
    {
        {
            Mutex::AutoLock lock(m_Mutex);
            m_Ended = true;
        }
        m_Changed.notify_all();
        m_Watcher.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    void Watch(double seconds)
    {
        std::unique_lock<Mutex> lock(m_Mutex);
        if (m_Changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_Ended; }))
            return;
        std::fprintf(stderr, "%s did not end within %.0f s\n", m_What.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }

    std::string m_What;
    Mutex m_Mutex;
    std::condition_variable_any m_Changed;
    bool m_Ended = false;
    std::thread m_Watcher; // last: it starts once the rest is made
};
