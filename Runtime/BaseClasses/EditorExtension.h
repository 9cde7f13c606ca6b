#pragma once
// Base of everything that can appear in a scene or an asset file.

#include "Runtime/BaseClasses/Object.h"

class EditorExtension : public Object
{
    REGISTER_DERIVED_CLASS(EditorExtension, Object)
    DECLARE_OBJECT_SERIALIZE(EditorExtension)
public:
    EditorExtension(BaseAllocator* allocator, ObjectCreationMode mode);

    virtual bool IsPrefab() const { return false; }
};
