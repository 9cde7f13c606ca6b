#pragma once
// The level's light set and the light blocks the render loop asks for: per
// object a count followed by that many light instance IDs, most important
// first, cut to the device's light limit (at most eight). Lights enter and
// leave the set themselves while they are enabled on active game objects.

#include "Runtime/Math/AABB.h"

#include <vector>

struct SceneNode;
class Light;

class LightManager
{
public:
    struct LightEntry
    {
        AABB bounds; // directional lights: everywhere
        Light* light = nullptr;
    };

    // Enters the light once; a light already present stays as it is.
    void AddLight(Light& light);
    void RemoveLight(Light& light);
    // Recomputes the bounds of the light's entry, when it has one.
    void UpdateLight(Light& light);

    // Appends the object's light block (count, then instance IDs) to buffer;
    // returns its start. The buffer grows as needed.
    int GetLightsForObject(const SceneNode& node, bool lightmapped, std::vector<int>& buffer) const;
    int GetLightCount() const { return static_cast<int>(m_Lights.size()); }
    const std::vector<LightEntry>& GetLights() const { return m_Lights; }

private:
    struct Ranked
    {
        Light* light;
        float importance;
    };

    // Ordered by the light's address.
    std::vector<LightEntry> m_Lights;
    mutable std::vector<Ranked> m_Scratch;
};

// Sends the first min(count, device limit) lights of a block to the device's
// light slots and switches every later slot off.
void SetupVertexLights(int count, const int* lights);
