/*
 * Runs FramePacer against a fake clock, so sleep times can be checked exactly and no test waits in
 * real time. RunFakeFrame moves the clock on by the frame's length and the pacer's sleeps move it
 * on by theirs, so the clock ends at frame time plus sleep time. The pacer hands the FrameRun back
 * to the callback as an untyped pointer, so the run and its clock must outlive the pacer's calls.
 */
#include "PlatformDependent/iPhonePlayer/FramePacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Time stands still except when a frame runs or the pacer sleeps.
class FakePacingClock : public PacingClock
{
public:
    double Now() override { return now; }
    void Sleep(double seconds) override
    {
        sleeps.push_back(seconds);
        now += seconds;
    }

    double now = 0.0;
    std::vector<double> sleeps;
};

struct FrameRun
{
    FakePacingClock* clock = nullptr;
    double frameSeconds = 0.0;
    int frames = 0;
    int refuseAfter = -1; // refuse the request once this many frames ran
};

bool RunFakeFrame(void* data)
{
    auto* run = static_cast<FrameRun*>(data);
    // The test comes before the clock and counter move: with refuseAfter 7 the eighth request
    // returns false, and frames stays at 7. The default -1 turns refusal off.
    if (run->refuseAfter >= 0 && run->frames >= run->refuseAfter)
        return false;
    run->clock->now += run->frameSeconds;
    ++run->frames;
    return true;
}
} // namespace

TEST(FramePacer, SleepsTheRestOfTheSixtiethAfterEachFrame)
{
    struct Case
    {
        double frameMs;
        bool sleeps;
        double sleepMs;
    };
    const Case cases[] = {
        {10.0, true, 1000.0 / 60.0 - 10.0}, // about 6.67 ms
        {16.9, false, 0.0},                 // overran by 0.23 ms: the next frame starts at once
        {20.0, true, 1.0},                  // overran by more than 1 ms: yield for 1 ms
        {0.0, true, 1000.0 / 60.0},
        {1000.0 / 60.0, false, 0.0},
        {1000.0 / 60.0 + 0.999, false, 0.0},
        {1000.0 / 60.0 + 1.001, true, 1.0},
        {250.0, true, 1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.frameMs);
        FakePacingClock clock;
        FrameRun run{&clock, c.frameMs / 1000.0};
        FramePacer pacer(clock, &RunFakeFrame, &run);
        EXPECT_TRUE(pacer.RunOnce());
        EXPECT_EQ(run.frames, 1);
        // The two branches keep "no sleep at all" apart from "a sleep of zero seconds", which a
        // sum of sleep times could not tell.
        if (c.sleeps)
        {
            ASSERT_EQ(clock.sleeps.size(), 1u);
            EXPECT_NEAR(clock.sleeps[0] * 1000.0, c.sleepMs, 1e-9);
        }
        else
            EXPECT_TRUE(clock.sleeps.empty()) << clock.sleeps[0];
    }
}

TEST(FramePacer, SleepRuleOnItsOwn)
{
    EXPECT_NEAR(FramePacer::SleepAfterFrame(0.010), 1.0 / 60.0 - 0.010, 1e-12);
    EXPECT_EQ(FramePacer::SleepAfterFrame(0.0169), 0.0);
    EXPECT_EQ(FramePacer::SleepAfterFrame(0.020), 0.001);
    // A clock that ran backwards still gives at most one period.
    for (double elapsed : {-5.0, -1e-6, -1.0 / 60.0})
        EXPECT_EQ(FramePacer::SleepAfterFrame(elapsed), FramePacer::kFramePeriod) << elapsed;
}

TEST(FramePacer, KeepsSixtyFramesASecondWhenFramesAreShort)
{
    FakePacingClock clock;
    FrameRun run{&clock, 0.004};
    FramePacer pacer(clock, &RunFakeFrame, &run);
    const double start = clock.now;
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(pacer.RunOnce());
    // A 4 ms frame is followed by a sleep of about 12.67 ms, so 60 rounds add up to one second.
    // The tolerance covers rounding in the sum.
    EXPECT_NEAR(clock.now - start, 1.0, 1e-9);
}

TEST(FramePacer, RunEndsWhenTheMainThreadRefusesFramesOrOnStop)
{
    FakePacingClock clock;
    FrameRun run{&clock, 0.005};
    run.refuseAfter = 7;
    FramePacer pacer(clock, &RunFakeFrame, &run);
    pacer.Run();
    EXPECT_EQ(run.frames, 7);
    // The refused request does not sleep.
    EXPECT_EQ(clock.sleeps.size(), 7u);

    FrameRun stopped{&clock, 0.005};
    FramePacer stoppedPacer(clock, &RunFakeFrame, &stopped);
    // Stop comes before Run here, so the request has to be remembered: Run returns without asking
    // for a frame.
    stoppedPacer.Stop();
    stoppedPacer.Run();
    EXPECT_EQ(stopped.frames, 0);
}
