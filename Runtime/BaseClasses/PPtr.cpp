/*
 * Turns an instance ID into an object, trying objects already in memory before asking the provider
 * to read one. Threads other than the main one use the locked lookup and the provider's threaded
 * read.
 */
#include "Runtime/BaseClasses/PPtr.h"

#include "Runtime/BaseClasses/PersistentObjectProvider.h"
#include "Runtime/Threads/ThreadUtility.h"

Object* PPtrBase::Resolve(int instanceID)
{
    if (instanceID == 0)
        return nullptr;
    if (Object* object = Object::FindByInstanceID(instanceID))
        return object;
    return LoadObjectFromPersistentManager(instanceID);
}

Object* FindObjectFromAnyThread(int instanceID)
{
    if (CurrentThreadIsMainThread())
        return PPtrBase::Resolve(instanceID);
    if (instanceID == 0)
        return nullptr;
    if (Object* object = Object::FindByInstanceIDLocked(instanceID))
        return object;
    PersistentObjectProvider* provider = GetPersistentObjectProvider();
    // A negative ID has no file behind it, so the lookup above was its last chance.
    if (instanceID < 0 || provider == nullptr)
        return nullptr;
    return provider->ReadObjectThreaded(instanceID);
}
