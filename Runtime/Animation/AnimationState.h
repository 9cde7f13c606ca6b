#pragma once
// The run-time record of one clip playing on one Animation component: the
// unwrapped time (double) and the wrapped time the curves are sampled at,
// weight, speed, wrap mode, layer, fading, the enabled flag and the next
// event to fire. The component owns its states and advances every enabled
// one once per animation update (UpdateAnimation), which also walks the
// clip's events between the old and the new time.
//
//   state->Init("Run", clip, GetTimeManager().GetCurTime(), kWrapLoop, false);
//   state->SetEnabled(true);
//   state->SetWeightTargetImmediate(1.0f, false);
//   state->UpdateAnimation(now, animation);   // true: a fade-out stopped it
//
// m_Curves maps every bound curve of the owner to the clip curve this state
// drives it with (or null); a queued clone shares the array of the state it
// was cloned from. Main thread only.

#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class Animation;
class AnimationClip;
class Transform;
class TrackedMonoReference;
typedef struct _MonoObject MonoObject;
typedef struct _MonoClass MonoClass;

// How a state's time is wrapped into its clip's range.
enum AnimationWrapMode : std::int32_t
{
    kWrapDefault = 0,
    kWrapOnce = 1,
    kWrapLoop = 2,
    kWrapPingPong = 4,
    kWrapClampForever = 8,
};

// How a state is blended with the others.
enum AnimationBlendMode : std::int32_t
{
    kBlendModeBlend = 0,
    kBlendModeAdditive = 1,
};

// Bits of a state's (and its owner's) dirty mask.
enum AnimationDirtyBits : std::uint32_t
{
    kAnimationRebind = 0x1,
    kAnimationResort = 0x2,
};

class AnimationState
{
public:
    // One entry per bound curve: an AnimationCurve, AnimationCurveVec3 or
    // AnimationCurveQuat of the clip, as the bound curve's type says.
    using CurveArray = void**;

    AnimationState();
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    // A null clip keeps the name and range this state had.
    void Init(const std::string& name, AnimationClip* clip, double globalTime, int wrapMode, bool isClone);

