/*
 * Plays a clip on one main channel and any number of one-shot channels, and keeps volume, pitch,
 * distance, cone and routing the same on all of them. Play creates the main channel, routes it,
 * applies the fields and hands the source to the audio manager to be started; PlayOneShot starts
 * its channel itself. The fields are the lasting state: setters write them with or without a
 * channel, and ApplySettings pushes them to new channels. Update and FixedUpdate then move the
 * channels with the game object, sharing m_LastPosition for velocity. Stop ends every channel and
 * releases the channel groups made for them.
 */
#include "Runtime/Audio/AudioSource.h"

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Dynamics/PhysicsServices.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kAudioSourceSource = "Runtime/Audio/AudioSource";
constexpr float kMinPitch = -3.0f;
constexpr float kMaxPitch = 3.0f;
// A clip fed from an external stream cannot play backwards.
constexpr float kMinStreamPitch = 0.0f;
constexpr int kMaxPriority = 255;
constexpr float kMaxDopplerLevel = 5.0f;
constexpr float kFullSpreadDegrees = 360.0f;
// Due at once, ahead of the calls scheduled for now.
constexpr float kPlayOnAwakeDelay = -10.0f;
constexpr int kPlayOnAwakeCallMode = kRunDynamicFrameRate | kRunStartupFrame;

// A value that is not a number takes the low end.
float ClampValue(float value, float low, float high)
{
    // Only NaN differs from itself. std::clamp would hand NaN through, since both of its
    // comparisons come out false.
    return value == value ? std::clamp(value, low, high) : low;
}

// The line is the caller's own, so the log points at the kit call that failed and not at this
// helper.
void LogKitFailure(FMOD_RESULT result, int line)
{
    if (result != FMOD_OK)
        LogMessageString(FMOD_ErrorString(result), 0, kAudioSourceSource, line, kLogModeError);
}

// A curve's value at a distance: its one key's value, or the curve at the
// distance clamped to its keys' time range.
float EvaluateAtDistance(AnimationCurve& curve, float distance)
{
    if (curve.GetKeyCount() == 1)
        return curve.GetKey(0).value;
    // With keys at 0 and 50, a distance of 80 is read at 50, so the curve is never asked for a
    // time outside its keys.
    const std::pair<float, float> range = curve.GetRange();
    return curve.Evaluate(std::clamp(distance, range.first, range.second));
}

// No key: one key (0, value). One key: its value clamped to [0, 1].
void RepairSingleKeyCurve(AnimationCurve& curve, float valueWhenEmpty)
{
    if (curve.GetKeyCount() == 0)
        curve.AddKey(AnimationCurve::Keyframe(0.0f, valueWhenEmpty));
    else if (curve.GetKeyCount() == 1)
    {
        // Curves with two or more keys are left as they are; only a lone key, which stands for a
        // constant, is clamped. A value of 1.5 becomes 1.
        curve.GetKey(0).value = ClampValue(curve.GetKey(0).value, 0.0f, 1.0f);
        // The key was changed in place, so anything the curve cached from the old value has to go.
        curve.InvalidateCache();
    }
}

// The player always runs its world.
bool IsWorldPlaying()
{
    return true;
}
} // namespace

// The pan level and spread curves get their single key first, as evaluation needs at least one. No
// channel exists yet, so ApplySettings only runs the fields through the setters' limits and makes
// no channel groups.
AudioSource::AudioSource(BaseAllocator* allocator, ObjectCreationMode mode) : AudioBehaviour(allocator, mode)
{
    m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
    m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    ApplySettings();
}

AudioSource::~AudioSource()
{
    // Stop reaches the manager only when there is one. The nodes are unlinked here as well, so no
    // list keeps a pointer into a destroyed source.
    Stop();
    m_PlayingNode.RemoveFromList();
    m_ScheduledNode.RemoveFromList();
}

