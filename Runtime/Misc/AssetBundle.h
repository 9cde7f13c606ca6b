#pragma once
// A downloaded or cached collection of named assets: the objects to preload
// with it, its named assets and its main asset. A bundle survives level
// changes (object flag 4 from birth) and keeps none of its contents loaded.
// Nothing in the player reads it beyond its transfer.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <map>
#include <string>
#include <vector>

// One named asset of a bundle. The two integers are stored as they are.
struct AssetInfo
{
    int preloadIndex = 0;
    int preloadSize = 0;
    PPtr<Object> asset;

    DECLARE_SERIALIZE(AssetInfo)
};

class AssetBundle : public NamedObject
{
    REGISTER_DERIVED_CLASS(AssetBundle, NamedObject)
    DECLARE_OBJECT_SERIALIZE(AssetBundle)
public:
    // Equal names are allowed and kept in file order.
    using Container = std::multimap<std::string, AssetInfo>;

    AssetBundle(BaseAllocator* allocator, ObjectCreationMode mode);

    bool SkipReferenceTracking() const override { return true; }

    std::vector<PPtr<Object>> m_PreloadTable;
    Container m_Container;
    AssetInfo m_MainAsset;
};
