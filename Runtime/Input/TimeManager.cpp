/*
 * Turns clock readings into game time, keeping one record for the variable frame time and one for
 * the fixed steps. Update moves the frame time through SetTime or, at normal speed, directly; both
 * ways end in SetDynamicDelta, which also publishes the active record. StepFixedTime then walks
 * the fixed record towards the frame time and publishes whichever record applies. The active
 * record is a copy, so a change to either source reaches readers only with the next copy.
 */
#include "Runtime/Input/TimeManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cmath>

namespace
{
constexpr float kMinimumFixedTimestep = 9.99999975e-5f;
constexpr float kMaximumFixedTimestep = 10.0f;
constexpr float kDefaultFixedTimestep = 0.02f;
constexpr float kDefaultMaximumTimestep = 1.0f / 3.0f;
// Frames shorter than this advance by exactly this much (unscaled).
constexpr float kMinimumFrameTime = 0.00001f;
// Meta flag of the three settings; stored and passed along only.
constexpr TransferMetaFlags kTimeSettingFlags = kTransferSettingMark;

TimeManager::Clock gClock = nullptr;
} // namespace

// Zero and start times already measured on the previous clock stay as they are; ResetTime takes
// them again from the new one.
void TimeManager::SetClock(Clock clock)
{
    gClock = clock;
}

double TimeManager::GetClockTime()
{
    return gClock != nullptr ? gClock() : ServiceSlot<PlatformServices>::Get().GetTimeSinceStartup();
}

// A delta of 0, as a time scale of 0 gives, yields 1 instead of infinity. Negative values and NaN
// fail the comparison and yield 1 as well.
float InverseOrOne(float x)
{
    return x > 0.00001f ? 1.0f / x : 1.0f;
}

TimeManager::TimeManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
    m_FixedTime.deltaTime = m_FixedTimestep;
    m_FixedTime.smoothDeltaTime = m_FixedTimestep;
    m_FixedTime.inverseDeltaTime = 1.0f / m_FixedTimestep;
    ResetTime();
}

void TimeManager::CheckConsistency()
{
    // A value that is not a number has no sensible clamp: take the default.
    if (std::isnan(m_FixedTimestep))
        m_FixedTimestep = kDefaultFixedTimestep;
    if (std::isnan(m_MaximumTimestep))
        m_MaximumTimestep = kDefaultMaximumTimestep;
    if (m_FixedTimestep < kMinimumFixedTimestep)
        m_FixedTimestep = kMinimumFixedTimestep;
    if (m_FixedTimestep > kMaximumFixedTimestep)
        m_FixedTimestep = kMaximumFixedTimestep;
    // Needs the fixed step already clamped: a fixed step of 0.02 with a maximum of 0.001 ends with
    // both at 0.02.
    if (m_MaximumTimestep < m_FixedTimestep)
        m_MaximumTimestep = m_FixedTimestep;
}

void TimeManager::Awaken(AwakenMode mode)
{
    m_FixedTime.deltaTime = m_FixedTimestep;
    m_FixedTime.smoothDeltaTime = m_FixedTimestep;
    m_FixedTime.inverseDeltaTime = 1.0f / m_FixedTimestep;
}

void TimeManager::SetFixedDeltaTime(float step)
{
    m_FixedTimestep = step;
    // Must come before Awaken, which divides by the step: a step of 0 is first raised to about
    // 0.0001, giving an inverse of about 10000.
    CheckConsistency();
    Awaken(kAwakenFromCode);
    SetDirty();
}

void TimeManager::SetMaximumDeltaTime(float step)
{
    m_MaximumTimestep = step;
    CheckConsistency();
    SetDirty();
}

void TimeManager::ResetTime()
{
    m_DynamicTime.time = 0.0;
    m_DynamicTime.lastTime = 0.0;
    m_FixedTime.time = 0.0;
    m_FixedTime.lastTime = 0.0;
    m_FrameCount = 0;
    m_RenderFrameCount = 0;
    m_FixedTime.inverseDeltaTime = 1.0f / m_FixedTimestep;

    m_DynamicTime.deltaTime = 0.02f;
    m_DynamicTime.inverseDeltaTime = 50.0f;
    // Zero makes SetDynamicDelta take the next delta as it is instead of blending it with an old
    // average.
    m_DynamicTime.smoothDeltaTime = 0.0f;
    m_ActiveTime = m_DynamicTime;

    // With these flags the next Update only counts the frame, the second advances by the time
    // scale times 0.02, and the clock is followed from the third on.
    m_SkipFirstUpdate = true;
    m_FixedDeltaNext = true;
    m_FirstFixedStep = true;

    m_LevelLoadOffset = 0.0;
    m_RealtimeSinceStart = 0.0;
    m_ZeroTime = GetClockTime();
    // Stays fixed until the next reset, while SetTime keeps moving the zero time.
    m_StartTime = m_ZeroTime;
}

