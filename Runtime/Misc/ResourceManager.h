#pragma once
// Assets found by name: the global manager (slot 14) that maps the lower-case
// names the build gave the resources to the assets themselves. The container
// keeps none of its assets loaded; each is loaded when looked up.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"

#include <map>
#include <string>
#include <utility>

class ResourceManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(ResourceManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(ResourceManager)
public:
    // Equal names are allowed and kept in file order.
    using Container = std::multimap<std::string, PPtr<Object>>;
    using Range = std::pair<Container::const_iterator, Container::const_iterator>;

    ResourceManager(BaseAllocator* allocator, ObjectCreationMode mode);

    bool SkipReferenceTracking() const override { return true; }

    // The entries stored under the name lower-cased (ASCII letters only); a
    // name stored with capitals is never found.
    Range FindResourcesByName(const std::string& name) const;

    // Stores name as given (the build writes lower-case names).
    void AddResource(const std::string& name, Object* asset);
    const Container& GetContainer() const { return m_Container; }

private:
    Container m_Container;
};

ResourceManager& GetResourceManager();
// Null until the manager exists.
ResourceManager* GetResourceManagerPtr();