// The order, the names and the alignment steps are the stored layout, so changing one changes what
// existing data reads as. Each run of bools is followed by an alignment before the next wider
// value. The cone settings and the start sample are not transferred and keep their values from
// code.
template <class TransferFunction> void AudioSource::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_AudioClip, "m_audioClip", kTransferNeverRemap);
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", kTransferSettingMark);
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Align();
    transfer.Transfer(m_Priority, "Priority");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan, "Pan2D");
    transfer.TransferWithTypeString(m_RolloffMode, "rolloffMode", "SInt32");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
}

IMPLEMENT_CLASS_HAS_POSTINIT(AudioSource)
IMPLEMENT_OBJECT_SERIALIZE(AudioSource)

void AudioSource::PostInitializeClass()
{
    // A component added to the game object may be a filter, so the source asks to be told and
    // attaches the filters again. Until the wet group exists this does nothing, and making that
    // group attaches them anyway.
    Quelt::GameObject::RegisterMessageHandler(ClassID_AudioSource, kOnDidAddComponent,
                                              &CallMessageMethod<&AudioSource::DidAddComponent>,
                                              kMessageArgComponent);
}

void AudioSource::DidAddComponent(Component*)
{
    ApplyFilters();
}

AudioClip* AudioSource::GetAudioClip() const
{
    return m_AudioClip;
}

void AudioSource::SetAudioClip(AudioClip* clip)
{
    // The main channel is not remade here; the new clip is taken up when Play next creates a
    // channel.
    m_AudioClip = clip;
}

// ---- settings

void AudioSource::SetDefaultValues()
{
    m_Volume = 1.0f;
    m_Pitch = 1.0f;
    m_Loop = false;
    m_Mute = false;
    m_Priority = 128;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_Pan = 0.0f;
    m_RolloffMode = kRolloffLogarithmic;
    m_BypassEffects = false;
    // Assigning an empty range removes the old keys, so the curve ends with exactly the one key
    // added next.
    m_PanLevelCustomCurve.Assign(nullptr, nullptr);
    m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
    m_SpreadCustomCurve.Assign(nullptr, nullptr);
    m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    // At 360 degrees both cones cover every direction, so the outside volume has no effect until
    // an angle is narrowed.
    m_ConeInsideAngle = 360.0f;
    m_ConeOutsideAngle = 360.0f;
    m_ConeOutsideVolume = 1.0f;
    m_PlayOnAwake = true;
}

void AudioSource::CheckConsistency()
{
    m_Volume = ClampValue(m_Volume, 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, kMaxPriority);
    m_Pitch = ClampValue(m_Pitch, kMinPitch, kMaxPitch);
    m_DopplerLevel = ClampValue(m_DopplerLevel, 0.0f, kMaxDopplerLevel);
    // The negated comparison is also true for NaN, which a plain "less than" would let pass. The
    // minimum must be settled first because the maximum is measured against it: -2 and NaN become
    // 0 and 0.
    if (!(m_MinDistance >= 0.0f))
        m_MinDistance = 0.0f;
    if (!(m_MaxDistance >= m_MinDistance))
        m_MaxDistance = m_MinDistance;
    RepairSingleKeyCurve(m_PanLevelCustomCurve, 1.0f);
    // An empty spread curve becomes a full spread, not the default none.
    RepairSingleKeyCurve(m_SpreadCustomCurve, 1.0f);
}

// With a main channel the value goes to the kit and is read back, so the field holds what the kit
// accepted. Without one the field is clamped here, 300 becoming 255. The one-shots then take the
// field and not the argument, so all channels agree. The doppler, pan, distance, mute and cone
// setters work the same way.
void AudioSource::SetPriority(int priority)
{
    if (m_Channel != nullptr)
    {
        m_Channel->setPriority(priority);
        m_Channel->getPriority(&m_Priority);
    }
    else
        m_Priority = std::clamp(priority, 0, kMaxPriority);
    for (OneShot* shot : m_OneShots)
        shot->channel->setPriority(m_Priority);
}

