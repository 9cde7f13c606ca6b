#pragma once
// Stands in for the persistent manager while it lives: every file object is
// "available" but loads as nothing, and every load asked for is recorded.

#include "Runtime/BaseClasses/PersistentObjectProvider.h"

#include <vector>

class RecordingLoader : public PersistentObjectProvider
{
public:
    RecordingLoader() : m_Previous(GetPersistentObjectProvider()) { SetPersistentObjectProvider(this); }
    ~RecordingLoader() override { SetPersistentObjectProvider(m_Previous); }
    RecordingLoader(const RecordingLoader&) = delete;
    RecordingLoader& operator=(const RecordingLoader&) = delete;

    Object* LoadObject(int instanceID) override
    {
        loads.push_back(instanceID);
        return nullptr;
    }
    bool IsObjectAvailable(int instanceID) override
    {
        loads.push_back(instanceID);
        return true;
    }
    Object* ReadObjectThreaded(int instanceID) override { return LoadObject(instanceID); }
    int LocalFileIDToInstanceID(int, int) override { return 0; }
    void InstanceIDToLocalFileID(int, int& localFileID, int& pathID) override { localFileID = pathID = 0; }
    void MakeObjectUnpersistent(int, int) override {}

    std::vector<int> loads;

private:
    PersistentObjectProvider* m_Previous;
};
