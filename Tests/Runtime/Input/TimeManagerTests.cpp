/*
 * Drives the time manager with a clock that moves only when a test moves it, so game time,
 * fixed-step time and frame counts can be checked against exact numbers. The fixture makes a fresh
 * manager for each of its tests, and its frame helper moves the clock, updates the manager and
 * then takes fixed steps until none is left. Tests that must look inside a frame write out that
 * same sequence themselves. Others cover the range checks on settings, their serialized form and
 * the guarded inverse used for delta times.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <cstring>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Seconds handed out by FakeClock. It is shared by the whole file, so SetUp puts it back to a
// known value before each fixture test.
double gClock = 0.0;
double FakeClock()
{
    return gClock;
}

class TimeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gClock = 100.0; // the clock does not start at 0
        TimeManager::SetClock(&FakeClock);
        RegisterAllClasses();
        Object::InitializeAllClasses();
        // Created only after the fake clock is in place, because real time counts from this
        // moment: LevelLoadOriginAndRealTime expects the sum of its frames alone, without the
        // initial 100.
        time = CreateObjectFromCode<TimeManager>();
    }
    void TearDown() override
    {
        DeleteObject(time);
        // The clock is set on the class, not on the object, so it would outlive the deleted
        // manager if it were not cleared here.
        TimeManager::SetClock(nullptr);
    }

    // One frame of the player loop: the time update, then the fixed-step
    // loop. Returns the number of fixed steps.
    int Frame(double realSeconds)
    {
        // The clock must move before Update, which measures the frame from it. The loop then has
        // to run until StepFixedTime returns false, since that last call also ends the fixed-step
        // state and brings back the frame's own time.
        gClock += realSeconds;
        time->Update();
        int steps = 0;
        while (time->StepFixedTime())
        {
            EXPECT_TRUE(time->IsInFixedStep());
            EXPECT_EQ(time->GetCurTime(), time->GetFixedTime());
            ++steps;
        }
        EXPECT_FALSE(time->IsInFixedStep());
        return steps;
    }
    // The two start-up frames, after which time follows the clock.
    void WarmUp()
    {
        Frame(0.02);
        Frame(0.02);
    }

    TimeManager* time = nullptr;
};
} // namespace

// Without a clock of its own the time manager reads the platform's through the
// platform service: the player's fixed-step runs advance it that way.
TEST_F(TimeManagerTest, WithoutATestClockTimeFollowsThePlatformClock)
{
    struct Platform : PlatformServices
    {
        double GetTimeSinceStartup() override { return seconds; }
        double seconds = 7.0;
    } platform;
    // Declared after platform and therefore destroyed before it, so the object outlives its
    // installation.
    ScopedService<PlatformServices> installed(&platform);
    TimeManager::SetClock(nullptr);
    EXPECT_EQ(TimeManager::GetClockTime(), 7.0);
    platform.seconds = 7.5;
    EXPECT_EQ(TimeManager::GetClockTime(), 7.5);
    // The platform object is still installed here, which shows that a clock set by hand takes
    // precedence over it.
    TimeManager::SetClock(&FakeClock);
    EXPECT_EQ(TimeManager::GetClockTime(), gClock);
}

TEST_F(TimeManagerTest, FirstFramesAfterReset)
{
    EXPECT_EQ(time->GetCurTime(), 0.0);
    EXPECT_FLOAT_EQ(time->GetDeltaTime(), 0.02f);
    EXPECT_FLOAT_EQ(time->GetInvDeltaTime(), 50.0f);

    // First update only clears its flag; the first fixed step is granted
    // without advancing the fixed time.
    EXPECT_EQ(Frame(0.5), 1);
    EXPECT_EQ(time->GetCurTime(), 0.0);
    EXPECT_EQ(time->GetFixedTime(), 0.0);
    EXPECT_EQ(time->GetFrameCount(), 1);

    // Second update advances by scale x 0.02, whatever the real time was.
    EXPECT_EQ(Frame(0.5), 1);
    EXPECT_NEAR(time->GetCurTime(), 0.02, 1e-9);
    EXPECT_NEAR(time->GetFixedTime(), 0.02, 1e-9);

    // From then on real time.
    EXPECT_EQ(Frame(0.03), 1);
    // 0.02 from the second frame plus 0.03 real seconds. The fixed time goes from 0.02 to 0.04,
    // and another step would reach 0.06, past the frame's time, hence one step.
    EXPECT_NEAR(time->GetCurTime(), 0.05, 1e-9);
    EXPECT_NEAR(time->GetDeltaTime(), 0.03, 1e-6);
    EXPECT_EQ(time->GetFrameCount(), 3);
    EXPECT_EQ(time->GetRenderFrameCount(), 3);
}

// A frame's real time is limited to the maximum of 1/3 s first and scaled afterwards: the 2 s
// hitch at scale 0.5 gives 1/3 x 0.5 = 1/6 s, room for 8 steps of 0.02. There is a lower limit
// too: five frames of 1e-7 s add 5e-5 s, or 1e-5 s each.
TEST_F(TimeManagerTest, TableOfFrames)
{
    struct Case
    {
        const char* name;
        float scale;
        double frame; // real seconds per frame
        int frames;
        double timeAdvance; // game time added over the frames
        // A range rather than one number, because rounding and the remainder left from the warm-up
        // can move a step across the edge of the measured frames.
        int minSteps, maxSteps;
    } cases[] = {
        {"normal 60 Hz", 1.0f, 1.0 / 60.0, 60, 1.0, 49, 51},
        {"2 s hitch", 1.0f, 2.0, 1, 1.0 / 3.0, 16, 17},
        {"scale 0.5", 0.5f, 0.04, 10, 0.2, 9, 11},
        {"scale 0", 0.0f, 0.04, 10, 0.0, 0, 0},
        {"scale 2", 2.0f, 0.01, 10, 0.2, 9, 11},
        {"hitch at scale 0.5", 0.5f, 2.0, 1, 1.0 / 6.0, 8, 9},
        {"tiny frames", 1.0f, 1e-7, 5, 5e-5, 0, 1},
    };
    for (const Case& c : cases)
    {
        time->ResetTime();
        // The scale of the previous case must not reach the warm-up, whose second frame advances
        // by scale x 0.02 and would stand still at scale 0.
        time->SetTimeScale(1.0f);
        WarmUp();
        time->SetTimeScale(c.scale);
        const double before = time->GetCurTime();
        int steps = 0;
        for (int i = 0; i < c.frames; ++i)
            steps += Frame(c.frame);
        EXPECT_NEAR(time->GetCurTime() - before, c.timeAdvance, 1e-5) << c.name;
        EXPECT_GE(steps, c.minSteps) << c.name;
        EXPECT_LE(steps, c.maxSteps) << c.name;
        // The fixed time never runs ahead of the frame's time.
        EXPECT_LE(time->GetFixedTime(), time->GetCurTime() + 1e-9) << c.name;
    }
}

// Of the 2 s only 1/3 s becomes game time and the rest is dropped. The next frame therefore gets
// its own 0.02 s and a single step, with no backlog to work off.
TEST_F(TimeManagerTest, TimeLostToAHitchIsNotMadeUp)
{
    WarmUp();
    Frame(2.0);
    const double afterHitch = time->GetCurTime();
    EXPECT_EQ(Frame(0.02), 1);
    EXPECT_NEAR(time->GetCurTime() - afterHitch, 0.02, 1e-6);
    EXPECT_NEAR(time->GetDeltaTime(), 0.02, 1e-6);
}

TEST_F(TimeManagerTest, ScaleZeroPausesAndResumes)
{
    WarmUp();
    time->SetTimeScale(0.0f);
    const double paused = time->GetCurTime();
    EXPECT_EQ(Frame(0.5), 0);
    EXPECT_EQ(Frame(0.02), 0);
    EXPECT_EQ(time->GetCurTime(), paused);
    // With a delta of zero the inverse reads 1 instead of dividing by zero, the same rule
    // InverseOrOne follows.
    EXPECT_EQ(time->GetDeltaTime(), 0.0f);
    EXPECT_EQ(time->GetInvDeltaTime(), 1.0f);
    time->SetTimeScale(1.0f);
    // The 0.52 s that passed while paused are not added on resuming; only this frame's 0.02 s
    // counts.
    EXPECT_EQ(Frame(0.02), 1);
    EXPECT_NEAR(time->GetCurTime(), paused + 0.02, 1e-6);
}

TEST_F(TimeManagerTest, PauseAndResumeAdvanceOneFixedDelta)
{
    WarmUp();
    const double before = time->GetCurTime();
    // Without this call the next frame would add the capped 1/3 s. With it the frame adds 0.02 s,
    // and the one after follows the clock again.
    time->SetPauseHook();
    // The application sat in the background for a minute.
    Frame(60.0);
    EXPECT_NEAR(time->GetCurTime() - before, 0.02, 1e-6);
    Frame(0.02);
    EXPECT_NEAR(time->GetCurTime() - before, 0.04, 1e-6);
}

TEST_F(TimeManagerTest, FixedStepReadsFixedTimeUpdateReadsFrameTime)
{
    WarmUp();
    // Frame would run all the steps before returning, so the update and the first step are made by
    // hand to read the values between them.
    gClock += 0.05;
    time->Update();
    const double frameTime = time->GetCurTime();
    const float frameDelta = time->GetDeltaTime();
    ASSERT_TRUE(time->StepFixedTime());
    EXPECT_EQ(time->GetCurTime(), time->GetFixedTime());
    EXPECT_FLOAT_EQ(time->GetDeltaTime(), 0.02f);
    EXPECT_FLOAT_EQ(time->GetInvDeltaTime(), 50.0f);
    while (time->StepFixedTime())
    {
    }
    EXPECT_EQ(time->GetCurTime(), frameTime);
    EXPECT_FLOAT_EQ(time->GetDeltaTime(), frameDelta);
}

TEST_F(TimeManagerTest, SmoothedDelta)
{
    Frame(0.0);
    Frame(0.0); // advances 0.02 (scale x 0.02)
    EXPECT_FLOAT_EQ(time->GetSmoothDeltaTime(), 0.02f);
    Frame(0.04);
    // Matches a blend of four parts old value to one part new: 0.8 x 0.02 + 0.2 x 0.04 = 0.024.
    EXPECT_NEAR(time->GetSmoothDeltaTime(), 0.024f, 1e-6);
}

TEST_F(TimeManagerTest, SetTimeScaleRefusesOutOfRange)
{
    struct Case
    {
        float value;
        bool accepted;
    } cases[] = {
        {99.9f, true},
        {0.0f, true},
        {0.5f, true},
        {100.0f, false},
        {-1.0f, false},
        {-0.0001f, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), false},
        {1e9f, false},
    };
    for (const Case& c : cases)
    {
        // A known value that no case uses, so a refused value shows up as 0.25 left unchanged. It
        // is set before the console capture starts, which keeps the capture to the call under
        // test.
        time->SetTimeScale(0.25f);
        ConsoleCapture console;
        time->SetTimeScale(c.value);
        const bool refused =
            console.Contains("Time.timeScale is out of range. Needs to be between 0.01 and 100.");
        EXPECT_EQ(!refused, c.accepted) << c.value;
        EXPECT_EQ(time->GetTimeScale(), c.accepted ? c.value : 0.25f) << c.value;
    }
}

// The fixed step is held between 0.0001 and 10, and the maximum is raised to the fixed step when
// it is smaller: 20 and 1 become 10 and 10. The cases share one manager, so each starts from the
// values the previous one left.
TEST_F(TimeManagerTest, LoadedValuesAreMadeConsistent)
{
    struct Case
    {
        float fixed, maximum;
        float expectedFixed, expectedMaximum;
    } cases[] = {
        {0.0f, 0.5f, 9.99999975e-5f, 0.5f},
        {-3.0f, 0.5f, 9.99999975e-5f, 0.5f},
        {20.0f, 1.0f, 10.0f, 10.0f},
        {0.02f, 0.01f, 0.02f, 0.02f},
        {0.02f, 1.0f / 3.0f, 0.02f, 1.0f / 3.0f},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.02f,
         1.0f / 3.0f},
    };
    for (const Case& c : cases)
    {
        time->SetFixedDeltaTime(c.fixed);
        time->SetMaximumDeltaTime(c.maximum);
        EXPECT_EQ(time->GetFixedDeltaTime(), c.expectedFixed) << c.fixed;
        EXPECT_EQ(time->GetMaximumDeltaTime(), c.expectedMaximum) << c.fixed << " " << c.maximum;
    }
}

TEST_F(TimeManagerTest, FixedStepLengthFollowsTheSetting)
{
    time->SetFixedDeltaTime(0.05f);
    WarmUp();
    // Two steps of 0.05 fit into 0.1 s, where the usual 0.02 would give five.
    EXPECT_EQ(Frame(0.1), 2);
    gClock += 0.05;
    time->Update();
    ASSERT_TRUE(time->StepFixedTime());
    EXPECT_FLOAT_EQ(time->GetDeltaTime(), 0.05f);
    EXPECT_FLOAT_EQ(time->GetInvDeltaTime(), 20.0f);
    while (time->StepFixedTime())
    {
    }
}

TEST_F(TimeManagerTest, LevelLoadOriginAndRealTime)
{
    WarmUp();
    Frame(1.0 / 3.0);
    time->SetLevelLoadOrigin();
    EXPECT_NEAR(time->GetTimeSinceLevelLoad(), 0.0, 1e-9);
    Frame(0.1);
    EXPECT_NEAR(time->GetTimeSinceLevelLoad(), 0.1, 1e-6);
    // Real time includes the first start-up frame, although game time stayed at 0 during it.
    EXPECT_NEAR(time->GetRealtimeSinceStartup(), 0.02 + 0.02 + 1.0 / 3.0 + 0.1, 1e-9);

    time->IncreaseLoopFrameCount();
    time->ResetTime();
    EXPECT_EQ(time->GetFrameCount(), 0);
    EXPECT_EQ(time->GetLoopFrameCount(), 1) << "the loop frame count survives a reset";
    EXPECT_EQ(time->GetRealtimeSinceStartup(), 0.0);
    EXPECT_EQ(time->GetTimeSinceLevelLoad(), 0.0);
}

TEST_F(TimeManagerTest, SettingsSerializeInOrderAndAreCheckedAfterLoading)
{
    TypeTree tree;
    GenerateTypeTree(*time, tree, 0);
    EXPECT_EQ(tree.DebugString(), "TimeManager Base size 12 index 0 flags 0x0\n"
                                  "  float Fixed Timestep size 4 index 1 flags 0x800\n"
                                  "  float Maximum Allowed Timestep size 4 index 2 flags 0x800\n"
                                  "  float m_TimeScale size 4 index 3 flags 0x800\n");

    time->SetFixedDeltaTime(0.05f);
    time->SetTimeScale(0.5f);
    Bytes bytes = WriteObjectBytes(*time);
    ASSERT_EQ(bytes.size(), 12u);
    float fields[3];
    // The three floats lie back to back in the order of the type tree, 3 x 4 = 12 bytes. The
    // maximum was never set, so it still holds its initial 1/3.
    std::memcpy(fields, bytes.data(), sizeof(fields));
    EXPECT_EQ(fields[0], 0.05f);
    EXPECT_EQ(fields[1], 1.0f / 3.0f);
    EXPECT_EQ(fields[2], 0.5f);

    // Data from a file: a zero fixed step and a too small maximum.
    float stored[3] = {0.0f, 0.00001f, 2.0f};
    Bytes loaded(sizeof(stored));
    std::memcpy(loaded.data(), stored, sizeof(stored));
    TimeManager* other = CreateObjectFromCode<TimeManager>();
    ByteStream stream(loaded);
    // Starts as true so that the check below passes only if ReadObject clears it.
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*other, 0, &error), 12);
    EXPECT_FALSE(error);
    // The fixed step is raised from 0 to 0.0001 and the stored maximum of 0.00001 then follows it
    // up to the same value.
    other->CheckConsistency();
    other->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(other->GetFixedDeltaTime(), 9.99999975e-5f);
    EXPECT_EQ(other->GetMaximumDeltaTime(), 9.99999975e-5f);
    EXPECT_EQ(other->GetTimeScale(), 2.0f);
    DeleteObject(other);
}

// Zero, negative and very small inputs give 1 instead of their inverse: 0.00001 does not become
// 100000, nor -2 become -0.5.
TEST(InverseOrOne, Cases)
{
    EXPECT_FLOAT_EQ(InverseOrOne(0.02f), 50.0f);
    EXPECT_EQ(InverseOrOne(0.0f), 1.0f);
    EXPECT_EQ(InverseOrOne(0.00001f), 1.0f);
    EXPECT_EQ(InverseOrOne(-2.0f), 1.0f);
}
