#pragma once
// The level's light set and the light blocks the render loop asks for: per
// object a count followed by that many light references, most important
// first, cut to the device's light limit. No light component exists yet, so
// the set stays empty and every block has count 0 (the object's draw switches
// the device lights off).

#include <vector>

struct SceneNode;

class LightManager
{
public:
    // Appends the object's light block (count, then instance IDs) to buffer;
    // returns its start. The buffer grows as needed.
    int GetLightsForObject(const SceneNode& node, bool lightmapped, std::vector<int>& buffer) const;
    int GetLightCount() const { return static_cast<int>(m_Lights.size()); }

private:
    std::vector<int> m_Lights;
};

// Sends the first min(count, device limit) lights of a block to the device's
// light slots and switches every later slot off.
void SetupVertexLights(int count, const int* lights);
