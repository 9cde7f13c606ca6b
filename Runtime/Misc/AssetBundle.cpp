/*
 * Passes a bundle's fields to a transfer object, base-class data first. The container's values and
 * the main asset are both AssetInfo records, so AssetInfo::Transfer describes the fields of each.
 */
#include "Runtime/Misc/AssetBundle.h"

#include "Runtime/Serialize/SerializeUtility.h"

template <class TransferFunction> void AssetInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(preloadIndex, "preloadIndex");
    transfer.Transfer(preloadSize, "preloadSize");
    transfer.Transfer(asset, "asset");
}

INSTANTIATE_TEMPLATE_TRANSFER(AssetInfo)

AssetBundle::AssetBundle(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode)
{
    // Set in the constructor, so the flag is in place before any data is transferred.
    SetObjectFlags(kObjectFlagKeepAcrossLevels);
}

template <class TransferFunction> void AssetBundle::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_PreloadTable, "m_PreloadTable");
    transfer.Transfer(m_Container, "m_Container");
    transfer.Transfer(m_MainAsset, "m_MainAsset");
}

IMPLEMENT_CLASS(AssetBundle)
IMPLEMENT_OBJECT_SERIALIZE(AssetBundle)
