/*
 * Keeps a scene's list of lightmaps and hands the right pair of textures to the shaders for each
 * object drawn. SetLightmaps and AppendLightmaps change the list and rebuild a parallel table of
 * texture names, from which SetupObjectLightmaps reads through GetTexturePair before it sets
 * global keywords and properties. When a scene is loaded additively, MergeAdditiveLightmaps moves
 * the new renderers' indices past the present lightmaps, appends the loaded list and deletes the
 * loaded settings.
 */
#include "Runtime/Graphics/LightmapSettings.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ShaderKeywordMap.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

template <class TransferFunction> void LightmapData::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Lightmap, "m_Lightmap");
    transfer.Transfer(m_IndirectLightmap, "m_IndirectLightmap");
}

INSTANTIATE_TEMPLATE_TRANSFER(LightmapData)

LightmapSettings::LightmapSettings(BaseAllocator* allocator, ObjectCreationMode mode)
    : LevelGameManager(allocator, mode)
{
}

// Entries beyond kMaxLightmaps are dropped without a message, whereas AppendLightmaps reports the
// cut.
void LightmapSettings::SetLightmaps(const std::vector<LightmapData>& lightmaps)
{
    m_Lightmaps.assign(lightmaps.begin(), lightmaps.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                                                  lightmaps.size(), kMaxLightmaps)));
    RebuildTextureTable();
    SetDirty();
}

// Must follow every change to m_Lightmaps made here: entry i of the table belongs to lightmap i,
// and GetTexturePair indexes it directly. A missing texture leaves the default value in its half
// of the pair.
void LightmapSettings::RebuildTextureTable()
{
    m_TextureTable.assign(m_Lightmaps.size(), TexturePair());
    for (size_t i = 0; i < m_Lightmaps.size(); ++i)
    {
        if (const Texture2D* lightmap = m_Lightmaps[i].m_Lightmap)
            m_TextureTable[i].lightmap = lightmap->GetTextureName();
        if (const Texture2D* indirect = m_Lightmaps[i].m_IndirectLightmap)
            m_TextureTable[i].indirect = indirect->GetTextureName();
    }
}

void LightmapSettings::AppendLightmaps(const std::vector<LightmapData>& lightmaps)
{
    const int present = static_cast<int>(m_Lightmaps.size());
    const int count = static_cast<int>(lightmaps.size());
    int appended = count;
    if (present + count > kMaxLightmaps)
    {
        // With room for 2 more and 5 arriving, the first 2 are appended. The max keeps the count
        // from going negative if the list is already beyond the limit.
        appended = std::max(0, kMaxLightmaps - present);
        ErrorString(
            Format("Can't append %i lightmaps, since that would exceed the %i lightmaps limit. Appending "
                   "only %i lightmaps. Objects that use lightmaps past that limit won't get proper "
                   "lightmaps.",
                   count, kMaxLightmaps, appended));
    }
    m_Lightmaps.insert(m_Lightmaps.end(), lightmaps.begin(), lightmaps.begin() + appended);
    RebuildTextureTable();
    SetDirty();
}

// An index outside the list gives a default pair, so callers need no range test of their own.
LightmapSettings::TexturePair LightmapSettings::GetTexturePair(int index) const
{
    return IsLightmap(index) ? m_TextureTable[static_cast<size_t>(index)] : TexturePair();
}

template <class TransferFunction> void LightmapSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // m_TextureTable is not transferred, since RebuildTextureTable derives it from this list.
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
    transfer.Transfer(m_LightmapsMode, "m_LightmapsMode");
}

IMPLEMENT_CLASS(LightmapSettings)
IMPLEMENT_OBJECT_SERIALIZE(LightmapSettings)

LightmapSettings* GetLightmapSettingsPtr()
{
    return dynamic_object_cast<LightmapSettings>(GetManagerPtrFromTable(kManagerLightmapSettings));
}

namespace
{
// Caches the interned property names so that drawing an object needs no string lookups. The ids
// hold for one generation of the name table and are interned again when it changes, so they must
// be read through Get.
struct LightmapNames
{
    unsigned generation = ~0u;
    int lightmap, indirect, st, matrix;

