#pragma once
// Six named quality levels (Fastest .. Fantastic), each a set of rendering
// options, and the index of the current one. A global manager (slot 13). On
// awake the current level comes from the saved preference
// "QueltGraphicsQuality" and its texture options are applied; the rendering
// code reads the rest.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/SerializeMacros.h"

// One quality level.
struct QualitySetting
{
    DECLARE_SERIALIZE_NO_PPTR(QualitySetting)

    int pixelLightCount = 0;
    int shadows = 0;          // 0..2
    int shadowResolution = 0; // 0..2
    int shadowCascades = 1;   // 1, 2 or 4
    float shadowDistance = 0.0f;
    int blendWeights = 1;        // 1, 2 or 4 bones per vertex
    int textureQuality = 0;      // 0..3: mip levels dropped
    int anisotropicTextures = 0; // 0..3
    int antiAliasing = 0;        // not clamped
    bool syncToVBL = false;
    bool softParticles = false;
    bool softVegetation = false;

    // Brings every field into its range (the comments above). Counts of 1, 2
    // or 4: 0 or less gives 1, 3 gives 2, above 4 gives 4. A negative or
    // undefined distance gives 0.
    void CheckConsistency();
};

class QualitySettings : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(QualitySettings, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(QualitySettings)
public:
    enum Level
    {
        kFastest = 0,
        kFast = 1,
        kSimple = 2,
        kGood = 3,
        kBeautiful = 4,
        kFantastic = 5,
        kLevelCount = 6,
    };

    QualitySettings(BaseAllocator* allocator, ObjectCreationMode mode);

    // The default levels, and Good as the current one.
    void Reset() override;
    void SetDefaultValues() override { Reset(); }
    // Clamps every level's fields and the current index.
    void CheckConsistency() override;
    void Awaken(AwakenMode mode) override { ApplyStoredQuality(); }

    // The saved "QueltGraphicsQuality" (the current level when there is none),
    // clamped to 0..5, becomes the current level, which is then applied.
    void ApplyStoredQuality();
    // Hands the current level's texture options to the textures. Every caller
    // passes -1 and no force; the arguments are kept for other callers.
    void ApplySettings(int previousLevel = -1, bool force = false);

    int GetCurrentIndex() const { return m_EditorQuality; }
    // Clamped to 0..5; the level is not applied.
    void SetCurrentIndex(int index);
    // The current level; an index still out of range (read, not yet
    // checked) is taken as the nearest level.
    const QualitySetting& GetCurrent() const { return GetLevel(m_EditorQuality); }
    // Indices out of range are taken as the nearest level.
    QualitySetting& GetLevel(int index);
    const QualitySetting& GetLevel(int index) const;
    static const char* GetLevelName(int index);

    int m_DefaultStandaloneQuality = kGood;
    int m_DefaultWebPlayerQuality = kGood;

private:
    int m_EditorQuality = kGood; // the current level, 0..5 once consistent
    QualitySetting m_Levels[kLevelCount];
};

QualitySettings& GetQualitySettings();
// Null until the manager exists.
QualitySettings* GetQualitySettingsPtr();

// The saved-preference key of the current level.
extern const char* const kGraphicsQualityPreferenceKey; // "QueltGraphicsQuality"
