/*
 * Holds the graphics quality levels and the index of the one in use, m_EditorQuality. Reset fills
 * in the built-in levels, Transfer reads or writes them, and CheckConsistency brings loaded values
 * into range. ApplyStoredQuality lets the stored preference replace the index and calls
 * ApplySettings, which passes the current level's texture settings to the graphics services.
 * SetCurrentIndex changes only the index, so the graphics services keep the old settings until
 * ApplySettings runs.
 */
#include "Runtime/Misc/QualitySettings.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <algorithm>

const char* const kGraphicsQualityPreferenceKey = "QueltGraphicsQuality";

namespace
{
// Every quality field carries this flag in the type tree.
constexpr TransferMetaFlags kQualityFieldFlags = kTransferSettingMark;
constexpr TransferMetaFlags kSoftVegetationFlags = kTransferSettingMark | kTransferInternalField;

// The order must match the level indices, Fastest first. The strings double as field names in
// Transfer, so renaming one changes the serialized data as well as what GetLevelName returns.
const char* const kLevelNames[QualitySettings::kLevelCount] = {"Fastest", "Fast",      "Simple",
                                                               "Good",    "Beautiful", "Fantastic"};

// 1, 2 or 4.
int ClampToOneTwoOrFour(int count)
{
    if (count <= 0)
        return 1;
    // The min below would let 3 through, so it is rounded down to 2 here; 0 and negatives give 1,
    // and 7 gives 4.
    if (count == 3)
        return 2;
    return std::min(count, 4);
}

int ClampLevel(int index)
{
    // An index out of range moves to the nearest level: -1 becomes 0 (Fastest) and 9 becomes 5
    // (Fantastic).
    return std::clamp(index, 0, QualitySettings::kLevelCount - 1);
}

QualitySetting MakeLevel(int pixelLights, int shadows, int shadowResolution, int cascades, float distance,
                         int blendWeights, int textureQuality, int anisotropic, int antiAliasing,
                         bool softParticles, bool softVegetation)
{
    QualitySetting level;
    level.pixelLightCount = pixelLights;
    level.shadows = shadows;
    level.shadowResolution = shadowResolution;
    level.shadowCascades = cascades;
    level.shadowDistance = distance;
    level.blendWeights = blendWeights;
    level.textureQuality = textureQuality;
    level.anisotropicTextures = anisotropic;
    level.antiAliasing = antiAliasing;
    level.softParticles = softParticles;
    level.softVegetation = softVegetation;
    level.syncToVBL = false;
    return level;
}
} // namespace

void QualitySetting::CheckConsistency()
{
    pixelLightCount = std::max(pixelLightCount, 0);
    shadows = std::clamp(shadows, 0, 2);
    shadowResolution = std::clamp(shadowResolution, 0, 2);
    shadowCascades = ClampToOneTwoOrFour(shadowCascades);
    // The negated test also turns NaN into 0, since NaN fails any ordered comparison; testing for
    // less than 0 would let it through.
    if (!(shadowDistance >= 0.0f))
        shadowDistance = 0.0f;
    blendWeights = ClampToOneTwoOrFour(blendWeights);
    textureQuality = std::clamp(textureQuality, 0, 3);
    anisotropicTextures = std::clamp(anisotropicTextures, 0, 3);
}

template <class TransferFunction> void QualitySetting::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(pixelLightCount, "pixelLightCount", kQualityFieldFlags);
    transfer.Transfer(shadows, "shadows", kQualityFieldFlags);
    transfer.Transfer(shadowResolution, "shadowResolution", kQualityFieldFlags);
    transfer.Transfer(shadowCascades, "shadowCascades", kQualityFieldFlags);
    transfer.Transfer(shadowDistance, "shadowDistance", kQualityFieldFlags);
    transfer.Transfer(blendWeights, "blendWeights", kQualityFieldFlags);
    transfer.Transfer(textureQuality, "textureQuality", kQualityFieldFlags);
    transfer.Transfer(anisotropicTextures, "anisotropicTextures", kQualityFieldFlags);
    transfer.Transfer(antiAliasing, "antiAliasing", kQualityFieldFlags);
    transfer.Transfer(softParticles, "softParticles", kQualityFieldFlags);
    transfer.Transfer(softVegetation, "softVegetation", kSoftVegetationFlags);
    transfer.Transfer(syncToVBL, "syncToVBL", kQualityFieldFlags);
    // The record ends in three bools; aligning here keeps what follows, such as the next level, on
    // an aligned offset.
    transfer.Align();
}