void AudioSource::SetDopplerLevel(float level)
{
    if (m_Channel != nullptr)
    {
        m_Channel->set3DDopplerLevel(level);
        m_Channel->get3DDopplerLevel(&m_DopplerLevel);
    }
    else
        m_DopplerLevel = ClampValue(level, 0.0f, kMaxDopplerLevel);
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DDopplerLevel(m_DopplerLevel);
}

void AudioSource::SetPan(float pan)
{
    if (m_Channel != nullptr)
    {
        m_Channel->setPan(pan);
        m_Channel->getPan(&m_Pan);
    }
    else
        m_Pan = ClampValue(pan, -1.0f, 1.0f);
    for (OneShot* shot : m_OneShots)
        shot->channel->setPan(m_Pan);
}

void AudioSource::SetMinDistance(float distance)
{
    if (!(distance >= 0.0f))
        distance = 0.0f;
    if (m_Channel != nullptr)
    {
        // The kit takes both distances in one call, so the unchanged one is sent along and both
        // fields are read back.
        m_Channel->set3DMinMaxDistance(distance, m_MaxDistance);
        m_Channel->get3DMinMaxDistance(&m_MinDistance, &m_MaxDistance);
    }
    else
        m_MinDistance = distance;
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetMaxDistance(float distance)
{
    // A maximum below the minimum, or NaN, is raised to the minimum: with a minimum of 10, a
    // request for 4 gives 10.
    if (!(distance >= m_MinDistance))
        distance = m_MinDistance;
    if (m_Channel != nullptr)
    {
        m_Channel->set3DMinMaxDistance(m_MinDistance, distance);
        m_Channel->get3DMinMaxDistance(&m_MinDistance, &m_MaxDistance);
    }
    else
        m_MaxDistance = distance;
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
}

void AudioSource::SetMute(bool mute)
{
    if (m_Channel != nullptr)
    {
        m_Channel->setMute(mute);
        m_Channel->getMute(&m_Mute);
    }
    else
        m_Mute = mute;
    for (OneShot* shot : m_OneShots)
        shot->channel->setMute(m_Mute);
}

// The kit sets the three cone values together. The single-value setters below therefore pass the
// other two from the fields, and all of them end here.
void AudioSource::SetConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    if (m_Channel != nullptr)
    {
        m_Channel->set3DConeSettings(insideAngle, outsideAngle, outsideVolume);
        m_Channel->get3DConeSettings(&m_ConeInsideAngle, &m_ConeOutsideAngle, &m_ConeOutsideVolume);
    }
    else
    {
        m_ConeInsideAngle = insideAngle;
        m_ConeOutsideAngle = outsideAngle;
        m_ConeOutsideVolume = outsideVolume;
    }
    for (OneShot* shot : m_OneShots)
        shot->channel->set3DConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
}

void AudioSource::SetConeInsideAngle(float angle)
{
    SetConeSettings(angle, m_ConeOutsideAngle, m_ConeOutsideVolume);
}

void AudioSource::SetConeOutsideAngle(float angle)
{
    SetConeSettings(m_ConeInsideAngle, angle, m_ConeOutsideVolume);
}

void AudioSource::SetConeOutsideVolume(float volume)
{
    SetConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, volume);
}

void AudioSource::SetVolume(float volume)
{
    m_Volume = ClampValue(volume, 0.0f, 1.0f);
    if (m_Channel != nullptr)
        m_Channel->setVolume(m_Volume);
    // A one-shot keeps its own scale on top of the source's volume: 0.5 on the source and a scale
    // of 0.4 play at 0.2.
    for (OneShot* shot : m_OneShots)
        shot->channel->setVolume(m_Volume * shot->volumeScale);
}

