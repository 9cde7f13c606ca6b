/*
 * Stores an object's name and serializes it after whatever the base class transfers.
 */
#include "Runtime/BaseClasses/NamedObject.h"

#include "Runtime/Serialize/SerializeUtility.h"

NamedObject::NamedObject(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode)
{
}

void NamedObject::SetName(const char* name)
{
    // Comparing or assigning a std::string with a null pointer is undefined, so null is stored as
    // an empty name.
    if (name == nullptr)
        name = "";
    if (m_Name == name)
        return;
    m_Name = name;
    SetDirty();
}

template <class TransferFunction> void NamedObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Name, "m_Name", kTransferInternalField);
}

IMPLEMENT_CLASS(NamedObject)
IMPLEMENT_OBJECT_SERIALIZE(NamedObject)