QualitySettings::QualitySettings(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
    // A new object has the built-in levels even when no data is read into it afterwards.
    Reset();
}

void QualitySettings::Reset()
{
    m_DefaultStandaloneQuality = kGood;
    m_DefaultWebPlayerQuality = kGood;
    m_EditorQuality = kGood;
    m_Levels[kFastest] = MakeLevel(0, 0, 0, 1, 30.0f, 1, 1, 0, 0, false, false);
    m_Levels[kFast] = MakeLevel(0, 0, 0, 1, 30.0f, 2, 0, 0, 0, false, false);
    m_Levels[kSimple] = MakeLevel(1, 1, 0, 1, 30.0f, 2, 0, 1, 0, false, false);
    // The arguments follow MakeLevel's order: this level gets 2 pixel lights, shadows 2, shadow
    // resolution 1, 2 cascades, shadow distance 100, 2 blend weights, texture quality 0,
    // anisotropic 1 and no antialiasing.
    m_Levels[kGood] = MakeLevel(2, 2, 1, 2, 100.0f, 2, 0, 1, 0, false, true);
    m_Levels[kBeautiful] = MakeLevel(3, 2, 2, 2, 150.0f, 4, 0, 2, 2, true, true);
    m_Levels[kFantastic] = MakeLevel(4, 2, 2, 4, 300.0f, 4, 0, 2, 2, true, true);
}

void QualitySettings::CheckConsistency()
{
    for (QualitySetting& level : m_Levels)
        level.CheckConsistency();
    m_EditorQuality = ClampLevel(m_EditorQuality);
}

void QualitySettings::ApplyStoredQuality()
{
    // The index loaded so far is handed in as the default for a missing preference. The result is
    // clamped because a stored number may lie outside the table.
    m_EditorQuality = ClampLevel(ServiceSlot<PlatformServices>::Get().GetPreferenceInt(
        kGraphicsQualityPreferenceKey, m_EditorQuality));
    ApplySettings(-1, false);
}

void QualitySettings::ApplySettings(int previousLevel, bool force)
{
    const QualitySetting& level = GetCurrent();
    GraphicsServices& graphics = ServiceSlot<GraphicsServices>::Get();
    graphics.SetAnisotropicFiltering(level.anisotropicTextures);
    graphics.SetMasterTextureLimit(level.textureQuality);
}

void QualitySettings::SetCurrentIndex(int index)
{
    m_EditorQuality = ClampLevel(index);
}

QualitySetting& QualitySettings::GetLevel(int index)
{
    // The reference points into the table, so a caller's writes change the level in place, with no
    // range check until CheckConsistency runs.
    return m_Levels[ClampLevel(index)];
}

const QualitySetting& QualitySettings::GetLevel(int index) const
{
    return m_Levels[ClampLevel(index)];
}

const char* QualitySettings::GetLevelName(int index)
{
    return kLevelNames[ClampLevel(index)];
}

template <class TransferFunction> void QualitySettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_DefaultStandaloneQuality, "m_DefaultStandaloneQuality", kQualityFieldFlags);
    transfer.Transfer(m_DefaultWebPlayerQuality, "m_DefaultWebPlayerQuality", kQualityFieldFlags);
    transfer.Transfer(m_EditorQuality, "m_EditorQuality", kQualityFieldFlags);
    for (int i = 0; i < kLevelCount; ++i)
        transfer.Transfer(m_Levels[i], kLevelNames[i], kQualityFieldFlags);
}

IMPLEMENT_CLASS(QualitySettings)
IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)

QualitySettings& GetQualitySettings()
{
    // May be called only once the manager is in the table, because a reference cannot report its
    // absence.
    return *GetQualitySettingsPtr();
}

QualitySettings* GetQualitySettingsPtr()
{
    return static_cast<QualitySettings*>(GetManagerPtrFromTable(kManagerQualitySettings));
}