void AudioSource::SetPitch(float pitch)
{
    AudioClip* clip = GetAudioClip();
    // Only the low limit matters to a stream: -1 becomes 0. For other clips the pitch is stored as
    // given, and CheckConsistency holds it to -3 to 3.
    if (clip != nullptr && clip->GetExternalStream() != nullptr)
        pitch = ClampValue(pitch, kMinStreamPitch, kMaxPitch);
    m_Pitch = pitch;
    // The kit is given a frequency, not a pitch: pitch 0.5 on a 44100 Hz clip plays at 22050 Hz.
    // Each one-shot uses the frequency of its own clip, which may differ from the source's.
    if (m_Channel != nullptr && clip != nullptr)
        m_Channel->setFrequency(m_Pitch * static_cast<float>(clip->GetFrequency()));
    for (OneShot* shot : m_OneShots)
        shot->channel->setFrequency(m_Pitch * static_cast<float>(shot->clip->GetFrequency()));
}

void AudioSource::SetLoop(bool loop)
{
    if (m_Channel != nullptr)
        m_Channel->setMode(loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
    m_Loop = loop;
}

void AudioSource::SetBypassEffects(bool bypass)
{
    // The field is set before the channels are reassigned, because AssignChannelGroup reads it to
    // pick the dry or the wet group. Channels already playing are rerouted at once.
    m_BypassEffects = bypass;
    // Groups are made for channels only: an idle source holds none.
    if (m_Channel != nullptr)
        AssignChannelGroup(m_Channel);
    for (OneShot* shot : m_OneShots)
        AssignChannelGroup(shot->channel);
}

// Sends every field through its setter, which updates the main channel and all one-shots. A
// channel must therefore be in m_Channel or m_OneShots before this is called, or it misses the
// settings. With no channels it changes nothing but out-of-range fields.
void AudioSource::ApplySettings()
{
    SetConeOutsideAngle(m_ConeOutsideAngle);
    SetConeInsideAngle(m_ConeInsideAngle);
    SetConeOutsideVolume(m_ConeOutsideVolume);
    SetPriority(m_Priority);
    SetDopplerLevel(m_DopplerLevel);
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    SetPan(m_Pan);
    SetPitch(m_Pitch);
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    SetBypassEffects(m_BypassEffects);
    AudioClip* clip = GetAudioClip();
    // Whether the sound is placed in space depends on the clip, not on a field of the source, so
    // it is set apart from the setters. Only the main channel is given it here.
    if (clip != nullptr && m_Channel != nullptr)
        m_Channel->setMode(clip->Is3D() ? FMOD_3D : FMOD_2D);
}

// ---- playing

void AudioSource::Play(std::uint64_t delay)
{
    for (OneShot* shot : m_OneShots)
        shot->channel->setPaused(false);
    AudioClip* clip = GetAudioClip();
    AudioManager* manager = GetAudioManagerPtr();
    if (clip == nullptr || manager == nullptr || !clip->ReadyToPlay())
        return;
    bool paused = false;
    // An ended channel makes getPaused fail, so it is not taken for a paused one and falls through
    // to the restart.
    if (m_Channel != nullptr && m_Channel->getPaused(&paused) == FMOD_OK && paused)
    {
        ApplySettings();
        m_Channel->setPaused(false);
        manager->AddSource(*this);
        return;
    }
    // Stop also releases the channel groups, so it has to come before the new channel is routed;
    // AssignChannelGroup then makes fresh ones.
    if (m_Channel != nullptr)
        Stop();
    m_Channel = clip->CreateChannel();
    if (m_Channel == nullptr)
        return;
    // The main channel carries the bare source pointer, while a one-shot's user data has a tag bit
    // set.
    m_Channel->setUserData(this);
    AssignChannelGroup(m_Channel);
    ApplySettings();
    UpdateChannel3D(m_Channel);
    // The start is counted in samples, not time: 22050 is half a second into a 44100 Hz clip.
    m_Channel->setPosition(m_StartSample, FMOD_TIMEUNIT_PCM);
    // The channel is not unpaused here. Starting it is left to the manager, so group, settings and
    // position are all in place before that.
    manager->ScheduleSource(*this, delay, 0);
    m_PausedStart = false;
}

void AudioSource::PlayOneShot(AudioClip& clip, float volumeScale)
{
    AudioManager* manager = GetAudioManagerPtr();
    FMOD::Channel* channel = clip.CreateChannel();
    // The channel is tested before anything is set on it.
    if (channel == nullptr || manager == nullptr)
        return;
    // The record keeps a plain pointer to the clip, which SetPitch reads again later, so the clip
    // has to outlive the one-shot.
    auto* shot = new OneShot{channel, &clip, volumeScale, this};
    AssignChannelGroup(channel);
    // The tag bit tells this record from the source pointer a main channel carries. Whoever reads
    // the user data must clear the bit before using the pointer.
    channel->setUserData(
        reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(shot) | kOneShotUserDataBit));
    const FMOD_VECTOR position = ToKitVector(GetWorldPosition()), still{0, 0, 0};
    channel->set3DAttributes(&position, &still);
    // Listed before ApplySettings, which reaches one-shots only through the list and so also
    // applies the volume scale.
    m_OneShots.push_back(shot);
    ApplySettings();
    channel->setPaused(false);
    manager->AddSource(*this);
}

