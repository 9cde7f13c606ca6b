#pragma once
// The component that plays an audio clip at its game object's place. It owns
// at most one main channel (Play) and any number of one-shot channels
// (PlayOneShot), keeps the playback settings and applies each one at once to
// every channel it owns. The audio manager keeps the playing sources in its
// lists, starts scheduled ones, runs their per-frame or per-fixed-step update
// and works out their distance attenuation in the rolloff callback.
//
// Routing: the source's channels play through two kit groups of its own,
// "Dry Group" under the manager's dry group (effects bypassed) and "Wet Group"
// under its effects group, which also carries the units of the game object's
// filter components. Both are made on first need and released when it stops.
//
// Setters: with a main channel the kit takes the value and the source reads
// back what it kept; without one the value is stored, clamped. One-shot
// channels then get the stored value.

#include "External/AudioKit/AudioKit.h"
#include "External/AudioKit/HeldChannel.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <vector>

class AudioSource;
class AudioClip;
using AudioSourceListNode = ListNode<AudioSource>;

// The rolloff modes of a source.
enum AudioRolloffMode : std::int32_t
{
    kRolloffLogarithmic = 0,
    kRolloffLinear = 1,
    kRolloffCustom = 2,
};

// A source's update mode: decided at its first update and kept.
enum AudioUpdateMode : int
{
    kAudioUpdateUndecided = 0,
    kAudioUpdateFixed = 1,
    kAudioUpdateFrame = 2,
};

// A one-shot play. A channel's user data is the source itself, or the address
// of one of these with its lowest bit set.
struct OneShot
{
    HeldChannel channel;
    AudioClip* clip = nullptr;
    float volumeScale = 1.0f;
    AudioSource* audioSource = nullptr;
};
constexpr std::uintptr_t kOneShotUserDataBit = 1;

class AudioSource : public AudioBehaviour
{
    REGISTER_DERIVED_CLASS(AudioSource, AudioBehaviour)
    DECLARE_OBJECT_SERIALIZE(AudioSource)
public:
    AudioSource(BaseAllocator* allocator, ObjectCreationMode mode);
    ~AudioSource() override;

    static void PostInitializeClass();

    // Behaviour::Awaken, then the settings; a loaded or activated source
    // takes its place as its last position.
    void Awaken(AwakenMode mode) override;
    // The repairs of loaded values.
    void CheckConsistency() override;
    void SetDefaultValues() override;
    // Kept sources ride through a level load playing; otherwise it stops.
    void Deactivate(DeactivateMode mode) override;

    // From the manager: the channels' 3-D state, in the frame (update mode 2)
    // or in the fixed step (1).
    void Update() override;
    void FixedUpdate() override;

    // Plays the clip on a new main channel from the next audio update (or
    // `delay` DSP-clock ticks after it); a paused main channel resumes
    // instead. Also unpauses the one-shots.
    virtual void Play(std::uint64_t delay);
    // The clip once on an extra channel at volume x volumeScale.
    void PlayOneShot(AudioClip& clip, float volumeScale);
    // Pauses the main channel and every one-shot.
    virtual void Pause();
    // Stops and forgets every channel and leaves the manager's lists.
    void Stop();
    // A scheduled source counts as playing before the manager starts it.
    virtual bool IsPlaying();
    // The kit is closing: every channel, group and filter unit goes; the
    // source keeps its place in the manager's lists so that a resume after
    // the rebuild plays it again.
    virtual void Cleanup();

    // Prunes finished one-shots and refreshes every playing channel.
    void UpdateChannels();
    // Position, velocity, cone and the distance curves of one channel; false
    // when the channel is gone.
    bool UpdateChannel3D(FMOD::Channel* channel);
    // Makes both groups when missing and routes the channel (when given) by
    // the bypass flag.
    void AssignChannelGroup(FMOD::Channel* channel);
    // Moves the filter units of the game object into the wet group.
    void ApplyFilters();
    // Every setter with its stored value, in a fixed order.
    void ApplySettings();

