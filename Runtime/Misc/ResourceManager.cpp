/*
 * Name lookups lower-case the request and search a multimap whose keys stay exactly as added or
 * read, so matching relies on keys already being in lower case.
 */
#include "Runtime/Misc/ResourceManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/Word.h"

ResourceManager::ResourceManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
}

ResourceManager::Range ResourceManager::FindResourcesByName(const std::string& name) const
{
    return m_Container.equal_range(ToLowerString(name));
}

void ResourceManager::AddResource(const std::string& name, Object* asset)
{
    // Emplacing places a new entry after those with an equal key, so duplicates keep the order
    // they were added in.
    m_Container.emplace(name, PPtr<Object>(asset));
    SetDirty();
}

template <class TransferFunction> void ResourceManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Container, "m_Container");
}

IMPLEMENT_CLASS(ResourceManager)
IMPLEMENT_OBJECT_SERIALIZE(ResourceManager)

ResourceManager& GetResourceManager()
{
    // Needs the manager to exist already; the pointer is dereferenced without a check.
    return *GetResourceManagerPtr();
}

ResourceManager* GetResourceManagerPtr()
{
    return static_cast<ResourceManager*>(GetManagerPtrFromTable(kManagerResourceManager));
}
