/*
 * Tests Thread from its pure helpers, the priority mapping and the sleep conversion, to its life
 * cycle: starting, quitting, joining, running again, failing to start, being cancelled and being
 * destroyed too early. The bodies and the tests signal each other through structs of atomic flags,
 * which must outlive the body. Warnings are checked through captured console text, and an empty
 * capture means that nothing was reported.
 */
#include "Runtime/Threads/Thread.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sched.h>
#include <unistd.h>

namespace
{
TEST(ThreadPriority, MapsLevelsToNativePriorities)
{
    // The below-normal level is the minimum plus half the distance to the default: 15 + (31 - 15)
    // / 2 = 23. With default 30 the half of 15 is cut to 7, giving 22, and with default 12 the
    // half of -3 is cut to -1, giving 14. Low gives the minimum, high the maximum and normal the
    // default.
    struct
    {
        int level, policyMin, policyMax, defaultPriority, expected;
    } cases[] = {
        {kBelowNormalPriority, 15, 47, 31, 23}, // halfway between minimum and default
        {kBelowNormalPriority, 15, 47, 30, 22}, // the halving truncates
        {kBelowNormalPriority, 15, 47, 12, 14}, // below the minimum: truncates toward zero
        {kLowPriority, 15, 47, 31, 15},
        {kNormalPriority, 15, 47, 31, 31},
        {kHighPriority, 15, 47, 31, 47},
        {3, 15, 47, 31, 15}, // unknown levels act as the lowest
        {-1, 15, 47, 31, 15},
        {kBelowNormalPriority, 0, 0, 0, 0}, // Linux SCHED_OTHER has the single priority 0
    };
    for (auto& c : cases)
        EXPECT_EQ(Thread::NativePriorityForLevel(c.level, c.policyMin, c.policyMax, c.defaultPriority),
                  c.expected)
            << "level " << c.level << " range " << c.policyMin << ".." << c.policyMax << " default "
            << c.defaultPriority;
}

TEST(ThreadSleep, ConvertsSecondsToWholeSecondsAndMicroseconds)
{
    // Fractions are cut to whole microseconds, so 0.0015 gives 1500 of them, or 1500000 ns. For
    // 2.9999999999 the seconds stay at 2 and the remainder is 999999 microseconds, the largest
    // that fits below a full second.
    struct
    {
        double seconds;
        long long sec;
        long nsec;
    } cases[] = {
        {0.0015, 0, 1500000},
        {2.5, 2, 500000000},
        {0.001, 0, 1000000},
        {0.02, 0, 20000000},
        {0.05, 0, 50000000},
        {0.1, 0, 100000000},
        {0.0000005, 0, 0},            // below the one-microsecond resolution
        {2.9999999999, 2, 999999000}, // the float rounds up to 3; the remainder never goes negative
        {0.0, 0, 0},
        {-0.5, 0, 0}, // negative durations do not sleep
        {std::nan(""), 0, 0},
    };
    for (auto& c : cases)
    {
        timespec ts = Thread::SleepDuration(c.seconds);
        EXPECT_EQ(static_cast<long long>(ts.tv_sec), c.sec) << c.seconds;
        EXPECT_EQ(ts.tv_nsec, c.nsec) << c.seconds;
    }
}

// A body that signals it started, then waits for the release flag.
struct Gate
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
};

// Takes no notice of the quit request. A test must set release before it calls WaitForExit, or
// that call never returns.
void* GatedBody(void* data)
{
    Gate& gate = *static_cast<Gate*>(data);
    gate.started.store(true);
    while (!gate.release.load())
        sched_yield();
    gate.finished.store(true);
    return nullptr;
}

// Spins without a time limit, so a flag that is never set hangs the test instead of failing it.
void WaitFor(const std::atomic<bool>& flag)
{
    while (!flag.load())
        sched_yield();
}

struct QuitPoller
{
    // The thread that runs the body, which the body needs in order to see its own quit request.
    Thread* thread;
    std::atomic<bool> started{false};
    std::atomic<int> loops{0};
};

void* PollUntilQuit(void* data)
{
    QuitPoller& p = *static_cast<QuitPoller*>(data);
    p.started.store(true);
    while (!p.thread->IsQuitSignaled())
    {
        p.loops.fetch_add(1);
        sched_yield();
    }
    return nullptr;
}

