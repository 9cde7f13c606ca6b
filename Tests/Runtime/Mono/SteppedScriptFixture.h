#pragma once

#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Tests/Runtime/Mono/ScriptBehaviourFixture.h"

#include <string>

// Script behaviours stepped frame by frame on a fake clock: each frame runs
// the player loop's script passes in their order (start-of-frame delayed
// calls, fixed steps with their delayed calls, Update, the delayed calls
// after it, LateUpdate and its delayed calls, the end of the frame).
class SteppedScriptTest : public ScriptBehaviourTest
{
protected:
    void SetUp() override
    {
        ScriptBehaviourTest::SetUp();
        Clock() = 100.0;
        TimeManager::SetClock([] { return Clock(); });
        savedTime = GetManagerPtrFromTable(kManagerTimeManager);
        time = CreateObjectFromCode<TimeManager>();
        SetManagerPtrInTable(kManagerTimeManager, time);
        SetFrameLength(0.25f);
        // Past the start-up frames, time follows the clock.
        Step();
        Step();
        baselineCoroutines = Coroutine::GetLiveCount();
        Take();
    }

    void TearDown() override
    {
        objects.reset();
        RunQueuedManagedReleases();
        SetManagerPtrInTable(kManagerTimeManager, savedTime);
        TimeManager::SetClock(nullptr);
        ScriptBehaviourTest::TearDown();
    }

    // Frames of this length, with one fixed step each.
    void SetFrameLength(float seconds)
    {
        frameLength = seconds;
        time->SetFixedDeltaTime(seconds);
        time->SetMaximumDeltaTime(seconds);
    }

    // One frame; what the scripts logged in it.
    std::string Step()
    {
        Clock() += frameLength;
        time->Update();
        DelayedCallManager& calls = GetDelayedCallManager();
        calls.Update(kRunStartupFrame);
        while (time->StepFixedTime())
        {
            GetFixedBehaviourManager().Update();
            calls.Update(kRunFixedFrameRate);
        }
        GetBehaviourManager().Update();
        calls.Update(kRunDynamicFrameRate);
        GetLateBehaviourManager().Update();
        calls.Update(kRunDynamicFrameRate);
        calls.Update(kEndOfFrame);
        return Take();
    }

    // Frames until the log of one contains text (1 = the next frame); 0 when
    // none of `limit` frames does.
    int StepUntil(const std::string& text, int limit, std::string* frameLog = nullptr)
    {
        for (int frame = 1; frame <= limit; ++frame)
        {
            std::string log = Step();
            if (log.find(text) != std::string::npos)
            {
                if (frameLog != nullptr)
                    *frameLog = log;
                return frame;
            }
        }
        return 0;
    }

    // Calls a public method of the behaviour's script with no argument or a
    // string or int one.
    static MonoObject* Call(MonoBehaviour* behaviour, const char* method, MonoObject* argument = nullptr)
    {
        return CallMonoMethodByName(behaviour->GetInstance(), method, argument);
    }
    static bool CallBool(MonoBehaviour* behaviour, const char* method, MonoObject* argument = nullptr)
    {
        MonoObject* result = Call(behaviour, method, argument);
        return result != nullptr && IsMonoBooleanTrue(result);
    }
    static MonoObject* Str(const char* text) { return reinterpret_cast<MonoObject*>(CreateMonoString(text)); }
    static MonoObject* Int(int value) { return Box(mono_get_int32_class(), value); }

    static double& Clock()
    {
        static double s_Clock = 0.0;
        return s_Clock;
    }

    GameManager* savedTime = nullptr;
    TimeManager* time = nullptr;
    float frameLength = 0.25f;
    int baselineCoroutines = 0;
};
