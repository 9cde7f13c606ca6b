#pragma once
// The level's lightmaps. A lightmapped renderer names one by its lightmap
// index (0..253) and scales and offsets its second UV set into it; the render
// loop binds the pair of the index ("quelt_Lightmap", "quelt_LightmapInd")
// from a table of device texture names kept ready here. An additive level
// load appends its lightmaps (and shifts its renderers' indices).

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <vector>

class Texture2D;

struct LightmapData
{
    DECLARE_SERIALIZE(LightmapData)

    PPtr<Texture2D> m_Lightmap;
    PPtr<Texture2D> m_IndirectLightmap;
};

class LightmapSettings : public LevelGameManager
{
    REGISTER_DERIVED_CLASS(LightmapSettings, LevelGameManager)
    DECLARE_OBJECT_SERIALIZE(LightmapSettings)
public:
    // Lightmap indices 0..253; 254 and 255 name none.
    static constexpr int kMaxLightmaps = 254;

    struct TexturePair
    {
        int lightmap = 0;
        int indirect = 0;
    };

    LightmapSettings(BaseAllocator* allocator, ObjectCreationMode mode);

    void Awaken(AwakenMode mode) override { RebuildTextureTable(); }

    // One pair of device texture names per lightmap (0 for a reference that
    // does not resolve).
    void RebuildTextureTable();
    // Appends up to the 254-lightmap limit (the surplus is dropped with an
    // error) and rebuilds the table.
    void AppendLightmaps(const std::vector<LightmapData>& lightmaps);

    const std::vector<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    void SetLightmaps(const std::vector<LightmapData>& lightmaps);
    int GetTextureCount() const { return static_cast<int>(m_TextureTable.size()); }
    // (0, 0) for an index that names no lightmap.
    TexturePair GetTexturePair(int index) const;
    // Whether index names a lightmap of the table.
    bool IsLightmap(int index) const { return index >= 0 && index < GetTextureCount(); }

private:
    std::vector<TexturePair> m_TextureTable;
    std::vector<LightmapData> m_Lightmaps;
    int m_LightmapsMode = 1;
};

// The manager in slot 25 of the managers table, or null.
LightmapSettings* GetLightmapSettingsPtr();

// Binds the lightmap pair of index with the tiling and offset as global
// shader values and turns the "LIGHTMAP_ON" keyword on: true. An index that
// names no lightmap (or no settings) turns "LIGHTMAP_OFF" on: false.
bool SetupObjectLightmaps(const LightmapSettings* settings, int lightmapIndex, const Vector4f& tilingOffset,
                          bool setMatrix);

// After an additive load: when the current settings hold lightmaps, every
// newly loaded renderer with a static lightmap index moves past them; then
// the new settings' lightmaps are appended and the new settings destroyed.
// Returns how far the indices moved (0 when nothing moved); the level loading
// tells the new level's terrains.
int MergeAdditiveLightmaps(LightmapSettings* current, LightmapSettings* loaded,
                           const std::vector<int>& loadedIDs);