TEST(Thread, WaitForExitAsksTheBodyToQuitAndJoinsIt)
{
    Thread thread;
    QuitPoller poller{&thread};
    ConsoleCapture capture;
    thread.Run(&PollUntilQuit, &poller);
    WaitFor(poller.started);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());
    thread.WaitForExit();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.IsQuitSignaled()) << "the quit request stays set until the next Run";
    EXPECT_EQ(capture.Text(), "");

    // The same object runs again, with the quit request cleared.
    poller.started.store(false);
    // The started flag was cleared first, as it is still true from the first run and the wait
    // below would return at once.
    thread.Run(&PollUntilQuit, &poller);
    EXPECT_FALSE(thread.IsQuitSignaled());
    WaitFor(poller.started);
    thread.WaitForExit();
    EXPECT_EQ(capture.Text(), "");
}

TEST(Thread, WaitForExitOnANeverRunThreadDoesNothing)
{
    ConsoleCapture capture;
    Thread thread;
    thread.WaitForExit();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsQuitSignaled());
    EXPECT_EQ(capture.Text(), "");
}

TEST(Thread, BodyThatReturnedIsStillJoined)
{
    // running turns false when the body returns; WaitForExit must still
    // release the native thread, and report nothing.
    ConsoleCapture capture;
    Thread thread;
    Gate gate;
    // Released in advance, so the body runs straight through and ends without help.
    gate.release.store(true);
    thread.Run(&GatedBody, &gate);
    while (thread.IsRunning())
        sched_yield();
    EXPECT_TRUE(gate.finished.load()) << "running false implies the body's writes are visible";
    thread.WaitForExit();
    EXPECT_EQ(capture.Text(), "");
}

TEST(Thread, RunWhileRunningIsRefused)
{
    ConsoleCapture capture;
    Thread thread;
    Gate gate;
    thread.Run(&GatedBody, &gate);
    WaitFor(gate.started);
    // The refused call gets a gate of its own, so that its started flag would show if the body ran
    // after all.
    Gate second;
    thread.Run(&GatedBody, &second);
    EXPECT_TRUE(capture.Contains("Thread is already running"));
    gate.release.store(true);
    thread.WaitForExit();
    EXPECT_FALSE(second.started.load());
}

TEST(Thread, FailedCreationIsReportedAndNeverJoined)
{
    ConsoleCapture capture;
    Thread thread;
    // No machine can map a stack this large.
    thread.SetStackSize(std::numeric_limits<size_t>::max() / 4);
    Gate gate;
    thread.Run(&GatedBody, &gate);
    EXPECT_TRUE(capture.Contains("pthread_create")) << capture.Text();
    EXPECT_FALSE(thread.IsRunning());
    // Drops the creation error, so the next check sees only what WaitForExit prints.
    capture.Clear();
    thread.WaitForExit();
    EXPECT_EQ(capture.Text(), "") << "nothing to join after a failed start";
    EXPECT_FALSE(gate.started.load());

    // The object stays usable.
    thread.SetStackSize(0);
    gate.release.store(true);
    thread.Run(&GatedBody, &gate);
    thread.WaitForExit();
    EXPECT_TRUE(gate.finished.load());
}

// Never returns by itself and does not look at the quit request, so only cancellation ends it.
void* WaitForCancel(void*)
{
    for (;;)
        pause(); // a cancellation point
    return nullptr;
}

TEST(Thread, KilledThreadIsReportedStillRunningThenCleared)
{
    ConsoleCapture capture;
    Thread thread;
    thread.Run(&WaitForCancel, nullptr);
    // There is no need to wait for the body first: a cancellation request stays pending until the
    // thread reaches a cancellation point.
    thread.Kill();
    EXPECT_TRUE(thread.IsRunning()) << "a cancelled thread stays marked running until WaitForExit";
    thread.WaitForExit();
    // The cancelled body never returned normally, so the running mark is still set when
    // WaitForExit gets to it. That is what it reports before clearing the mark.
    EXPECT_TRUE(capture.Contains("Thread shouldn't be running anymore"));
    EXPECT_FALSE(thread.IsRunning());
}

TEST(Thread, DestroyedWhileTheBodyRunsPrintsAWarning)
{
    // Declared outside both inner scopes, because the body goes on using it after the Thread
    // object is gone.
    Gate gate;
    {
        // Outlives the Thread in the inner scope, so it catches what the destructor prints.
        ConsoleCapture capture;
        {
            Thread thread;
            thread.Run(&GatedBody, &gate);
            WaitFor(gate.started);
        }
        EXPECT_EQ(capture.Text(), "***Thread was not cleaned up!***\n");
    }
    // The body outlives its Thread and finishes without touching freed memory.
    gate.release.store(true);
    // The body's last access to the gate is setting this flag, so the gate must not go out of
    // scope before it is seen.
    WaitFor(gate.finished);
}

struct PriorityProbe
{
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
};