void AudioSource::Pause()
{
    // From here IsPlaying asks the channel whether it is really running. The mark stays through a
    // resume and is cleared when Play makes a new channel.
    m_PausedStart = true;
    if (m_Channel != nullptr)
        m_Channel->setPaused(true);
    for (OneShot* shot : m_OneShots)
        shot->channel->setPaused(true);
}

// Ends the main channel and all one-shots and frees their records, without touching the manager's
// lists. Calling it with nothing playing does no harm, since pointers and list are emptied each
// time.
void AudioSource::StopChannels()
{
    if (m_Channel != nullptr)
        m_Channel->stop();
    m_Channel = nullptr;
    for (OneShot* shot : m_OneShots)
    {
        shot->channel->stop();
        delete shot;
    }
    m_OneShots.clear();
    // Only a clip in memory holds a sound: stopping never loads one.
    auto* clip = dynamic_object_cast<AudioClip>(Object::FindByInstanceID(m_AudioClip.GetInstanceID()));
    if (clip != nullptr && clip->IsStream() && clip->GetUseHardware())
        clip->ReleaseSound();
    // The groups go last, once no channel of this source plays through them.
    ReleaseChannelGroups();
}

void AudioSource::ReleaseChannelGroups()
{
    if (m_WetChannelGroup != nullptr)
        m_WetChannelGroup->release();
    m_WetChannelGroup = nullptr;
    if (m_DryChannelGroup != nullptr)
        m_DryChannelGroup->release();
    m_DryChannelGroup = nullptr;
}

void AudioSource::Stop()
{
    StopChannels();
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveSource(*this);
}

// Reports on the main channel only; one-shots do not count. Until Pause has been called, any
// channel the kit still knows counts as playing, even one that is paused while it waits for its
// scheduled start. After Pause the real state decides: playing but paused gives false, and true
// again once resumed.
bool AudioSource::IsPlaying()
{
    if (m_Channel == nullptr)
        return false;
    bool playing = false, paused = false;
    m_Channel->isPlaying(&playing);
    // An ended channel's handle is no longer valid, so the call fails and the source counts as
    // silent.
    if (m_Channel->getPaused(&paused) != FMOD_OK)
        return false;
    if (!m_PausedStart)
        return true;
    return playing && !paused;
}

// Unlike Stop, this leaves the source in the manager's lists and also has each filter on the game
// object clean up.
void AudioSource::Cleanup()
{
    StopChannels();
    ForEachAudioFilter(GetGameObjectPtr(), [](AudioFilter& filter) { filter.Cleanup(); });
}

// ---- life cycle

void AudioSource::Awaken(AwakenMode mode)
{
    Behaviour::Awaken(mode);
    ApplySettings();
    // Velocity is taken from the movement since m_LastPosition. Without a fresh start point, a
    // source that appears far from its old position would seem to have raced there in one update.
    if (IsActive() && (mode & (kAwakenLoadedFromFile | kAwakenFromScriptOrClone | kAwakenActivation)))
        m_LastPosition = GetWorldPosition();
}

