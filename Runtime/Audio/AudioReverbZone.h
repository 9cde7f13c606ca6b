#pragma once
// A reverb of the audio kit placed at the game object: inside the minimum
// distance the listener hears all of it, beyond the maximum none. Its
// properties come from one of 27 presets (0 off .. 26 psychotic) or, for
// preset 27 and above, from the zone's own fields. Enabled zones are in the
// audio manager's list, which makes their reverbs again when the kit reopens.
//
// Not entered in the class list (the loader drops a stored zone, no script
// makes one); RegisterClass_AudioReverbZone enters it for code that builds
// zones itself. The reverb keeps the position it had when the zone was
// awakened, enabled or re-made.

#include "External/AudioKit/AudioKit.h"
#include "Runtime/GameCode/Behaviour.h"

#include <cstdint>

constexpr int ClassID_AudioReverbZone = 167;

constexpr int kReverbPresetCount = 27;
// The record user presets start from: the off preset.
constexpr int kReverbUserPreset = 27;

class AudioReverbZone : public Behaviour
{
    REGISTER_DERIVED_CLASS(AudioReverbZone, Behaviour)
    DECLARE_OBJECT_SERIALIZE(AudioReverbZone)
public:
    AudioReverbZone(BaseAllocator* allocator, ObjectCreationMode mode);
    ~AudioReverbZone() override;

    // Preset 0..26: its record; above: the user base with the zone's fields.
    // A negative preset reads as 0 (off).
    FMOD_REVERB_PROPERTIES GetReverbProperties(int preset) const;
    // The preset's property values into the fields (a user preset keeps them).
    void ApplyPresetToFields();
    // Position, radii and properties to the kit's reverb, when there is one.
    void Apply();
    // Makes the reverb when there is none (a failure is logged), activates it
    // and applies the fields.
    void Init();
    // Releases the reverb.
    void Cleanup();
    // The radii first (minimum at least 0, maximum at least the minimum),
    // then every property field into its range.
    void CheckConsistency() override;
    // The current position and radii to the reverb; nothing calls it per frame.
    void Update() override;
    void Awaken(AwakenMode mode) override;

    FMOD::Reverb* GetReverb() const { return m_Reverb3D; }
    ListNode<Behaviour>& GetZoneNode() { return m_ZoneNode; }

    float m_MinDistance = 10.0f;
    float m_MaxDistance = 15.0f;
    std::int32_t m_ReverbPreset = 1;
    std::int32_t m_Room = 0;
    std::int32_t m_RoomHF = 0;
    float m_DecayTime = 0.0f;
    float m_DecayHFRatio = 0.0f;
    std::int32_t m_Reflections = 0;
    float m_ReflectionsDelay = 0.0f;
    std::int32_t m_Reverb = 0;
    float m_ReverbDelay = 0.0f;
    float m_HFReference = 0.0f;
    float m_RoomRolloffFactor = 0.0f;
    float m_Diffusion = 0.0f;
    float m_Density = 0.0f;
    float m_LFReference = 0.0f;
    std::int32_t m_RoomLF = 0;

private:
    // Enabled: Init, then the manager's list.
    void AddToManager() override;
    // Disabled: the reverb goes quiet (kept for a later enable), out of the list.
    void RemoveFromManager() override;

    ListNode<Behaviour> m_ZoneNode{this};
    FMOD::Reverb* m_Reverb3D = nullptr;
};

// The 27 preset records and the user base (index 27).
const FMOD_REVERB_PROPERTIES& GetReverbPreset(int index);

void RegisterClass_AudioReverbZone();
