#include "Runtime/Threads/Thread.h"

#include "Runtime/Utilities/CrashReport.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <sched.h>

struct Thread::SharedState
{
    std::atomic<bool> running{false};
    std::atomic<bool> quitRequested{false};
    EntryFunction entry = nullptr;
    void* userData = nullptr;
};

namespace
{
// Owns the body's reference to the shared block; released on return and
// also when the body is cancelled (cancellation unwinds the stack).
struct BodyArgument
{
    std::shared_ptr<Thread::SharedState> state;
};

void* ThreadBody(void* argument)
{
    CrashReportSignalStack signalStack;
    std::unique_ptr<BodyArgument> arg(static_cast<BodyArgument*>(argument));
    Thread::SharedState& state = *arg->state;
    void* result = state.entry(state.userData);
    // Sequentially consistent store: whoever sees running == false also sees
    // everything the body wrote.
    state.running.store(false, std::memory_order_seq_cst);
    return result;
}
} // namespace

Thread::Thread() : m_State(std::make_shared<SharedState>()) {}

Thread::~Thread()
{
    if (m_State->running.load())
        ConsolePrintf("***Thread was not cleaned up!***\n");
    if (m_Joinable)
        pthread_detach(m_Thread);
}

void Thread::JoinNative()
{
    if (!m_Joinable)
        return;
    int rc = pthread_join(m_Thread, nullptr);
    if (rc != 0)
        ErrorStringWithCode("Error joining threads", rc);
    m_Joinable = false;
}

void Thread::Run(EntryFunction entry, void* userData)
{
    if (m_State->running.load())
    {
        ErrorString("Thread is already running");
        return;
    }
    if (entry == nullptr)
    {
        ErrorString("Thread::Run needs an entry function");
        return;
    }
    // The previous body has returned; free its native thread.
    JoinNative();

    m_State->entry = entry;
    m_State->userData = userData;
    m_State->quitRequested.store(false);
    m_State->running.store(true);
    m_DefaultPriority = 0;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (m_StackSize != 0)
    {
        int rc = pthread_attr_setstacksize(&attr, m_StackSize);
        if (rc != 0)
            ErrorStringWithCode("pthread_attr_setstacksize(&attr, stackSize)", rc);
    }
    auto* arg = new BodyArgument{m_State};
    int rc = pthread_create(&m_Thread, &attr, &ThreadBody, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        delete arg;
        m_State->running.store(false);
        ErrorStringWithCode("pthread_create(&thread, &attr, body, this)", rc);
        return;
    }
    m_Joinable = true;

    int policy = 0;
    sched_param param{};
    rc = pthread_getschedparam(m_Thread, &policy, &param);
    // A body that has already finished leaves nothing to prioritise; the C
    // library then answers ESRCH or, for a thread that is exiting, EPERM.
    if (rc != 0 && (rc == ESRCH || !m_State->running.load()))
        return;
    if (rc != 0)
        ErrorStringWithCode("pthread_getschedparam(thread, &policy, &param)", rc);
    else
        m_DefaultPriority = param.sched_priority;

    if (m_Priority != kNormalPriority)
    {
        // SetPriority only acts on a change; start from "normal", which is
        // what the native thread has now.
        int level = m_Priority;
        m_Priority = kNormalPriority;
        SetPriority(level);
    }
}

void Thread::WaitForExit()
{
    if (!m_Joinable)
    {
        m_State->running.store(false);
        return;
    }
    m_State->quitRequested.store(true);
    JoinNative();
    if (m_State->running.load())
        ErrorString("Thread shouldn't be running anymore");
    m_State->running.store(false);
}

void Thread::Kill()
{
    if (!m_State->running.load() || !m_Joinable)
        return;
    int rc = pthread_cancel(m_Thread);
    if (rc != 0)
        ErrorStringWithCode("Error canceling thread", rc);
}

int Thread::NativePriorityForLevel(int level, int policyMin, int policyMax, int defaultPriority)
{
    switch (level)
    {
    case kBelowNormalPriority:
        return policyMin + (defaultPriority - policyMin) / 2;
    case kNormalPriority:
        return defaultPriority;
    case kHighPriority:
        return policyMax;
    default:
        return policyMin;
    }
}

void Thread::SetPriority(int level)
{
    if (m_State->running.load() && m_Joinable && level != m_Priority)
    {
        int policy = 0;
        sched_param param{};
        int rc = pthread_getschedparam(m_Thread, &policy, &param);
        if (rc != 0 && (rc == ESRCH || !m_State->running.load()))
        {
            // The body finished a moment ago; the level is kept for the next Run.
        }
        else if (rc != 0)
        {
            ErrorStringWithCode("pthread_getschedparam(thread, &policy, &param)", rc);
        }
        else
        {
            int lo = sched_get_priority_min(policy);
            int hi = sched_get_priority_max(policy);
            param.sched_priority = NativePriorityForLevel(level, lo, hi, m_DefaultPriority);
            rc = pthread_setschedparam(m_Thread, policy, &param);
            if (rc != 0 && m_State->running.load())
                ErrorStringWithCode("pthread_setschedparam(thread, policy, &param)", rc);
        }
    }
    m_Priority = level;
}

bool Thread::IsRunning() const
{
    return m_State->running.load();
}

bool Thread::IsQuitSignaled() const
{
    return m_State->quitRequested.load();
}

bool Thread::IsCurrentThread(ThreadID thread)
{
    return pthread_equal(thread, pthread_self()) != 0;
}

Thread::ThreadID Thread::GetCurrentThreadID()
{
    return pthread_self();
}

timespec Thread::SleepDuration(double seconds)
{
    timespec ts{0, 0};
    if (!(seconds > 0.0))
        return ts; // zero, negative or NaN
    constexpr double kMaxSeconds = 2147483647.0;
    if (seconds >= kMaxSeconds)
    {
        ts.tv_sec = static_cast<time_t>(kMaxSeconds);
        return ts;
    }
    // Whole seconds come from the value as a 32-bit float, truncated.
    float asFloat = static_cast<float>(seconds);
    auto whole = static_cast<long long>(asFloat);
    double fraction = seconds - static_cast<double>(whole);
    if (fraction < 0.0)
    {
        // The float rounded up past the value (2.9999999 -> 3).
        whole -= 1;
        fraction += 1.0;
    }
    auto micros = static_cast<long>(fraction * 1000000.0);
    if (micros > 999999)
        micros = 999999;
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = micros * 1000;
    return ts;
}

void Thread::Sleep(double seconds)
{
    timespec request = SleepDuration(seconds);
    if (request.tv_sec == 0 && request.tv_nsec == 0)
        return;
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}