// Enabling only schedules a call; the source enters the manager's lists later, through Play.
void AudioSource::AddToManager()
{
    if (!m_PlayOnAwake || !IsWorldPlaying())
        return;
    if (DelayedCallManager* calls =
            dynamic_object_cast<DelayedCallManager>(GetManagerPtrFromTable(kManagerDelayedCallManager)))
        calls->ScheduleCall(&AudioSource::PlayOnAwakeCallback, this, kPlayOnAwakeDelay, nullptr, 0.0f,
                            nullptr, kPlayOnAwakeCallMode);
}

void AudioSource::PlayOnAwakeCallback(Object* object, void*)
{
    auto* source = static_cast<AudioSource*>(object);
    // The conditions are tested again because the call comes later: by then a script may have
    // started the source, disabled it or turned play on awake off.
    if (!IsWorldPlaying() || source->IsPlaying() || !source->IsActive() || !source->m_PlayOnAwake)
        return;
    source->Play(0);
}

void AudioSource::RemoveFromManager()
{
    Stop();
}

void AudioSource::Deactivate(DeactivateMode mode)
{
    // A temporary deactivation leaves the sound running.
    if (mode == kDeactivateTemporary)
        return;
    Behaviour::Deactivate(mode);
    Stop();
}

// ---- per update

void AudioSource::DecideUpdateMode()
{
    if (m_UpdateMode == kAudioUpdateUndecided)
        m_UpdateMode = AudioManager::GetAutomaticUpdateMode(GetGameObjectPtr());
}

void AudioSource::Update()
{
    DecideUpdateMode();
    if (m_UpdateMode == kAudioUpdateFrame)
        UpdateChannels();
}

void AudioSource::FixedUpdate()
{
    DecideUpdateMode();
    if (m_UpdateMode == kAudioUpdateFixed)
        UpdateChannels();
}

void AudioSource::UpdateChannels()
{
    // Every channel moves from the position of the last update: the first
    // one refreshed must not leave the others without a velocity.
    const Vector3f from = m_LastPosition;
    Vector3f reached = from;
    const auto refresh = [&](FMOD::Channel* channel)
    {
        // UpdateChannel3D overwrites m_LastPosition, so it is put back before each channel. For a
        // move from 0 to 2, the second channel would otherwise measure from 2 to 2 and get no
        // velocity. The reached position is stored afterwards, and stays the old one if no channel
        // was alive.
        m_LastPosition = from;
        const bool alive = UpdateChannel3D(channel);
        if (alive)
            reached = m_LastPosition;
        m_LastPosition = reached;
        return alive;
    };
    for (auto it = m_OneShots.begin(); it != m_OneShots.end();)
    {
        OneShot* shot = *it;
        bool playing = true;
        shot->channel->isPlaying(&playing);
        if (playing && refresh(shot->channel))
        {
            ++it;
            continue;
        }
        // The one-shot has ended or its handle is no longer valid. Its record is freed here, and
        // erase yields the next element, so the loop advances only in the branch above.
        shot->channel->stop();
        delete shot;
        it = m_OneShots.erase(it);
    }
    if (m_Channel != nullptr)
    {
        bool paused = false;
        if (m_Channel->getPaused(&paused) == FMOD_ERR_INVALID_HANDLE)
            m_Channel = nullptr; // ended: nothing to stop
        else if (!paused)
            refresh(m_Channel);
    }
}

