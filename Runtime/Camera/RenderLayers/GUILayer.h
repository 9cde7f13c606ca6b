#pragma once
// The camera component that draws the GUI elements: after its camera's image
// (and image filters), every registered element whose game object's layer is
// in the camera's culling mask, back to front by local z. It never enters the
// camera's render-layer list: the camera calls Render itself when the layer
// is enabled. It draws only; no hit testing.
//
// GUIElementRegistry is the process-wide set of element instance IDs and the
// list of changes posted since the last draw.

#include "Runtime/Camera/RenderLayer.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <functional>
#include <set>
#include <vector>

class GUIElement;

class GUIElementRegistry
{
public:
    // Posted by elements; applied in posting order.
    void PostAdd(int instanceID) { m_Pending.push_back({true, instanceID}); }
    void PostRemove(int instanceID) { m_Pending.push_back({false, instanceID}); }
    // Add inserts (nothing when present), remove erases (nothing when absent);
    // then the list is empty.
    void ApplyPendingChanges();

    using ElementSet = std::set<int, std::less<int>, PoolNodeAllocator<int>>;
    const ElementSet& GetElements() const { return m_Elements; }
    std::size_t GetPendingCount() const { return m_Pending.size(); }

private:
    struct Change
    {
        bool add;
        int instanceID;
    };
    ElementSet m_Elements; // ascending instance IDs
    std::vector<Change> m_Pending;
};

// The one registry; made on first use and kept for the process.
GUIElementRegistry& GetGUIElementRegistry();

class GUILayer : public RenderLayer
{
    REGISTER_DERIVED_CLASS(GUILayer, RenderLayer)
public:
    GUILayer(BaseAllocator* allocator, ObjectCreationMode mode);
    ~GUILayer() override;

    // Applies the posted changes, then draws the registered elements of the
    // camera's culling-mask layers, sorted by local z (CompareDepth) with the
    // standard unstable sort over the set's ascending instance-ID order.
    void Render();
    static void ApplyPendingChanges() { GetGUIElementRegistry().ApplyPendingChanges(); }
    // A before B when A's local position z is smaller.
    static bool CompareDepth(const GUIElement* a, const GUIElement* b);

    // The camera-renderable operations: the camera reaches Render directly.
    void PreRenderLayer() override {}
    void RenderLayer() override { Render(); }

protected:
    // Never in the camera's render-layer list.
    void AddToManager() override {}
    void RemoveFromManager() override {}
};