void* ProbeBody(void* data)
{
    PriorityProbe& p = *static_cast<PriorityProbe*>(data);
    p.started.store(true);
    // Sleeps instead of spinning. Under real-time scheduling sched_yield gives way only to threads
    // of the same or higher priority, so a spinning body above the test thread could keep it from
    // running on a single core.
    p.release.wait(false);
    return nullptr;
}

// Runs the calling thread under round-robin real-time scheduling at the
// given priority (new threads inherit it), so that each priority level has a
// native priority of its own; the default scheduling has only 0. Restores
// the old scheduling when it goes.
class RealTimeScheduling
{
public:
    explicit RealTimeScheduling(int priority)
    {
        pthread_getschedparam(pthread_self(), &m_OldPolicy, &m_OldParam);
        sched_param param{};
        param.sched_priority = priority;
        // The call fails when the process lacks the permission. The result is kept, so that the
        // destructor restores only what was really changed and the test can skip itself.
        m_Applied = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
    }
    ~RealTimeScheduling()
    {
        if (m_Applied)
            pthread_setschedparam(pthread_self(), m_OldPolicy, &m_OldParam);
    }
    bool Applied() const { return m_Applied; }

private:
    int m_OldPolicy = 0;
    sched_param m_OldParam{};
    bool m_Applied = false;
};

// Needs a thread that has started and not yet been joined, since it asks the system about the
// native thread. It also checks that a change of level leaves the scheduling policy alone.
int NativePriorityOf(Thread& thread)
{
    int policy = 0;
    sched_param param{};
    EXPECT_EQ(pthread_getschedparam(thread.GetThreadID(), &policy, &param), 0);
    EXPECT_EQ(policy, SCHED_RR) << "the thread keeps the scheduling it started with";
    return param.sched_priority;
}

TEST(Thread, PriorityLevelsAreAppliedToTheNativeThread)
{
    // Comes before Run, so that the new thread starts at 11, the value its normal level then
    // stands for.
    RealTimeScheduling scheduling(11);
    if (!scheduling.Applied())
        GTEST_SKIP()
            << "real-time scheduling is not permitted here; MapsLevelsToNativePriorities covers the values";
    const int lowest = sched_get_priority_min(SCHED_RR);
    const int highest = sched_get_priority_max(SCHED_RR);

    ConsoleCapture capture;
    Thread thread;
    EXPECT_EQ(thread.GetPriority(), kNormalPriority);
    thread.SetPriority(kBelowNormalPriority);
    EXPECT_EQ(thread.GetPriority(), kBelowNormalPriority);
    PriorityProbe probe;
    thread.Run(&ProbeBody, &probe);
    WaitFor(probe.started);
    EXPECT_EQ(thread.GetPriority(), kBelowNormalPriority) << "a level set before Run is kept";
    // On Linux, where round-robin priorities go from 1 to 99, this is 1 + (11 - 1) / 2 = 6.
    EXPECT_EQ(NativePriorityOf(thread), lowest + (11 - lowest) / 2) << "and applied when the thread starts";

    // While it runs, each change reaches the native thread, relative to the
    // priority it started with.
    const struct
    {
        int level;
        int native;
    } cases[] = {{kHighPriority, highest}, {kLowPriority, lowest}, {kNormalPriority, 11}, {3, lowest}};
    // Normal comes after low and must give 11 again, so the starting priority has to be remembered
    // and not read back from the current one. The unknown level 3 is reported as it was set but
    // applied as the lowest.
    for (const auto& c : cases)
    {
        thread.SetPriority(c.level);
        EXPECT_EQ(thread.GetPriority(), c.level);
        EXPECT_EQ(NativePriorityOf(thread), c.native) << "level " << c.level;
    }
    // Both calls are needed: the store changes the value the body waits on, and the notification
    // wakes it if it is already asleep.
    probe.release.store(true);
    probe.release.notify_all();
    thread.WaitForExit();
    EXPECT_EQ(capture.Text(), "");
}

void* RecordIdentity(void* data)
{
    auto* ids = static_cast<Thread::ThreadID*>(data);
    *ids = Thread::GetCurrentThreadID();
    return nullptr;
}

TEST(Thread, IdentifiesTheCurrentThread)
{
    Thread thread;
    Thread::ThreadID bodyID{};
    thread.Run(&RecordIdentity, &bodyID);
    // Read before WaitForExit, while the native thread has not been joined. The ID written by the
    // body is compared only after the join, since it is a plain variable.
    Thread::ThreadID started = thread.GetThreadID();
    thread.WaitForExit();
    EXPECT_TRUE(pthread_equal(bodyID, started));
    EXPECT_FALSE(Thread::IsCurrentThread(bodyID));
    EXPECT_TRUE(Thread::IsCurrentThread(Thread::GetCurrentThreadID()));
}
} // namespace