    void SetVolume(float volume);
    float GetVolume() const { return m_Volume; }
    void SetPitch(float pitch);
    float GetPitch() const { return m_Pitch; }
    void SetLoop(bool loop);
    bool GetLoop() const { return m_Loop; }
    void SetMute(bool mute);
    bool GetMute() const { return m_Mute; }
    void SetPriority(int priority);
    int GetPriority() const { return m_Priority; }
    void SetDopplerLevel(float level);
    float GetDopplerLevel() const { return m_DopplerLevel; }
    void SetMinDistance(float distance);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMaxDistance(float distance);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetPan(float pan);
    float GetPan() const { return m_Pan; }
    void SetBypassEffects(bool bypass);
    bool GetBypassEffects() const { return m_BypassEffects; }
    void SetConeInsideAngle(float angle);
    void SetConeOutsideAngle(float angle);
    void SetConeOutsideVolume(float volume);
    float GetConeInsideAngle() const { return m_ConeInsideAngle; }
    float GetConeOutsideAngle() const { return m_ConeOutsideAngle; }
    float GetConeOutsideVolume() const { return m_ConeOutsideVolume; }
    int GetRolloffMode() const { return m_RolloffMode; }
    void SetRolloffMode(int mode) { m_RolloffMode = mode; }
    bool GetPlayOnAwake() const { return m_PlayOnAwake; }
    void SetPlayOnAwake(bool play) { m_PlayOnAwake = play; }
    AnimationCurve& GetCustomRolloffCurve() { return m_RolloffCustomCurve; }
    AnimationCurve& GetPanLevelCurve() { return m_PanLevelCustomCurve; }
    AnimationCurve& GetSpreadCurve() { return m_SpreadCustomCurve; }

    AudioClip* GetAudioClip() const;
    void SetAudioClip(AudioClip* clip);
    const std::vector<OneShot*>& GetOneShots() const { return m_OneShots; }
    FMOD::ChannelGroup* GetDryChannelGroup() const { return m_DryChannelGroup; }
    FMOD::ChannelGroup* GetWetChannelGroup() const { return m_WetChannelGroup; }
    int GetUpdateMode() const { return m_UpdateMode; }
    const Vector3f& GetLastPosition() const { return m_LastPosition; }

    HeldChannel m_Channel;
    // True: the channel stays paused when the manager starts it.
    bool m_PausedStart = true;
    // In the manager's playing or paused list.
    AudioSourceListNode m_PlayingNode{this};
    // In the manager's scheduled list, with the start delay (DSP-clock ticks)
    // and a value the manager keeps for the source.
    AudioSourceListNode m_ScheduledNode{this};
    std::uint64_t m_ScheduledDelay = 0;
    std::uint32_t m_ScheduledExtra = 0;

protected:
    // Enabled on an active game object: plays on awake (a delayed call).
    void AddToManager() override;
    // Disabled or deactivated: stops.
    void RemoveFromManager() override;

private:
    void DidAddComponent(Component* component);
    static void PlayOnAwakeCallback(Object* object, void* userData);
    void DecideUpdateMode();
    // The three cone values through the setter pattern.
    void SetConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    // Stops every channel and releases the groups (Stop without leaving the lists).
    void StopChannels();
    void ReleaseChannelGroups();

    PPtr<AudioClip> m_AudioClip;
    bool m_PlayOnAwake = true;
    float m_Volume = 1.0f;
    float m_Pitch = 1.0f;
    bool m_Loop = false;
    bool m_Mute = false;
    std::int32_t m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    float m_Pan = 0.0f;
    std::int32_t m_RolloffMode = kRolloffLogarithmic;
    bool m_BypassEffects = false;
    AnimationCurve m_RolloffCustomCurve;
    AnimationCurve m_PanLevelCustomCurve;
    AnimationCurve m_SpreadCustomCurve;

    float m_ConeInsideAngle = 360.0f;
    float m_ConeOutsideAngle = 360.0f;
    float m_ConeOutsideVolume = 1.0f;
    std::vector<OneShot*> m_OneShots;
    std::uint32_t m_StartSample = 0;
    int m_UpdateMode = kAudioUpdateUndecided;
    Vector3f m_LastPosition = Vector3f::zero;
    FMOD::ChannelGroup* m_DryChannelGroup = nullptr;
    FMOD::ChannelGroup* m_WetChannelGroup = nullptr;
};

// Enters the source class (and its bases) in the class registry.
void RegisterClass_AudioSource();
