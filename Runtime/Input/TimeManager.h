#pragma once
// Game time. Once per frame Update advances the dynamic time by the real
// elapsed time, scaled and clamped; during the player loop's fixed-step loop
// StepFixedTime grants fixed steps of constant length until the fixed time
// has caught up with the frame's time. Readers take the active record, which
// is the fixed record inside a fixed step and the dynamic record otherwise.

#include "Runtime/BaseClasses/GameManager.h"

class TimeManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(TimeManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(TimeManager)
public:
    struct TimeRecord
    {
        double time = 0.0;
        double lastTime = 0.0;
        float deltaTime = 0.0f;
        float smoothDeltaTime = 0.0f;
        float inverseDeltaTime = 0.0f;
    };

    // Seconds on the platform's clock (PlatformServices::GetTimeSinceStartup).
    // A test may put a clock of its own in front of it; nullptr takes the
    // platform's again.
    using Clock = double (*)();
    static void SetClock(Clock clock);
    static double GetClockTime();

    TimeManager(BaseAllocator* allocator, ObjectCreationMode mode);

    // Clamps "Fixed Timestep" to [0.0001, 10] and raises the maximum timestep to it.
    void CheckConsistency() override;
    void Awaken(AwakenMode mode) override;

    // Once per frame, first thing in the player loop.
    void Update();
    // Called until it returns false; true while a fixed step is granted.
    bool StepFixedTime();
    void ResetTime();
    void SetTime(double time);
    // Pause and resume: the next frame advances by time scale x 0.02 instead
    // of the real pause length.
    void SetPauseHook() { m_FixedDeltaNext = true; }
    // The time since level load restarts at 0.
    void SetLevelLoadOrigin() { m_LevelLoadOffset = -m_DynamicTime.time; }

    // Values in [0, 100) are stored; others (negative, >= 100, NaN) are
    // refused with an error and the scale is unchanged. 0 pauses the game.
    void SetTimeScale(float scale);
    float GetTimeScale() const { return m_TimeScale; }
    // "Fixed Timestep" and "Maximum Allowed Timestep", with the load-time
    // consistency rules applied.
    void SetFixedDeltaTime(float step);
    float GetFixedDeltaTime() const { return m_FixedTimestep; }
    void SetMaximumDeltaTime(float step);
    float GetMaximumDeltaTime() const { return m_MaximumTimestep; }

    // Readers of the active record.
    double GetCurTime() const { return m_ActiveTime.time; }
    float GetDeltaTime() const { return m_ActiveTime.deltaTime; }
    float GetSmoothDeltaTime() const { return m_ActiveTime.smoothDeltaTime; }
    float GetInvDeltaTime() const { return m_ActiveTime.inverseDeltaTime; }
    double GetTimeSinceLevelLoad() const { return m_ActiveTime.time + m_LevelLoadOffset; }
    double GetFixedTime() const { return m_FixedTime.time; }
    double GetDynamicTime() const { return m_DynamicTime.time; }
    double GetRealtimeSinceStartup() const { return GetClockTime() - m_StartTime; }
    // Platform clock minus zero time, as of the last update.
    double GetRealtimeSinceZero() const { return m_RealtimeSinceStart; }

    int GetFrameCount() const { return m_FrameCount; }
    int GetRenderFrameCount() const { return m_RenderFrameCount; }
    int GetLoopFrameCount() const { return m_LoopFrameCount; }
    void IncreaseLoopFrameCount() { ++m_LoopFrameCount; }
    bool IsInFixedStep() const { return m_InFixedStep; }

private:
    void SetDynamicDelta(float delta);

    float m_FixedTimestep = 0.02f;
    float m_MaximumTimestep = 1.0f / 3.0f;
    float m_TimeScale = 1.0f;

    TimeRecord m_FixedTime;
    TimeRecord m_DynamicTime;
    TimeRecord m_ActiveTime;

    bool m_SkipFirstUpdate = true;
    bool m_FixedDeltaNext = true;
    bool m_FirstFixedStep = true;
    bool m_InFixedStep = false;

    int m_FrameCount = 0;
    int m_RenderFrameCount = 0;
    int m_LoopFrameCount = 0;

    double m_ZeroTime = 0.0;
    double m_StartTime = 0.0;
    double m_LevelLoadOffset = 0.0;
    double m_RealtimeSinceStart = 0.0;
};

// Slot 7 of the managers table; only once the time manager exists.
TimeManager& GetTimeManager();
TimeManager* GetTimeManagerPtr();

// 1 / x when x > 0.00001, else 1.
float InverseOrOne(float x);