void TimeManager::SetDynamicDelta(float delta)
{
    m_DynamicTime.deltaTime = delta;
    m_DynamicTime.inverseDeltaTime = InverseOrOne(delta);
    // The average moves a fifth of the way to each new delta: 0.02 followed by a frame of 0.04
    // gives 0.016 + 0.008 = 0.024.
    if (m_DynamicTime.smoothDeltaTime == 0.0f)
        m_DynamicTime.smoothDeltaTime = delta;
    else
        m_DynamicTime.smoothDeltaTime = m_DynamicTime.smoothDeltaTime * 0.8f + delta * 0.2f;
    m_ActiveTime = m_DynamicTime;
}

void TimeManager::SetTime(double time)
{
    m_DynamicTime.lastTime = m_DynamicTime.time;
    m_DynamicTime.time = time;
    // Going back to 0 would give a zero or negative difference, so a nominal 0.02 is used.
    const float delta = time == 0.0 ? 0.02f : static_cast<float>(time - m_DynamicTime.lastTime);
    SetDynamicDelta(delta);
    // Real time keeps counting from the game time just set: time dropped by a
    // clamp is never made up later.
    m_ZeroTime = GetClockTime() - time;
}

void TimeManager::Update()
{
    ++m_FrameCount;
    ++m_RenderFrameCount;

    if (m_SkipFirstUpdate)
    {
        m_SkipFirstUpdate = false;
        return;
    }
    if (m_FixedDeltaNext)
    {
        m_FixedDeltaNext = false;
        // SetTime re-anchors the zero time, so the real time that passed before this frame is
        // dropped.
        SetTime(m_DynamicTime.time + static_cast<double>(m_TimeScale * 0.02f));
        return;
    }

    const double realTime = GetClockTime() - m_ZeroTime;
    m_RealtimeSinceStart = realTime;
    // The zero time is kept in line with the game time reached, so this is only the real time
    // since the last advance.
    const double elapsed = realTime - m_DynamicTime.time;

    if (elapsed > static_cast<double>(m_MaximumTimestep))
    {
        // The limit is tested on real time and scaled afterwards: with a maximum of 1/3 and a
        // scale of 0.5, a stall of 2 seconds advances the game by 1/6 second.
        SetTime(m_DynamicTime.time + static_cast<double>(m_MaximumTimestep * m_TimeScale));
    }
    else if (elapsed < static_cast<double>(kMinimumFrameTime))
    {
        SetTime(m_DynamicTime.time + static_cast<double>(kMinimumFrameTime));
    }
    else if (std::fabs(m_TimeScale - 1.0f) < 1e-6f)
    {
        // Unscaled: follow the real clock exactly, leaving the zero time alone.
        m_DynamicTime.lastTime = m_DynamicTime.time;
        m_DynamicTime.time = realTime;
        SetDynamicDelta(static_cast<float>(elapsed));
    }
    else
    {
        SetTime(m_DynamicTime.time + static_cast<double>(static_cast<float>(elapsed) * m_TimeScale));
    }
}

bool TimeManager::StepFixedTime()
{
    const double next = m_FixedTime.time + static_cast<double>(m_FixedTimestep);
    // The first step after a reset is granted without moving the fixed time. With a step of 0.02
    // and a frame time of 0.05, steps run at 0, 0.02 and 0.04; the next would be 0.06, so the
    // fourth call returns false.
    if (next <= m_DynamicTime.time || m_FirstFixedStep)
    {
        m_FixedTime.lastTime = m_FixedTime.time;
        if (!m_FirstFixedStep)
            m_FixedTime.time = next;
        m_FirstFixedStep = false;
        m_ActiveTime = m_FixedTime;
        m_InFixedStep = true;
        return true;
    }
    // Only this refusal gives readers the frame's record back, so a caller that stops early leaves
    // them on the fixed one.
    m_ActiveTime = m_DynamicTime;
    m_InFixedStep = false;
    return false;
}

void TimeManager::SetTimeScale(float scale)
{
    // NaN fails both comparisons and is refused too.
    if (scale >= 0.0f && scale < 100.0f)
    {
        m_TimeScale = scale;
        SetDirty();
        return;
    }
    ErrorString("Time.timeScale is out of range. Needs to be between 0.01 and 100.");
}

TimeManager* GetTimeManagerPtr()
{
    return static_cast<TimeManager*>(GetManagerPtrFromTable(kManagerTimeManager));
}

TimeManager& GetTimeManager()
{
    return *GetTimeManagerPtr();
}

// Only the three settings are stored; records, counters and clock origins are run state.
template <class TransferFunction> void TimeManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedTimestep, "Fixed Timestep", kTimeSettingFlags);
    transfer.Transfer(m_MaximumTimestep, "Maximum Allowed Timestep", kTimeSettingFlags);
    transfer.Transfer(m_TimeScale, "m_TimeScale", kTimeSettingFlags);
}

IMPLEMENT_CLASS(TimeManager)
IMPLEMENT_OBJECT_SERIALIZE(TimeManager)
