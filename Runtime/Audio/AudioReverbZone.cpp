/*
 * Gives a game object a 3-D reverb region backed by one kit reverb object, described either by a
 * row of a fixed preset table or by the component's own values. Loading and construction copy the
 * chosen preset into the fields, and Apply sends position, distances and properties to the kit.
 * The kit object is made lazily by Init when the zone joins the manager, switched off but kept
 * when it leaves, and released by Cleanup. A null m_Reverb3D means there is nothing to drive, so
 * Update and Apply return at once, and the stored settings stay usable without a running kit.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
constexpr const char* kReverbZoneSource = "Runtime/Audio/AudioReverbZone";

// Environment, Room, RoomHF, RoomLF, DecayTime, DecayHFRatio, Reflections,
// ReflectionsDelay, Reverb, ReverbDelay, HFReference, LFReference,
// RoomRolloffFactor, Diffusion, Density.
#define QUELT_REVERB(env, room, hf, decay, ratio, refl, reflDelay, rev, revDelay, diff, dens)                \
    FMOD_REVERB_PROPERTIES                                                                                   \
    {                                                                                                        \
        env, room, hf, 0, decay, ratio, refl, reflDelay, rev, revDelay, 5000.0f, 250.0f, 0.0f, diff, dens    \
    }
// The row order is the meaning of the stored preset number, so rows must not be reordered. Off
// takes row 0, which puts each named environment one row after its Environment value: cave is
// Environment 8 but preset 9. The macro gives every row the same RoomLF, HFReference, LFReference
// and RoomRolloffFactor. The last row supplies what a user-defined zone has no field for.
const FMOD_REVERB_PROPERTIES kPresets[kReverbPresetCount + 1] = {
    QUELT_REVERB(-1, -10000, -10000, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f),    // off
    QUELT_REVERB(0, -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100.0f, 100.0f),  // generic
    QUELT_REVERB(1, -1000, -6000, 0.17f, 0.1f, -1204, 0.001f, 207, 0.002f, 100.0f, 100.0f),  // padded cell
    QUELT_REVERB(2, -1000, -454, 0.4f, 0.83f, -1646, 0.002f, 53, 0.003f, 100.0f, 100.0f),    // room
    QUELT_REVERB(3, -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100.0f, 60.0f),  // bathroom
    QUELT_REVERB(4, -1000, -6000, 0.5f, 0.1f, -1376, 0.003f, -1104, 0.004f, 100.0f, 100.0f), // living room
    QUELT_REVERB(5, -1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100.0f, 100.0f),    // stone room
    QUELT_REVERB(6, -1000, -476, 4.32f, 0.59f, -789, 0.02f, -289, 0.03f, 100.0f, 100.0f),    // auditorium
    QUELT_REVERB(7, -1000, -500, 3.92f, 0.7f, -1230, 0.02f, -2, 0.029f, 100.0f, 100.0f),     // concert hall
    QUELT_REVERB(8, -1000, 0, 2.91f, 1.3f, -602, 0.015f, -302, 0.022f, 100.0f, 100.0f),      // cave
    QUELT_REVERB(9, -1000, -698, 7.24f, 0.33f, -1166, 0.02f, 16, 0.03f, 100.0f, 100.0f),     // arena
    QUELT_REVERB(10, -1000, -1000, 10.05f, 0.23f, -602, 0.02f, 198, 0.03f, 100.0f, 100.0f),  // hangar
    QUELT_REVERB(11, -1000, -4000, 0.3f, 0.1f, -1831, 0.002f, -1630, 0.03f, 100.0f,
                 100.0f), // carpeted hallway
    QUELT_REVERB(12, -1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100.0f, 100.0f), // hallway
    QUELT_REVERB(13, -1000, -237, 2.7f, 0.79f, -1214, 0.013f, 395, 0.02f, 100.0f, 100.0f),   // stone corridor
    QUELT_REVERB(14, -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100.0f, 100.0f),  // alley
    QUELT_REVERB(15, -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -229, 0.088f, 79.0f, 100.0f),  // forest
    QUELT_REVERB(16, -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -1691, 0.011f, 50.0f, 100.0f),  // city
    QUELT_REVERB(17, -1000, -2500, 1.49f, 0.21f, -2780, 0.3f, -1434, 0.1f, 27.0f, 100.0f),     // mountains
    QUELT_REVERB(18, -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100.0f, 100.0f), // quarry
    QUELT_REVERB(19, -1000, -2000, 1.49f, 0.5f, -2466, 0.179f, -1926, 0.1f, 21.0f, 100.0f),    // plain
    QUELT_REVERB(20, -1000, 0, 1.65f, 1.5f, -1363, 0.008f, -1153, 0.012f, 100.0f, 100.0f),     // parking lot
    QUELT_REVERB(21, -1000, -1000, 2.81f, 0.14f, 429, 0.014f, 1023, 0.021f, 80.0f, 60.0f),     // sewer pipe
    QUELT_REVERB(22, -1000, -4000, 1.49f, 0.1f, -449, 0.007f, 1700, 0.011f, 100.0f, 100.0f),   // underwater
    QUELT_REVERB(23, -1000, 0, 8.39f, 1.39f, -115, 0.002f, 985, 0.03f, 100.0f, 100.0f),        // drugged
    QUELT_REVERB(24, -1000, -400, 17.23f, 0.56f, -1713, 0.02f, -613, 0.03f, 100.0f, 100.0f),   // dizzy
    QUELT_REVERB(25, -1000, -151, 7.56f, 0.91f, -626, 0.02f, 774, 0.03f, 100.0f, 100.0f),      // psychotic
    QUELT_REVERB(-1, -10000, -10000, 1.0f, 1.0f, -2602, 0.007f, 200, 0.011f, 0.0f, 0.0f),      // user base
};
#undef QUELT_REVERB

// T is deduced from all three arguments, so integer callers name the type to keep the literals
// from deciding it.
template <class T> void ClampField(T& value, T low, T high)
{
    // A float that is not a number takes the low end.
    value = value == value ? std::clamp(value, low, high) : low;
}
} // namespace

const FMOD_REVERB_PROPERTIES& GetReverbPreset(int index)
{
    // Any index yields a valid row: -3 gives the off row, and a number past the user preset gives
    // the user row. The reference points into the static table, so it stays valid for the whole
    // run.
    return kPresets[std::clamp(index, 0, kReverbUserPreset)];
}

AudioReverbZone::AudioReverbZone(BaseAllocator* allocator, ObjectCreationMode mode)
    : Behaviour(allocator, mode)
{
    // Makes the fields agree with the initial preset before anything reads them.
    ApplyPresetToFields();
}

AudioReverbZone::~AudioReverbZone()
{
    Cleanup();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveReverbZone(m_ZoneNode);
    // Also unlinks the node when there is no manager left to do it; a node still linked after
    // destruction would leave the list pointing at freed memory.
    m_ZoneNode.RemoveFromList();
}

template <class TransferFunction> void AudioReverbZone::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.Transfer(m_ReverbPreset, "m_ReverbPreset");
    transfer.Transfer(m_Room, "m_Room");
    transfer.Transfer(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.Transfer(m_Reflections, "m_Reflections");
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.Transfer(m_Reverb, "m_Reverb");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomRolloffFactor, "m_RoomRolloffFactor");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_LFReference, "m_LFReference");
    transfer.Transfer(m_RoomLF, "m_RoomLF");
}

// For a preset below the user one the fields are ignored and the table row is returned as it is,
// so changing m_Room, for example, is heard only with the user preset. From the user preset
// upwards the fields are laid over a copy of the user row.
FMOD_REVERB_PROPERTIES AudioReverbZone::GetReverbProperties(int preset) const
{
    // Below the table is read as off; the data leaves it open.
    if (preset < kReverbUserPreset)
        return GetReverbPreset(std::max(preset, 0));
    // Environment is not overwritten below because no field holds it; it stays at the -1 of this
    // row.
    FMOD_REVERB_PROPERTIES p = GetReverbPreset(kReverbUserPreset);
    p.Room = m_Room;
    p.RoomHF = m_RoomHF;
    p.RoomLF = m_RoomLF;
    p.DecayTime = m_DecayTime;
    p.DecayHFRatio = m_DecayHFRatio;
    p.Reflections = m_Reflections;
    p.ReflectionsDelay = m_ReflectionsDelay;
    p.Reverb = m_Reverb;
    p.ReverbDelay = m_ReverbDelay;
    p.HFReference = m_HFReference;
    p.LFReference = m_LFReference;
    p.RoomRolloffFactor = m_RoomRolloffFactor;
    p.Diffusion = m_Diffusion;
    p.Density = m_Density;
    return p;
}

void AudioReverbZone::ApplyPresetToFields()
{
    // With the user preset this set was built from the fields themselves, so the assignments write
    // back the same values and custom settings survive. With any other preset the fields are
    // replaced by the table row.
    const FMOD_REVERB_PROPERTIES p = GetReverbProperties(m_ReverbPreset);
    m_Room = p.Room;
    m_RoomHF = p.RoomHF;
    m_RoomLF = p.RoomLF;
    m_DecayTime = p.DecayTime;
    m_DecayHFRatio = p.DecayHFRatio;
    m_Reflections = p.Reflections;
    m_ReflectionsDelay = p.ReflectionsDelay;
    m_Reverb = p.Reverb;
    m_ReverbDelay = p.ReverbDelay;
    m_HFReference = p.HFReference;
    m_LFReference = p.LFReference;
    m_RoomRolloffFactor = p.RoomRolloffFactor;
    m_Diffusion = p.Diffusion;
    m_Density = p.Density;
}

void AudioReverbZone::Update()
{
    if (m_Reverb3D == nullptr)
        return;
    Transform* transform = QueryComponent<Transform>();
    // A zone without a transform is placed at the default vector instead of being skipped.
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f();
    const FMOD_VECTOR at{position.x, position.y, position.z};
    m_Reverb3D->set3DAttributes(&at, m_MinDistance, m_MaxDistance);
}

void AudioReverbZone::Apply()
{
    if (m_Reverb3D == nullptr)
        return;
    // Sends place and distances along with the properties, so a newly created kit object doesn't
    // keep its default ones.
    Update();
    const FMOD_REVERB_PROPERTIES properties = GetReverbProperties(m_ReverbPreset);
    m_Reverb3D->setProperties(&properties);
}

void AudioReverbZone::Init()
{
    // An object kept from an earlier enable is reused; creating another here would lose the
    // pointer to the first and leak it.
    if (m_Reverb3D == nullptr)
    {
        AudioManager* manager = GetAudioManagerPtr();
        FMOD::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
        // A missing manager or kit system is turned into an error code, so it takes the same
        // reporting path as a failed creation.
        const FMOD_RESULT result =
            system != nullptr ? system->createReverb(&m_Reverb3D) : FMOD_ERR_UNINITIALIZED;
        if (result != FMOD_OK)
        {
            // Null is the sign of "no reverb" that the other methods test, so a failed call must
            // not leave anything else here.
            m_Reverb3D = nullptr;
            LogMessage(FMOD_ErrorString(result), 0, kReverbZoneSource, __LINE__, kLogModeError);
        }
    }
    if (m_Reverb3D != nullptr)
        m_Reverb3D->setActive(true);
    Apply();
}

void AudioReverbZone::Cleanup()
{
    if (m_Reverb3D != nullptr)
        m_Reverb3D->release();
    // Clearing the pointer makes a second Cleanup harmless, as when the destructor follows an
    // earlier release, and lets the next Init create a new object.
    m_Reverb3D = nullptr;
}

void AudioReverbZone::CheckConsistency()
{
    // The negated comparison is also true for a value that is not a number, which a plain "less
    // than zero" test would let through.
    if (!(m_MinDistance >= 0.0f))
        m_MinDistance = 0.0f;
    // Must follow the minimum's repair, since it compares against it: a minimum of 5 with a
    // maximum of 3 ends as 5 and 5.
    if (!(m_MaxDistance >= m_MinDistance))
        m_MaxDistance = m_MinDistance;
    ClampField<std::int32_t>(m_Room, -10000, 0);
    ClampField<std::int32_t>(m_RoomHF, -10000, 0);
    ClampField(m_DecayTime, 0.1f, 20.0f);
    ClampField(m_DecayHFRatio, 0.1f, 2.0f);
    ClampField<std::int32_t>(m_Reflections, -10000, 1000);
    ClampField(m_ReflectionsDelay, 0.0f, 0.3f);
    ClampField<std::int32_t>(m_Reverb, -10000, 2000);
    ClampField(m_ReverbDelay, 0.0f, 0.1f);
    ClampField(m_HFReference, 1000.0f, 20000.0f);
    ClampField(m_RoomRolloffFactor, 0.0f, 10.0f);
    ClampField(m_Diffusion, 0.0f, 10.0f);
    ClampField(m_Density, 0.0f, 100.0f);
    ClampField(m_LFReference, 20.0f, 1000.0f);
    ClampField<std::int32_t>(m_RoomLF, -10000, 0);
}

void AudioReverbZone::Awaken(AwakenMode mode)
{
    Behaviour::Awaken(mode);
    // Replaces loaded field values when a table preset is chosen: preset 1 stored with a room of
    // -500 comes out as -1000. Only the user preset keeps the loaded values.
    ApplyPresetToFields();
    // Does nothing while no kit object exists; Init applies the same settings once it has made
    // one.
    Apply();
    SetDirty();
}

void AudioReverbZone::AddToManager()
{
    // The zone is registered even if this fails to create the kit object, so being in the
    // manager's list doesn't imply a non-null m_Reverb3D.
    Init();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->AddReverbZone(m_ZoneNode);
}

void AudioReverbZone::RemoveFromManager()
{
    // Only silences the reverb and keeps the object, so enabling the zone again just reactivates
    // it and reapplies the settings.
    if (m_Reverb3D != nullptr)
        m_Reverb3D->setActive(false);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveReverbZone(m_ZoneNode);
}

IMPLEMENT_CLASS(AudioReverbZone)
IMPLEMENT_OBJECT_SERIALIZE(AudioReverbZone)
