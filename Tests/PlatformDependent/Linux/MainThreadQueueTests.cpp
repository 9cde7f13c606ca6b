/*
 * Checks how work passes from a requesting thread to the thread that serves the queue, and how a
 * fixed-step clock drives a frame pacer. Perform waits until the other thread has run the function
 * through ServeRequest, or until Close releases it, and its result tells which of the two
 * happened.
 */
#include "PlatformDependent/Linux/MainThreadQueue.h"

#include "PlatformDependent/Linux/LinuxApplication.h"
#include "PlatformDependent/iPhonePlayer/FramePacer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
void Increment(void* data)
{
    ++*static_cast<int*>(data);
}
} // namespace

TEST(MainThreadQueue, RequestsRunOnTheServingThreadOneAtATime)
{
    MainThreadQueue queue;
    int ran = 0; // touched only by the serving thread while requests wait
    std::atomic<int> answered{0};
    std::thread requester(
        [&]
        {
            for (int i = 0; i < 50; ++i)
                if (queue.Perform(&Increment, &ran))
                    ++answered;
        });
    int served = 0;
    while (served < 50)
        if (queue.WaitForRequest(5.0) && queue.ServeRequest())
            ++served;
    // The join comes before the counts are read, since the requester may still be adding its last
    // answer.
    requester.join();
    EXPECT_EQ(ran, 50);
    EXPECT_EQ(answered.load(), 50);
}

TEST(MainThreadQueue, ClosingReleasesAWaitingRequestWithoutRunningIt)
{
    MainThreadQueue queue;
    int ran = 0;
    std::atomic<bool> result{true};
    std::thread requester([&] { result = queue.Perform(&Increment, &ran); });
    // Close must meet a request that is already waiting; otherwise Perform might only start on a
    // closed queue, which is checked separately below.
    ASSERT_TRUE(queue.WaitForRequest(60.0));
    queue.Close();
    requester.join();
    EXPECT_FALSE(result.load());
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(queue.ServeRequest());
    EXPECT_FALSE(queue.Perform(&Increment, &ran));
    EXPECT_FALSE(queue.WaitForRequest(0.0));
}

namespace
{
struct FixedRun
{
    FixedStepClock* clock;
    int frames = 0;
};
bool FixedFrame(void* data)
{
    auto* run = static_cast<FixedRun*>(data);
    run->clock->AdvanceFrame();
    ++run->frames;
    // The 600th frame returns false, which ends the pacer's Run.
    return run->frames < 600;
}

// Counts the sleeps a fixed-step pacer asks for.
class CountingFixedClock : public FixedStepClock
{
public:
    void Sleep(double seconds) override { slept += seconds; }
    double slept = 0.0;
};
} // namespace

TEST(FixedStepClock, FramesAdvanceTimeByOnePeriodAndNeverSleep)
{
    CountingFixedClock clock;
    FixedRun run{&clock};
    FramePacer pacer(clock, &FixedFrame, &run);
    pacer.Run();
    EXPECT_EQ(run.frames, 600);
    // 600 frames in 10 seconds make a period of 1/60 second; the tolerance covers the rounding of
    // the sums.
    EXPECT_NEAR(clock.Now(), 10.0, 1e-9);
    EXPECT_LT(clock.slept, 1e-9);
}
