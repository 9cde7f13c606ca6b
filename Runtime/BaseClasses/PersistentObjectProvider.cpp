#include "Runtime/BaseClasses/PersistentObjectProvider.h"

namespace
{
PersistentObjectProvider* s_Provider = nullptr;
}

void SetPersistentObjectProvider(PersistentObjectProvider* provider)
{
    s_Provider = provider;
}

PersistentObjectProvider* GetPersistentObjectProvider()
{
    return s_Provider;
}

Object* LoadObjectFromPersistentManager(int instanceID)
{
    if (instanceID <= 0 || s_Provider == nullptr)
        return nullptr;
    return s_Provider->LoadObject(instanceID);
}

int LocalFileIDToInstanceID(int localFileID, int pathID)
{
    return s_Provider != nullptr ? s_Provider->LocalFileIDToInstanceID(localFileID, pathID) : 0;
}

void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID)
{
    if (s_Provider != nullptr && instanceID != 0)
    {
        s_Provider->InstanceIDToLocalFileID(instanceID, localFileID, pathID);
        return;
    }
    localFileID = 0;
    pathID = 0;
}