    // Turning on sets the last global time to the current time, so the
    // first advance does not jump.
    void SetEnabled(bool enabled);
    bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }

    void SetTime(float seconds);
    double GetTime() const { return m_Time; }
    float GetWrappedTime() const { return m_WrappedTime; }
    void SetWrapMode(int wrapMode);
    int GetWrapMode() const { return m_WrapMode; }
    // The time mapped into the clip range by the wrap mode.
    float WrapTime(float time) const;

    // Starts a fade toward target over length seconds of unscaled time; a
    // running fade to the same target that is faster keeps its speed.
    void SetupFading(float target, float length, bool stopWhenFadedOut);
    void SetWeightTargetImmediate(float weight, bool stopWhenFadedOut);
    void SetFadeOutLength(float length) { m_FadeOutLength = length; }
    // Disables the state at time 0; an enabled queued clone is marked for
    // deletion by its owner.
    void Stop();

    // Advances the time, walks the events and the fades; true when a
    // completed fade-out stopped the state.
    bool UpdateAnimation(double globalTime, Animation& sender);
    // Fires the clip's events from the current wrapped time to target in the
    // direction given; false when a callback moved the time (the walk ends).
    bool FireEvents(float target, bool forward, Animation& sender, float base, double offset, bool mirrored);

    float GetNormalizedSpeed() const { return m_Speed / m_ClipRange.second; }
    float GetNormalizedTime() const { return static_cast<float>(m_Time / m_ClipRange.second); }

    // The curve array: owned, shared with the parent (queued clones) or none.
    void AllocateCurves(int count);
    void CleanupCurves();
    void ShareCurves(const AnimationState& source);
    CurveArray GetCurves() const { return m_Curves; }
    bool OwnsCurves() const { return (m_Flags & kOwnsCurves) != 0; }

    // True when no mixing transform is set, or the transform is one of them
    // (or below one that includes its descendants).
    bool ShouldMixTransform(Transform* transform) const;
    void AddMixingTransform(Transform& transform, bool recursive);

    // The wrapper scripts see (made on first use), and its release: the
    // wrapper's pointer is cleared so no script reaches a gone state.
    MonoObject* GetOrCreateManagedWrapper(MonoClass* managedClass);
    void ReleaseManagedWrapper();

    // The clip's change notification (null: the clip is going away), and
    // its registration with every clip.
    static void DidModifyClip(AnimationClip* clip, List<AnimationState>& users);
    static void InitializeClass();
    static void CleanupClass();

    // Plain fields.
    const std::string& GetName() const { return m_Name; }
    const std::string& GetParentName() const { return m_ParentName; }
    void SetParentName(const std::string& name) { m_ParentName = name; }
    AnimationClip* GetClip() const { return m_Clip; }
    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight) { m_Weight = weight; }
    int GetLayer() const { return m_Layer; }
    void SetLayer(int layer)
    {
        m_Layer = layer;
        m_DirtyMask |= kAnimationResort;
    }
    float GetSpeed() const { return m_Speed; }
    void SetSpeed(float speed) { m_Speed = m_EffectiveSpeed = speed; }
    float GetEffectiveSpeed() const { return m_EffectiveSpeed; }
    void SetEffectiveSpeed(float speed) { m_EffectiveSpeed = speed; }
    int GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int mode) { m_BlendMode = mode; }
    float GetStopTime() const { return m_StopTime; }
    float GetFadeOutLength() const { return m_FadeOutLength; }
    float GetTargetWeight() const { return m_TargetWeight; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    bool IsFading() const { return (m_Flags & kFading) != 0; }
    bool GetStopWhenFadedOut() const { return (m_Flags & kStopWhenFadedOut) != 0; }
    bool GetAutoCleanup() const { return (m_Flags & kAutoCleanup) != 0; }
    void SetAutoCleanup() { m_Flags |= kAutoCleanup; }
    bool ShouldCleanup() const { return (m_Flags & kShouldCleanup) != 0; }
    void SetShouldCleanup() { m_Flags |= kShouldCleanup; }
    bool HasEvents() const { return (m_Flags & kHasEvents) != 0; }
    bool IsClone() const { return m_IsClone; }
    int GetEventIndex() const { return m_EventIndex; }
    std::uint32_t GetDirtyMask() const { return m_DirtyMask; }
    void ClearDirtyMask() { m_DirtyMask = 0; }
    std::pair<float, float> GetClipRange() const { return m_ClipRange; }
    // The owner's final sample of a stopped state swaps these in and out.
    float& WrappedTimeForSample() { return m_WrappedTime; }
    float& StopWrappedTime() { return m_StopWrappedTime; }
    float& SavedWeight() { return m_SavedWeight; }
    void SetEnabledFlag(bool enabled)
    {
        if (enabled)
            m_Flags |= kEnabled;
        else
            m_Flags &= ~kEnabled;
    }

private:
    enum Flags : std::uint8_t
    {
        kFading = 0x01,
        kEnabled = 0x02,
        kStopWhenFadedOut = 0x04,
        kAutoCleanup = 0x08,
        kOwnsCurves = 0x10,
        kFadeOutStarted = 0x20,
        kShouldCleanup = 0x40,
        kHasEvents = 0x80,
    };
    // Event index values besides a position in the list.
    static constexpr int kEventIndexUnknown = -1;
    static constexpr int kEventIndexNone = -2;

    // The new wrapped time of an advance by `scaled` seconds, walking the
    // events on the way when the clip has any.
    float AdvanceAndWalkEvents(float scaled, Animation& sender);
    void SetFlag(std::uint8_t flag, bool on)
    {
        if (on)
            m_Flags |= flag;
        else
            m_Flags &= static_cast<std::uint8_t>(~flag);
    }

    std::unique_ptr<TrackedMonoReference> m_ScriptingHandle;
    CurveArray m_Curves = nullptr;
    float m_Weight = 0.0f;
    float m_WrappedTime = 0.0f;
    double m_Time = 0.0;
    double m_LastGlobalTime = 0.0;
    int m_Layer = 0;
    float m_Speed = 1.0f;
    float m_EffectiveSpeed = 1.0f;
    float m_StopTime = 0.0f;
    float m_FadeOutLength = 0.0f;
    float m_TargetWeight = 0.0f;
    std::uint8_t m_Flags = 0;
    bool m_IsClone = false;
    int m_EventIndex = kEventIndexUnknown;
    std::uint32_t m_DirtyMask = 0;
    int m_WrapMode = kWrapDefault;
    int m_BlendMode = kBlendModeBlend;
    float m_FadeSpeed = 0.0f;
    float m_StopWrappedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    std::pair<float, float> m_ClipRange{0.0f, 0.0f};
    AnimationClip* m_Clip = nullptr;
    ListNode<AnimationState> m_ClipUserNode{this};
    std::string m_Name;
    std::string m_ParentName;
    // Transform instance ID -> its descendants are included too.
    std::map<int, bool> m_MixingTransforms;
};
