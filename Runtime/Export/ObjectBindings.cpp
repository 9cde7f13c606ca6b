/*
 * Gives scripts the operations common to engine objects: comparing, naming, keeping, destroying
 * and finding them. Bodies that use the native object unwrap it and stop when there is none, while
 * destruction starts from the wrapper's instance ID alone.
 */
#include "Runtime/Export/ObjectBindings.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Mono/ScriptOperations.h"

MonoBoolean Object_CompareBaseObjects(MonoObject* lhs, MonoObject* rhs)
{
    return CompareMonoObjects(lhs, rhs) ? 1 : 0;
}

MonoString* Object_get_name(MonoObject* self)
{
    Object* object = MonoObjectToObject(self);
    // With no native object the script gets a null string, not an empty one.
    return object != nullptr ? CreateMonoString(object->GetName()) : nullptr;
}

void Object_set_name(MonoObject* self, MonoString* name)
{
    if (Object* object = MonoObjectToObject(self))
        object->SetName(MonoStringToStd(name).c_str());
}

void Object_DontDestroyOnLoad(MonoObject* target)
{
    if (Object* object = MonoObjectToObjectOrNull(target))
        DontDestroyOnLoad(object);
}

void Object_Destroy(MonoObject* object, float delay)
{
    DestroyObjectFromScript(GetInstanceIDOfMonoWrapper(object), delay);
}

MonoArray* Object_FindObjectsOfType(MonoReflectionType* type)
{
    return FindAllObjectsOfType(type, kFindObjectsInScene);
}