// Places one channel at the game object and sets what depends on the distance to the listener.
// False means the channel is gone and the caller may drop it; a missing transform or listener
// still gives true. On success m_LastPosition becomes the current position, so callers with
// several channels must restore it between calls.
bool AudioSource::UpdateChannel3D(FMOD::Channel* channel)
{
    if (channel == nullptr)
        return false;
    bool playing = false;
    if (channel->isPlaying(&playing) == FMOD_ERR_INVALID_HANDLE)
        return false;
    const Transform* transform = QueryComponent<Transform>();
    if (transform == nullptr)
        return true; // a detached source has no place to take
    const Vector3f position = transform->GetPosition();
    // The game object's own rigid body gives its velocity; otherwise the
    // movement since the last update does.
    Vector3f velocity;
    if (!ServiceSlot<PhysicsServices>::Get().GetRigidbodyVelocity(GetGameObject(), velocity))
    {
        const TimeManager* time = GetTimeManagerPtr();
        // Distance moved times the inverse frame time gives units per second: 0.5 units at an
        // inverse of 50 is 25. Without a time manager the bare movement is used.
        velocity = (position - m_LastPosition) * (time != nullptr ? time->GetInvDeltaTime() : 1.0f);
    }
    const FMOD_VECTOR orientation =
        ToKitVector(NormalizeSafe(transform->TransformDirection(Vector3f(0, 0, 1))));
    channel->set3DConeOrientation(&orientation);
    const FMOD_VECTOR kitPosition = ToKitVector(position), kitVelocity = ToKitVector(velocity);
    channel->set3DAttributes(&kitPosition, &kitVelocity);

    AudioManager* manager = GetAudioManagerPtr();
    const AudioListener* listener =
        manager != nullptr ? dynamic_object_cast<AudioListener>(manager->GetListener()) : nullptr;
    if (listener != nullptr)
    {
        const float distance = Magnitude(position - listener->GetLastPosition());
        channel->set3DPanLevel(EvaluateAtDistance(m_PanLevelCustomCurve, distance));
        if (GetAudioClip() != nullptr)
            channel->set3DSpread(EvaluateAtDistance(m_SpreadCustomCurve, distance) * kFullSpreadDegrees);
        Quelt::GameObject* gameObject = GetGameObjectPtr();
        auto* lowPass = gameObject != nullptr
                            ? static_cast<AudioLowPassFilter*>(
                                  gameObject->QueryComponentByClassID(ClassID_AudioLowPassFilter))
                            : nullptr;
        // A curve with a single key is a constant and leaves the filter's cutoff as it was set;
        // only two or more keys make it follow the distance.
        if (lowPass != nullptr && lowPass->GetCustomLowpassLevelCurve().GetKeyCount() > 1)
        {
            AnimationCurve& curve = lowPass->GetCustomLowpassLevelCurve();
            const std::pair<float, float> range = curve.GetRange();
            const float level = curve.Evaluate(std::clamp(distance, range.first, range.second));
            // Level 0 leaves the cutoff at 22000 Hz, 0.5 gives 11005 Hz and 1 gives 10 Hz, so a
            // higher level muffles more.
            lowPass->SetCutoffFrequency(22000.0f - 21990.0f * level);
            lowPass->Update();
            lowPass->SetDirty();
        }
    }
    m_LastPosition = position;
    return true;
}

// ---- routing

void AudioSource::AssignChannelGroup(FMOD::Channel* channel)
{
    AudioManager* manager = GetAudioManagerPtr();
    FMOD::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    if (system == nullptr)
        return;
    if (m_DryChannelGroup == nullptr)
    {
        system->createChannelGroup("Dry Group", &m_DryChannelGroup);
        if (FMOD::ChannelGroup* dry = manager->GetDryGroup())
            LogKitFailure(dry->addGroup(m_DryChannelGroup), __LINE__);
    }
    if (m_WetChannelGroup == nullptr)
    {
        LogKitFailure(system->createChannelGroup("Wet Group", &m_WetChannelGroup), __LINE__);
        if (FMOD::ChannelGroup* effects = manager->GetEffectsGroup())
            LogKitFailure(effects->addGroup(m_WetChannelGroup), __LINE__);
        // The filters belong to the wet group, so they are attached once when it is made. Channels
        // in the dry group bypass them.
        ApplyFilters();
    }
    if (channel != nullptr)
        channel->setChannelGroup(m_BypassEffects ? m_DryChannelGroup : m_WetChannelGroup);
}

void AudioSource::ApplyFilters()
{
    if (m_WetChannelGroup != nullptr)
        AttachAudioFilters(GetGameObjectPtr(), *m_WetChannelGroup, kAudioSourceSource);
}
