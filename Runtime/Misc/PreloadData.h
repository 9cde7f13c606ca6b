#pragma once
// The assets a level's shared-assets file asks to be loaded before the rest
// of the level: kept at path ID 1 of that file.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <vector>

class PreloadData : public NamedObject
{
    REGISTER_DERIVED_CLASS(PreloadData, NamedObject)
    DECLARE_OBJECT_SERIALIZE(PreloadData)
public:
    PreloadData(BaseAllocator* allocator, ObjectCreationMode mode);

    std::vector<PPtr<Object>> m_Assets;
};
