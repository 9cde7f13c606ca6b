/*
 * Serializes the list of assets to preload: the base class's fields go first, then the single
 * field m_Assets under its own name.
 */
#include "Runtime/Misc/PreloadData.h"

#include "Runtime/Serialize/SerializeUtility.h"

PreloadData::PreloadData(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

template <class TransferFunction> void PreloadData::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Assets, "m_Assets");
}

IMPLEMENT_CLASS(PreloadData)
IMPLEMENT_OBJECT_SERIALIZE(PreloadData)
