/*
 * Passes the time manager's clock and scale to scripts. Each body fetches the manager anew and
 * tests it, so none relies on an earlier call.
 */
#include "Runtime/Export/TimeBindings.h"

#include "Runtime/Input/TimeManager.h"

float Time_get_time()
{
    const TimeManager* time = GetTimeManagerPtr();
    // Scripts get a float, whose steps grow with the value: from 131072 seconds on, neighbouring
    // values lie 1/64 second apart.
    return time != nullptr ? static_cast<float>(time->GetCurTime()) : 0.0f;
}

float Time_get_timeSinceLevelLoad()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? static_cast<float>(time->GetTimeSinceLevelLoad()) : 0.0f;
}

float Time_get_deltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetDeltaTime() : 0.0f;
}

float Time_get_timeScale()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetTimeScale() : 0.0f;
}

void Time_set_timeScale(float scale)
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->SetTimeScale(scale);
}

float Time_get_realtimeSinceStartup()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? static_cast<float>(time->GetRealtimeSinceStartup()) : 0.0f;
}
