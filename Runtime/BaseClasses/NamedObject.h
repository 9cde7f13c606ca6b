#pragma once
// Base of all assets: carries the serialized name.

#include "Runtime/BaseClasses/EditorExtension.h"

#include <string>

class NamedObject : public EditorExtension
{
    REGISTER_DERIVED_ABSTRACT_CLASS(NamedObject, EditorExtension)
    DECLARE_OBJECT_SERIALIZE(NamedObject)
public:
    NamedObject(BaseAllocator* allocator, ObjectCreationMode mode);

    const char* GetName() const override { return m_Name.c_str(); }
    // Marks the object dirty only when the name changes.
    void SetName(const char* name) override;

protected:
    std::string m_Name;
};
