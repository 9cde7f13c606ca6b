/*
 * Schedules a one-shot call that deletes its object; there is no user data, so it needs no
 * clean-up, and either the fixed-step or the dynamic pass may run it.
 */
#include "Runtime/GameCode/DestroyDelayed.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/GameCode/DelayedCallManager.h"

static void DelayedDeleteCallback(Object* object, void*)
{
    if (object != nullptr)
        DeleteObject(object);
}

void DestroyObjectDelayed(Object* object, float delaySeconds)
{
    GetDelayedCallManager().ScheduleCall(&DelayedDeleteCallback, object, delaySeconds, nullptr, 0.0f, nullptr,
                                         kRunFixedFrameRate | kRunDynamicFrameRate);
}