    const LightmapNames& Get()
    {
        if (generation != FastPropertyName::GetTableGeneration())
        {
            lightmap = FastPropertyName::InternName("quelt_Lightmap");
            indirect = FastPropertyName::InternName("quelt_LightmapInd");
            st = FastPropertyName::InternName("quelt_LightmapST");
            matrix = FastPropertyName::InternName("quelt_LightmapMatrix");
            generation = FastPropertyName::GetTableGeneration();
        }
        return *this;
    }
};
LightmapNames gLightmapNames;
} // namespace

// The keywords and properties are global, so they stay in force for later draws until the next
// call. Returns whether the object has a lightmap; without one only the keywords are touched and
// the old properties remain.
bool SetupObjectLightmaps(const LightmapSettings* settings, int lightmapIndex, const Vector4f& tilingOffset,
                          bool setMatrix)
{
    static const int s_On = ShaderKeywordMap::Create("LIGHTMAP_ON");
    static const int s_Off = ShaderKeywordMap::Create("LIGHTMAP_OFF");
    if (settings == nullptr || !settings->IsLightmap(lightmapIndex))
    {
        DisableGlobalShaderKeyword(s_On);
        EnableGlobalShaderKeyword(s_Off);
        return false;
    }
    // The other keyword is switched off first, so the two are never enabled together.
    DisableGlobalShaderKeyword(s_Off);
    EnableGlobalShaderKeyword(s_On);

    const LightmapNames& names = gLightmapNames.Get();
    ShaderLab::PropertySheet& globals = ShaderLab::GetGlobalProperties();
    const LightmapSettings::TexturePair pair = settings->GetTexturePair(lightmapIndex);
    globals.GetOrCreateTexEnv(names.lightmap).SetTexture(pair.lightmap, 2, nullptr);
    // A lightmap without an indirect texture gets a builtin one, so the property does not keep the
    // texture of an earlier object.
    const int indirect = pair.indirect != 0 ? pair.indirect : GetBuiltinLightmapTextureID();
    globals.GetOrCreateTexEnv(names.indirect).SetTexture(indirect, 2, nullptr);
    globals.SetColorComponents(names.st, tilingOffset.x, tilingOffset.y, tilingOffset.z, tilingOffset.w);
    if (setMatrix)
    {
        // Does the same as the four components above: x and y scale, z and w offset. Read column
        // by column, the offset is the last column. With 0.5, 0.25, 0.1, 0.2 the coordinate (1, 1)
        // becomes (0.6, 0.45).
        float m[16] = {tilingOffset.x, 0, 0, 0, 0, tilingOffset.y, 0, 0, 0, 0, 1, 0, tilingOffset.z,
                       tilingOffset.w, 0, 1};
        globals.SetMatrix(names.matrix, m);
    }
    return true;
}

namespace
{
// Renderers move their static lightmap index past the lightmaps present.
void ShiftLoadedLightmapIndices(const std::vector<int>& loadedIDs, int shift)
{
    // With 3 lightmaps present, a loaded renderer's index 1 becomes 4, the place its lightmap gets
    // when the loaded list is appended. IDs that do not lead to a static lightmapped renderer are
    // passed over.
    for (int id : loadedIDs)
        if (Renderer* renderer = dynamic_object_cast<Renderer>(Object::FindByInstanceID(id)))
            if (renderer->IsLightmappedStatic())
                renderer->SetLightmapIndex(renderer->GetLightmapIndex() + shift);
}
} // namespace

// Takes ownership of loaded: unless it is null or the same object as current, it is deleted and
// the caller's pointer must not be used again. The result is the amount added to the loaded
// indices.
int MergeAdditiveLightmaps(LightmapSettings* current, LightmapSettings* loaded,
                           const std::vector<int>& loadedIDs)
{
    if (loaded == nullptr || loaded == current)
        return 0;
    int shift = 0;
    if (current != nullptr && !loaded->GetLightmaps().empty())
    {
        // Taken before the append, which changes the size. The shift stays the same even if
        // AppendLightmaps has to cut the loaded list.
        shift = static_cast<int>(current->GetLightmaps().size());
        if (shift > 0)
            ShiftLoadedLightmapIndices(loadedIDs, shift);
        current->AppendLightmaps(loaded->GetLightmaps());
    }
    DeleteObject(loaded);
    return shift;
}
