#pragma once
// Destroys, at the end of the scope, every object that entered the
// instance-ID map during it and is still there: game objects first (their
// components and child transforms go with them), then the rest. For fixtures
// whose tests load objects through a persistent manager of their own: end
// this scope before that manager goes, so the objects leave it cleanly.

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Object.h"

#include <algorithm>
#include <vector>

class LoadedObjectsScope
{
public:
    LoadedObjectsScope()
    {
        Object::FindInstanceIDsOfType(ClassID_Object, &m_Before);
        std::sort(m_Before.begin(), m_Before.end());
    }
    ~LoadedObjectsScope() { DestroyNewObjects(); }
    LoadedObjectsScope(const LoadedObjectsScope&) = delete;
    LoadedObjectsScope& operator=(const LoadedObjectsScope&) = delete;

    void DestroyNewObjects()
    {
        for (int classID : {ClassID_GameObject, ClassID_Object})
        {
            std::vector<int> ids;
            Object::FindInstanceIDsOfType(classID, &ids);
            for (int id : ids)
            {
                if (std::binary_search(m_Before.begin(), m_Before.end(), id))
                    continue;
                // Looked up again: an earlier deletion may have taken it along.
                if (Object* object = Object::FindByInstanceID(id))
                    DeleteObject(object);
            }
        }
    }

private:
    std::vector<int> m_Before;
};
