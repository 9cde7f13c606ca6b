/*
 * Holds the process-wide provider pointer and forwards loads and reference conversions to it,
 * answering with null or zeros while none is installed.
 */
#include "Runtime/BaseClasses/PersistentObjectProvider.h"

namespace
{
PersistentObjectProvider* gProvider = nullptr;
}

void SetPersistentObjectProvider(PersistentObjectProvider* provider)
{
    gProvider = provider;
}

PersistentObjectProvider* GetPersistentObjectProvider()
{
    return gProvider;
}

Object* LoadObjectFromPersistentManager(int instanceID)
{
    if (instanceID <= 0 || gProvider == nullptr)
        return nullptr;
    return gProvider->LoadObject(instanceID);
}

int LocalFileIDToInstanceID(int localFileID, int pathID)
{
    return gProvider != nullptr ? gProvider->LocalFileIDToInstanceID(localFileID, pathID) : 0;
}

void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID)
{
    // ID 0 is the null reference and shares the path of a missing provider, so both outputs are
    // written either way.
    if (gProvider != nullptr && instanceID != 0)
    {
        gProvider->InstanceIDToLocalFileID(instanceID, localFileID, pathID);
        return;
    }
    localFileID = 0;
    pathID = 0;
}
