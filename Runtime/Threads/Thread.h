#pragma once
// One native thread with a quit request and a priority level, over pthreads.
//
// The owner starts the body with Run, the body polls IsQuitSignaled, and the
// owner stops it with WaitForExit (which also joins a body that has already
// returned). The running and quit flags live in a block shared with the
// native thread, so a Thread destroyed while its body still runs leaves the
// body nothing dangling to write to.

#include <cstddef>
#include <ctime>
#include <memory>
#include <pthread.h>

enum ThreadPriority
{
    kLowPriority = 0,
    kBelowNormalPriority = 1,
    kNormalPriority = 2,
    kHighPriority = 4, // any other value acts as kLowPriority
};

class Thread
{
public:
    using ThreadID = pthread_t;
    using EntryFunction = void* (*)(void* userData);

    Thread();
    // Prints "***Thread was not cleaned up!***" when the body may still run;
    // the native thread is then neither joined nor cancelled, only detached.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body. A failed creation is reported and leaves the thread
    // not running. Refused with an error while the thread is running.
    void Run(EntryFunction entry, void* userData);
    // Asks the body to stop and waits until it has. Nothing happens on a
    // thread that was never started.
    void WaitForExit();
    // Cancels a running body; follow with WaitForExit.
    void Kill();

    // Level 0 lowest, 1 below normal, 2 normal, 4 highest (see ThreadPriority).
    // Applied at once while running, else stored for the next Run.
    void SetPriority(int level);
    int GetPriority() const { return m_Priority; }

    // Native stack size for the next Run; 0 keeps the platform default.
    void SetStackSize(size_t bytes) { m_StackSize = bytes; }

    bool IsRunning() const;
    // Polled by the body: true once the owner called WaitForExit.
    bool IsQuitSignaled() const;
    // Valid while started.
    ThreadID GetThreadID() const { return m_Thread; }

    static bool IsCurrentThread(ThreadID thread);
    static ThreadID GetCurrentThreadID();
    // Suspends the caller; the resolution is one microsecond. Zero, negative
    // and NaN durations return at once.
    static void Sleep(double seconds);
    // The interval Sleep waits for `seconds`.
    static timespec SleepDuration(double seconds);

    // The native priority for a level, given the scheduling policy's range
    // and the priority the thread had when it started.
    static int NativePriorityForLevel(int level, int policyMin, int policyMax, int defaultPriority);

    struct SharedState;

private:
    void JoinNative();

    std::shared_ptr<SharedState> m_State;
    pthread_t m_Thread{};
    bool m_Joinable = false; // a native thread exists that nobody joined yet
    int m_DefaultPriority = 0;
    int m_Priority = kNormalPriority;
    size_t m_StackSize = 0;
};
