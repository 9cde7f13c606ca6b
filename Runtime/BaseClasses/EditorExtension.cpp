/*
 * Forwards construction and serialization straight to Object, so this layer adds no data of its
 * own to an object's record.
 */
#include "Runtime/BaseClasses/EditorExtension.h"

#include "Runtime/Serialize/SerializeUtility.h"

EditorExtension::EditorExtension(BaseAllocator* allocator, ObjectCreationMode mode) : Object(allocator, mode)
{
}

// Adds no fields.
template <class TransferFunction> void EditorExtension::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(EditorExtension)
IMPLEMENT_OBJECT_SERIALIZE(EditorExtension)
