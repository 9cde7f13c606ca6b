/*
 * Connects managed animation objects with their native counterparts. The Animation calls resolve
 * the wrapper anew each time and forward to the component. The two cleanup calls work differently:
 * they delete a native record whose pointer is stored in the managed object itself.
 */
#include "Runtime/Export/AnimationBindings.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"

namespace
{
Animation* MonoObjectToAnimation(MonoObject* self)
{
    return MonoObjectToObjectOfClass<Animation>(self);
}

// The record the handle holds, taken out of it: the pointer is cleared
// before the record goes, so a later call (the finaliser after an explicit
// one) finds nothing to free.
template <class T> T* TakeRecord(void*& pointer)
{
    T* record = static_cast<T*>(pointer);
    pointer = nullptr;
    return record;
}
} // namespace

MonoBoolean Animation_Play(MonoObject* self, MonoString* name, int playMode)
{
    Animation* animation = MonoObjectToAnimation(self);
    return animation->Play(MonoStringToStd(name), playMode) ? 1 : 0;
}

int Animation_GetStateCount(MonoObject* self)
{
    return MonoObjectToAnimation(self)->GetStateCount();
}

MonoObject* Animation_GetStateAtIndex(MonoObject* self, int index)
{
    AnimationState* state = MonoObjectToAnimation(self)->GetStateAtIndex(index);
    // A null state is how an index outside the states shows up here, so no separate range check is
    // made.
    if (state == nullptr)
    {
        RaiseQueltException("Animation State out of bounds!");
        return nullptr;
    }
    return state->GetOrCreateManagedWrapper(GetCommonMonoClasses().animationState);
}

void AnimationCurve_Cleanup(MonoObject* self)
{
    // The cast lays the struct over the managed object, so its layout must match the managed
    // class. TakeRecord gets the field by reference and clears it there; a second call then
    // deletes null, which does nothing.
    if (self != nullptr)
        delete TakeRecord<AnimationCurve>(reinterpret_cast<ScriptingAnimationCurve*>(self)->curve);
}

void AnimationEvent_Destroy(MonoObject* self)
{
    // Same hand-over as for the curve: the managed field is null before the event's destructor
    // runs.
    if (self != nullptr)
        delete TakeRecord<AnimationEvent>(reinterpret_cast<ScriptingAnimationEvent*>(self)->event);
}
