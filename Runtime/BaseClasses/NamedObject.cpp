#include "Runtime/BaseClasses/NamedObject.h"

NamedObject::NamedObject(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode)
{
}

void NamedObject::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    if (m_Name == name)
        return;
    m_Name = name;
    SetDirty();
}

IMPLEMENT_CLASS(NamedObject)
