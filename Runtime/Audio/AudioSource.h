#pragma once
// The audio source as the audio manager drives it: its main channel, the
// paused-start flag, the two list nodes (playing and scheduled) with the start
// delay, and the rolloff settings the 3-D rolloff callback reads. Playing a
// clip (the channel a play makes) is the concrete source's: MakeChannel.

#include "External/AudioKit/AudioKit.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Audio/AudioBehaviour.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>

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

// A one-shot play. A channel's user data is the source itself, or the address
// of one of these with its lowest bit set.
struct OneShot
{
    FMOD::Channel* channel = nullptr;
    AudioClip* clip = nullptr;
    float volumeScale = 1.0f;
    AudioSource* audioSource = nullptr;
};
constexpr std::uintptr_t kOneShotUserDataBit = 1;

class AudioSource : public AudioBehaviour
{
    REGISTER_DERIVED_ABSTRACT_CLASS(AudioSource, AudioBehaviour)
public:
    AudioSource(BaseAllocator* allocator, ObjectCreationMode mode) : AudioBehaviour(allocator, mode) {}

    // The channel exists and the kit says it plays (also while paused).
    virtual bool IsPlaying();
    // The main channel pauses and stays paused when started.
    virtual void Pause();
    // A paused channel continues at once (back in the manager's playing
    // list); otherwise a new channel starts `delay` DSP-clock ticks after the
    // next audio update.
    virtual void Play(std::uint64_t delay);
    // Stops the channel and forgets it (the kit is closing).
    virtual void Cleanup();

    float GetMinDistance() const { return m_MinDistance; }
    float GetMaxDistance() const { return m_MaxDistance; }
    int GetRolloffMode() const { return m_RolloffMode; }
    AnimationCurve& GetCustomRolloffCurve() { return m_RolloffCustomCurve; }
    void SetMinDistance(float distance) { m_MinDistance = distance; }
    void SetMaxDistance(float distance) { m_MaxDistance = distance; }
    void SetRolloffMode(int mode) { m_RolloffMode = mode; }

    FMOD::Channel* m_Channel = nullptr;
    // True: the channel stays paused when the manager starts it.
    bool m_PausedStart = false;
    // In the manager's playing or paused list.
    AudioSourceListNode m_PlayingNode{this};
    // In the manager's scheduled list, with the start delay (DSP-clock ticks)
    // and a value the manager keeps for the source.
    AudioSourceListNode m_ScheduledNode{this};
    std::uint64_t m_ScheduledDelay = 0;
    std::uint32_t m_ScheduledExtra = 0;

protected:
    // A new paused channel for the source's clip, or null.
    virtual FMOD::Channel* MakeChannel() { return nullptr; }

private:
    float m_MinDistance = 1.0f;
    float m_MaxDistance = 500.0f;
    std::int32_t m_RolloffMode = kRolloffLogarithmic;
    AnimationCurve m_RolloffCustomCurve;
};

// Enters the source class (and its bases) in the class registry.
void RegisterClass_AudioSource();
