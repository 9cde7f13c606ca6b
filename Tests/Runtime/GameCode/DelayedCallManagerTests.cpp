/*
 * Checks when delayed calls run, in what order, and what becomes of their user data. Time comes
 * from a fake clock: a test schedules calls, moves the clock with NextFrame and then runs a pass
 * with Update, whose mask selects the kinds of call that may run. The call functions append the
 * tag's name to a shared log and the clean-up appends it with a "~", so most tests compare that
 * log with an expected sequence. Delays count from the moment of scheduling, and a negative one
 * makes a call overdue at once.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/GameCode/DestroyDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Seconds, moved only by SetUp and NextFrame, so due times do not depend on how fast the test
// runs.
double gClock = 0.0;
double FakeClock()
{
    return gClock;
}

// What the calls did, in order: "<tag>" per run, "~<tag>" per clean-up.
std::vector<std::string> gLog;

// The user data of the calls. A call holds only its address, so a test that uses the clean-up has
// to finish or cancel the call before its tags go out of scope.
struct Tag
{
    std::string name;
};

void Record(Object*, void* userData)
{
    gLog.push_back(static_cast<Tag*>(userData)->name);
}
// A second function, so that cancelling by function has something to tell apart from Record.
void RecordOther(Object*, void* userData)
{
    gLog.push_back("other:" + static_cast<Tag*>(userData)->name);
}
// Runs once when a call is over: after its last run, on cancelling, when its object turns out to
// be gone, or when the manager is destroyed.
void Cleanup(void* userData)
{
    gLog.push_back("~" + static_cast<Tag*>(userData)->name);
}

class DelayedCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gClock = 10.0;
        gLog.clear();
        // Installed before the time manager is made, so that it reads the fake clock from the
        // start.
        TimeManager::SetClock(&FakeClock);
        RegisterAllClasses();
        Object::InitializeAllClasses();
        time = CreateObjectFromCode<TimeManager>();
        calls = CreateObjectFromCode<DelayedCallManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        SetManagerPtrInTable(kManagerDelayedCallManager, calls);
        owner = CreateObjectFromCode<TextAsset>();
        // Past the two start-up frames, time follows the clock.
        NextFrame(0.02);
        NextFrame(0.02);
    }
    void TearDown() override
    {
        // Destroying the manager runs the clean-ups still pending.
        DeleteObject(calls);
        DeleteObject(time);
        DeleteObject(owner);
        TimeManager::SetClock(nullptr);
    }
    void NextFrame(double seconds)
    {
        // The clock has to move first, because Update reads it to work out the frame's length.
        gClock += seconds;
        time->Update();
    }

    TimeManager* time = nullptr;
    DelayedCallManager* calls = nullptr;
    TextAsset* owner = nullptr;
};
} // namespace

TEST_F(DelayedCallTest, DueCallsRunInTheirPassesOnly)
{
    Tag fixed{"fixed"}, dynamic{"dynamic"}, later{"later"}, end{"end"};
    calls->ScheduleCall(&Record, owner, 0.0f, &fixed, 0.0f, nullptr, kRunFixedFrameRate);
    calls->ScheduleCall(&Record, owner, 0.0f, &dynamic, 0.0f, nullptr, kRunDynamicFrameRate);
    calls->ScheduleCall(&Record, owner, 0.5f, &later, 0.0f, nullptr, kRunDynamicFrameRate);
    calls->ScheduleCall(&Record, owner, 0.0f, &end, 0.0f, nullptr, kEndOfFrame);

    NextFrame(0.02);
    calls->Update(kRunStartupFrame);
    EXPECT_TRUE(gLog.empty());
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog, (std::vector<std::string>{"dynamic"}));
    // One pass may take several kinds at once; both calls are due at the same moment, so they run
    // in the order they were scheduled.
    calls->Update(kRunFixedFrameRate | kEndOfFrame);
    EXPECT_EQ(gLog, (std::vector<std::string>{"dynamic", "fixed", "end"}));

    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog.size(), 3u) << "not yet due";
    // Two frames bring the time since scheduling to 0.02 + 0.3 + 0.3 = 0.62 s, past the 0.5 s
    // delay. A single frame of 0.6 s would be cut to 1/3 s and fall short.
    NextFrame(0.3); // a frame is clamped to 1/3 s
    NextFrame(0.3);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog.back(), "later");
    EXPECT_EQ(calls->GetCallCount(), 0u);
}

TEST_F(DelayedCallTest, CallForTheNextFrame)
{
    Tag resume{"resume"};
    calls->ScheduleCall(&Record, owner, 0.0f, &resume, 0.0f, nullptr,
                        kRunDynamicFrameRate | kWaitForNextFrame);
    // Due at once, but not in the frame it was scheduled in.
    calls->Update(kRunDynamicFrameRate);
    // The wait is tied to the frame number, so a second pass in the same frame does not release
    // the call either.
    calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(gLog.empty());
    NextFrame(0.02);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog, (std::vector<std::string>{"resume"}));
}

namespace
{
// Call functions are plain function pointers and capture nothing, so a test leaves its manager
// here before scheduling them.
DelayedCallManager* gManager = nullptr;
Tag gNested{"nested"};
// Schedules another call with no delay while the pass is running. It is due at once, so only the
// rule that a pass ignores calls made during it holds it back; without that rule a call that
// reschedules itself would never let the pass end.
void ScheduleNested(Object* object, void* userData)
{
    Record(object, userData);
    gManager->ScheduleCall(&Record, object, 0.0f, &gNested, 0.0f, nullptr, 3);
}
} // namespace

TEST_F(DelayedCallTest, ACallScheduledDuringAPassWaitsForTheNextPass)
{
    gManager = calls;
    Tag outer{"outer"};
    calls->ScheduleCall(&ScheduleNested, owner, 0.0f, &outer, 0.0f, nullptr, 3);
    calls->Update(kRunDynamicFrameRate); // after Update
    EXPECT_EQ(gLog, (std::vector<std::string>{"outer"}));
    calls->Update(kRunDynamicFrameRate); // after LateUpdate
    EXPECT_EQ(gLog, (std::vector<std::string>{"outer", "nested"}));
}

TEST_F(DelayedCallTest, RepeatingCallCatchesUpOnMissedPeriods)
{
    Tag tick{"tick"};
    // Due 0.35 s ago with a period of 0.1 s: it runs for -0.35, -0.25, -0.15 and -0.05, and the
    // next one, at +0.05, is still ahead.
    calls->ScheduleCall(&Record, owner, -0.35f, &tick, 0.1f, &Cleanup, 3);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog, (std::vector<std::string>(4, "tick")));
    // Next period is 0.05 s ahead.
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog.size(), 4u);
    // Passes the due time at 0.05 but not the one after it at 0.15, so exactly one more run
    // follows.
    NextFrame(0.06);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog.size(), 5u);
    EXPECT_EQ(calls->GetCallCount(), 1u);
    calls->CancelAllCalls(owner);
    // The first "~tick" of the test: the clean-up belongs to the whole repeating call, not to each
    // run.
    EXPECT_EQ(gLog.back(), "~tick");
}

TEST_F(DelayedCallTest, CatchUpKeepsOrderWithALaterCall)
{
    // The repeated copy falls between the first call and a later one; it
    // must still be reached in the same pass.
    Tag tick{"tick"}, once{"once"};
    // The ticks are due at -0.25, -0.15 and -0.05 and the single call at -0.12, so it falls
    // between the second and third tick.
    calls->ScheduleCall(&Record, owner, -0.25f, &tick, 0.1f, nullptr, 3);
    calls->ScheduleCall(&Record, owner, -0.12f, &once, 0.0f, nullptr, 3);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog, (std::vector<std::string>{"tick", "tick", "once", "tick"}));
}

TEST_F(DelayedCallTest, RepeatingCallsThatCannotAdvanceRunOncePerPass)
{
    // Catching up repeats a call until its due time has passed the present. A period that is
    // negative or too small to change the due time would never get there, so such a call runs once
    // and waits for the next pass.
    Tag negative{"negative"}, stuck{"stuck"};
    calls->ScheduleCall(&Record, owner, 0.0f, &negative, -0.5f, nullptr, 3);
    // Far below the float resolution of the due time: it never advances.
    calls->ScheduleCall(&Record, owner, 0.0f, &stuck, 1e-12f, nullptr, 3);
    for (int pass = 1; pass <= 3; ++pass)
    {
        calls->Update(kRunDynamicFrameRate);
        EXPECT_EQ(gLog.size(), static_cast<std::size_t>(2 * pass)) << "pass " << pass;
    }
    EXPECT_EQ(calls->GetCallCount(), 2u);
    calls->CancelAllCalls(owner);
    EXPECT_EQ(calls->GetCallCount(), 0u);
}

TEST_F(DelayedCallTest, EqualDueTimesRunInSchedulingOrder)
{
    Tag a{"a"}, b{"b"}, c{"c"}, d{"d"};
    // The calls a, b and d share a due time and keep their scheduling order; c comes later in the
    // code but is due earlier, so it runs first.
    calls->ScheduleCall(&Record, owner, -1.0f, &a, 0.0f, nullptr, 3);
    calls->ScheduleCall(&Record, owner, -1.0f, &b, 0.0f, nullptr, 3);
    calls->ScheduleCall(&Record, owner, -2.0f, &c, 0.0f, nullptr, 3);
    calls->ScheduleCall(&Record, owner, -1.0f, &d, 0.0f, nullptr, 3);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog, (std::vector<std::string>{"c", "a", "b", "d"}));
}

namespace
{
Object* gCancelTarget = nullptr;
// Cancels calls from inside a running call, while the pass is in the middle of its walk. The null
// second function matches nothing here, so only RecordOther calls go.
void CancelOthers(Object* object, void* userData)
{
    Record(object, userData);
    gManager->CancelCallsOfEitherFunction(gCancelTarget, &RecordOther, nullptr);
}
} // namespace

TEST_F(DelayedCallTest, CancellingTheNextCallDuringAPass)
{
    gManager = calls;
    gCancelTarget = owner;
    Tag first{"first"}, second{"second"}, third{"third"};
    calls->ScheduleCall(&CancelOthers, owner, -3.0f, &first, 0.0f, &Cleanup, 3);
    calls->ScheduleCall(&RecordOther, owner, -2.0f, &second, 0.0f, &Cleanup, 3);
    calls->ScheduleCall(&Record, owner, -1.0f, &third, 0.0f, &Cleanup, 3);
    calls->Update(kRunDynamicFrameRate);
    // The second call is the one the pass would reach next. Its clean-up runs inside the
    // cancelling, before the first call has returned and been cleaned up, hence "~second" before
    // "~first". The walk then has to go on with the third.
    EXPECT_EQ(gLog, (std::vector<std::string>{"first", "~second", "~first", "third", "~third"}));
    EXPECT_EQ(calls->GetCallCount(), 0u);
}

namespace
{
// The two pointers have different types: the call's data is a Tag, the match data the std::string
// handed to CancelMatchingCalls.
bool SameName(void* callData, void* matchData)
{
    return static_cast<Tag*>(callData)->name == *static_cast<std::string*>(matchData);
}
} // namespace

TEST_F(DelayedCallTest, CancelByObjectAndByFunction)
{
    TextAsset* other = CreateObjectFromCode<TextAsset>();
    Tag a{"a"}, b{"b"}, c{"c"}, d{"d"}, e{"e"};
    // No time passes in this test, so the 5 s calls can leave only by being cancelled.
    calls->ScheduleCall(&Record, owner, 5.0f, &a, 0.0f, &Cleanup, 3);
    calls->ScheduleCall(&RecordOther, owner, 5.0f, &b, 0.0f, &Cleanup, 3);
    calls->ScheduleCall(&Record, other, 5.0f, &c, 0.0f, &Cleanup, 3);
    calls->ScheduleCall(&Record, owner, 5.0f, &d, 0.0f, &Cleanup, 3);
    calls->ScheduleCall(&Record, other, 5.0f, &e, 0.0f, nullptr, 3);

    std::string wanted = "d";
    // The object, the function and the predicate must all agree: a has the same object and
    // function as d but another name, and stays.
    calls->CancelMatchingCalls(owner, &Record, &SameName, &wanted);
    EXPECT_EQ(gLog, (std::vector<std::string>{"~d"}));
    EXPECT_TRUE(calls->HasCall(owner, &Record));

    calls->CancelCallsOfEitherFunction(owner, &RecordOther, nullptr);
    EXPECT_EQ(gLog.back(), "~b");
    EXPECT_TRUE(calls->HasCall(owner, &Record));

    // Without a predicate any user data matches, so both c and e go; e has no clean-up and leaves
    // no trace in the log.
    calls->CancelMatchingCalls(other, &Record, nullptr, nullptr);
    EXPECT_EQ(gLog.back(), "~c");
    EXPECT_FALSE(calls->HasCall(other, &Record));

    calls->CancelAllCalls(owner);
    EXPECT_EQ(gLog, (std::vector<std::string>{"~d", "~b", "~c", "~a"}));
    EXPECT_EQ(calls->GetCallCount(), 0u);
    DeleteObject(other);
}

TEST_F(DelayedCallTest, CallsOfADestroyedObjectVanishAtTheirDueTime)
{
    TextAsset* doomed = CreateObjectFromCode<TextAsset>();
    Tag call{"call"};
    calls->ScheduleCall(&Record, doomed, 0.1f, &call, 0.0f, &Cleanup, 3);
    // Deleting the object does not take its call out. The call is dropped when it comes due: the
    // function is skipped, but the clean-up still runs so that the user data is released.
    DeleteObject(doomed);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(gLog.empty()) << "not due yet";
    NextFrame(0.2);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(gLog, (std::vector<std::string>{"~call"}));
    EXPECT_EQ(calls->GetCallCount(), 0u);
}

TEST_F(DelayedCallTest, FixedStepPassesUseTheFixedTime)
{
    Tag step{"step"};
    // Due 0.03 s from now: reached by the frame's time after one frame, but
    // by the fixed time only at the step that passes it.
    calls->ScheduleCall(&Record, owner, 0.03f, &step, 0.0f, nullptr, kRunFixedFrameRate);
    NextFrame(0.05);
    std::vector<double> stepTimes;
    // Works off the fixed steps that fit into the frame, with one pass for each, as a fixed-step
    // call must be judged by the time of its step.
    while (time->StepFixedTime())
    {
        calls->Update(kRunFixedFrameRate);
        // Records the fixed time of the first step at which the call has run.
        if (!gLog.empty() && stepTimes.empty())
            stepTimes.push_back(time->GetCurTime());
    }
    ASSERT_EQ(gLog.size(), 1u);
    ASSERT_EQ(stepTimes.size(), 1u);
    // The frame was 0.05 s long, so the frame's time minus 0.05 is the moment of scheduling, and
    // 0.03 later the call is due. The small term allows for rounding.
    EXPECT_GE(stepTimes[0] + 1e-6, time->GetDynamicTime() - 0.05 + 0.03);
}

TEST(DelayedCallManagerLifetime, DestructionRunsRemainingCleanups)
{
    RegisterAllClasses();
    Object::InitializeAllClasses();
    // This test has no fixture to empty the log for it.
    gLog.clear();
    DelayedCallManager* calls = CreateObjectFromCode<DelayedCallManager>();
    TextAsset* owner = CreateObjectFromCode<TextAsset>();
    Tag a{"a"}, b{"b"};
    // Without a time manager the clock reads 0 and the frame 0.
    calls->ScheduleCall(&Record, owner, 10.0f, &a, 0.0f, &Cleanup, 3);
    calls->ScheduleCall(&Record, owner, 10.0f, &b, 0.0f, nullptr, 3);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(gLog.empty());
    DeleteObject(calls);
    // Neither function ran, and b, scheduled without a clean-up, adds nothing.
    EXPECT_EQ(gLog, (std::vector<std::string>{"~a"}));
    DeleteObject(owner);
}

TEST_F(DelayedCallTest, DestroyObjectDelayedDeletesWhenDue)
{
    struct Case
    {
        float delay;
        double advance; // seconds before the pass
        bool destroyed;
    } cases[] = {
        {-100.0f, 0.0, true}, // negative: due at the next pass
        {0.0f, 0.0, true},
        {0.5f, 0.02, false},
        {0.5f, 0.6, true},
    };
    for (const Case& c : cases)
    {
        TextAsset* victim = CreateObjectFromCode<TextAsset>();
        // The ID is read while the object lives; after the pass the pointer may be dead, and only
        // a lookup by ID can tell.
        int id = victim->GetInstanceID();
        DestroyObjectDelayed(victim, c.delay);
        NextFrame(0.02);
        // Advances in frames of 0.3 s to stay under the frame limit. An advance of 0.02 gives one
        // frame, 0.32 s in all and short of 0.5; an advance of 0.6 gives two, 0.62 s in all.
        for (double t = 0.0; t < c.advance; t += 0.3)
            NextFrame(0.3);
        calls->Update(kRunDynamicFrameRate);
        EXPECT_EQ(Object::FindByInstanceID(id) == nullptr, c.destroyed) << "delay " << c.delay;
        if (!c.destroyed)
        {
            // Destroyed another way first: the pending call is dropped when due.
            DeleteObject(victim);
            NextFrame(0.3);
            NextFrame(0.3);
            calls->Update(kRunDynamicFrameRate);
        }
        EXPECT_EQ(calls->GetCallCount(), 0u);
    }
}

// Measured in blocks taken from the pools, not in their bubbles: pools that
// earlier tests (or an earlier run of this one) filled keep their bubbles, so
// new records may need none.
TEST_F(DelayedCallTest, CallRecordsComeFromTheSharedNodePoolsAndGoBackThere)
{
    struct PoolUse
    {
        // Blocks in use, which must return to the old figure once the calls are finished.
        std::size_t blocksTaken = 0;
        // Memory the pools hold, used or not, which must stop growing once freed blocks are used
        // again.
        std::size_t bubbleBytes = 0;
    };
    // What every shared node pool has handed out and holds.
    const auto poolUse = []
    {
        // Several sizes may share a pool, so each pool is counted at its first appearance only.
        std::set<const MemoryPool*> seen;
        PoolUse use;
        for (std::size_t size = kMemoryPoolAlignment; size <= kMaxPooledNodeSize;
             size += kMemoryPoolAlignment)
            if (const MemoryPool* pool = GetSharedNodePool(size); seen.insert(pool).second)
            {
                // All the blocks the pool holds, less the free ones, are those handed out.
                use.blocksTaken +=
                    pool->GetBubbleCount() * pool->GetBlocksPerBubble() - pool->GetFreeBlockCount();
                use.bubbleBytes += pool->GetBubbleCount() * pool->GetBubbleSize();
            }
        return use;
    };
    const std::size_t kCalls = 20000;
    Tag tag{"t"};
    const PoolUse before = poolUse();
    for (std::size_t i = 0; i < kCalls; ++i)
        calls->ScheduleCall(&Record, owner, 0.0f, &tag, 0.0f, nullptr, kRunDynamicFrameRate);
    const PoolUse scheduled = poolUse();
    // A block (a tree node) per record at least.
    EXPECT_GE(scheduled.blocksTaken, before.blocksTaken + kCalls);

    NextFrame(0.02);
    calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(calls->GetCallCount(), 0u);
    EXPECT_EQ(poolUse().blocksTaken, before.blocksTaken) << "finished records go back";
    for (std::size_t i = 0; i < kCalls; ++i)
        calls->ScheduleCall(&Record, owner, 0.0f, &tag, 0.0f, nullptr, kRunDynamicFrameRate);
    EXPECT_EQ(poolUse().blocksTaken, scheduled.blocksTaken);
    // The second batch takes as many blocks as the first without a new bubble, so it fits into
    // what the first gave back.
    EXPECT_EQ(poolUse().bubbleBytes, scheduled.bubbleBytes) << "finished records are reused";
    // The second batch has not run, so cancelling is what returns its records here.
    calls->CancelAllCalls(owner);
    gLog.clear();
}
