/*
 * Advances one playing clip through time, weight and events. UpdateAnimation turns the global time
 * into a step, AdvanceAndWalkEvents moves the unwrapped time and works out the wrapped one,
 * FireEvents calls the events passed on the way, and the fade is applied last. Event callbacks may
 * change the state in the middle of a step, so the callers compare the wrapped time and the event
 * index afterwards instead of overwriting them. The clip keeps a list of the states using it and
 * reports changes through DidModifyClip, which works only between InitializeClass and
 * CleanupClass.
 */
#include "Runtime/Animation/AnimationState.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/MonoObjectBinding.h"

#include <cmath>
#include <limits>

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();

double CurrentAnimationTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

// Floor rather than truncation keeps the result at or above zero for negative t: t = -0.25 with
// length 1 gives -0.25 + 1 = 0.75.
double RepeatDouble(double t, double length)
{
    return t - length * std::floor(t / length);
}

// The number of the ping-pong half cycle t lies in.
int PingPongCycle(double t, float start, float length)
{
    float k = static_cast<float>((t - start) / length);
    // The cast below cuts towards zero, so negative values are first pushed down by almost one to
    // act like floor: -0.5 becomes about -1.5 and lands in cycle -1, not in cycle 0.
    if (k < 0.0f)
        k -= 0.99999994f;
    return static_cast<int>(k);
}
} // namespace

AnimationState::AnimationState() = default;

AnimationState::~AnimationState()
{
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    m_Name.clear();
    CleanupCurves();
    // Leaves the clip's user list, so a later clip notification does not reach a destroyed state.
    m_ClipUserNode.RemoveFromList();
    ReleaseManagedWrapper();
}

void AnimationState::Init(const std::string& name, AnimationClip* clip, double globalTime, int wrapMode,
                          bool isClone)
{
    m_IsClone = isClone;
    m_Clip = clip;
    SetFlag(kHasEvents, false);
    if (clip != nullptr)
    {
        m_ClipRange = clip->GetRange();
        clip->GetUsers().PushBack(m_ClipUserNode);
        m_Name = name;
        SetFlag(kHasEvents, !clip->GetEvents().empty());
    }
    // Drops the fade and cleanup bits of an earlier use but keeps kOwnsCurves; without that bit
    // CleanupCurves would not free an array this state still owns.
    m_Flags &= kEnabled | kOwnsCurves | kHasEvents;
    m_EventIndex = kEventIndexUnknown;
    m_Time = 0.0;
    m_BlendMode = kBlendModeBlend;
    m_Weight = 0.0f;
    m_FadeOutLength = 0.0f;
    m_WrappedTime = 0.0f;
    // Needs the clip range set above, because the stop time is derived from its end.
    SetWrapMode(wrapMode);
    SetTime(0.0f);
    m_Layer = 0;
    m_LastGlobalTime = globalTime;
    m_Speed = m_EffectiveSpeed = 1.0f;
    SetFlag(kEnabled, false);
    m_DirtyMask = kAnimationRebind | kAnimationResort;
}

void AnimationState::SetEnabled(bool enabled)
{
    // Enabling a state that is already on leaves the last global time alone, so no elapsed time is
    // lost.
    if (enabled && !GetEnabled())
        m_LastGlobalTime = CurrentAnimationTime();
    SetFlag(kEnabled, enabled);
}

void AnimationState::SetTime(float seconds)
{
    m_Time = seconds;
    m_WrappedTime = WrapTime(seconds);
    // The stored index belongs to the old time. Marking it unknown makes the next FireEvents
    // search again, and also tells a FireEvents that is in the middle of a callback that the time
    // was moved.
    m_EventIndex = kEventIndexUnknown;
}

void AnimationState::SetWrapMode(int wrapMode)
{
    m_WrapMode = wrapMode;
    // An infinite stop time keeps UpdateAnimation from starting the fade-out at the clip's end, so
    // looping, ping-pong and clamped states run until something else stops them.
    m_StopTime = (wrapMode == kWrapDefault || wrapMode == kWrapOnce) ? m_ClipRange.second : kInfinity;
    m_WrappedTime = WrapTime(static_cast<float>(m_Time));
}

float AnimationState::WrapTime(float time) const
{
    const float start = m_ClipRange.first;
    const float end = m_ClipRange.second;
    // The range is half open: a time exactly at the end is wrapped, which gives the start for a
    // loop and the end for the clamping modes.
    if (time >= start && time < end)
        return time;
    // With a range of 1 to 3 and time 3.5, a loop gives 1 + 0.5 = 1.5, ping-pong gives 1 + 1.5 =
    // 2.5, the clamping modes give 3 and the default mode leaves 3.5.
    switch (m_WrapMode)
    {
    case kWrapLoop:
        return start + Repeat(time - start, end - start);
    case kWrapPingPong:
        return start + PingPong(time - start, end - start);
    case kWrapOnce:
    case kWrapClampForever:
        return time >= end ? end : start;
    default:
        return time;
    }
}

void AnimationState::SetupFading(float target, float length, bool stopWhenFadedOut)
{
    // Weight change per second: from 0.2 to 1 over 0.4 s is 2. Very short lengths use a factor of
    // 1000 instead of dividing by a value near zero.
    float speed =
        static_cast<double>(length) > 0.001 ? (target - m_Weight) / length : (target - m_Weight) * 1000.0f;
    const bool keepFaster =
        IsFading() && std::fabs(m_TargetWeight - target) < 1e-4f && std::fabs(m_FadeSpeed) > std::fabs(speed);
    if (!keepFaster)
        m_FadeSpeed = speed;
    m_TargetWeight = target;
    SetFlag(kFading, true);
    SetFlag(kStopWhenFadedOut, stopWhenFadedOut);
    SetFlag(kFadeOutStarted, false);
    // A state already at its target would get speed zero, and the completion test in
    // UpdateAnimation could then not be met. The large speed overshoots on the next positive step,
    // so the fade ends and a requested stop still happens.
    if (std::fabs(m_FadeSpeed) < 1e-4f)
        m_FadeSpeed = 1000.0f;
}

void AnimationState::SetWeightTargetImmediate(float weight, bool stopWhenFadedOut)
{
    m_Weight = weight;
    SetFlag(kStopWhenFadedOut, stopWhenFadedOut);
    SetFlag(kFading, false);
    SetFlag(kFadeOutStarted, false);
}

void AnimationState::Stop()
{
    // Tested before the enabled flag is cleared below, as only a state that was running is marked
    // for cleanup.
    if (GetEnabled() && GetAutoCleanup())
        SetFlag(kShouldCleanup, true);
    SetFlag(kEnabled, false);
    SetTime(0.0f);
    SetFlag(kFading, false);
    SetFlag(kStopWhenFadedOut, false);
}

float AnimationState::AdvanceAndWalkEvents(float scaled, Animation& sender)
{
    // The unwrapped time moves before any event fires, so a callback that sets the time has the
    // last word on it.
    m_Time += scaled;
    const float candidate = m_WrappedTime + scaled;
    const bool forward = m_EffectiveSpeed >= 0.0f;
    const float start = m_ClipRange.first;
    const float end = m_ClipRange.second;
    const float length = end - start;
    const bool walk = HasEvents() && m_Clip != nullptr;

    switch (m_WrapMode)
    {
    case kWrapLoop:
    {
        if (candidate >= end || candidate < start)
        {
            const float wrapped = static_cast<float>(start + RepeatDouble(m_Time - start, length));
            if (!walk)
                return wrapped;
            if (candidate >= end)
            {
                // c is the unwrapped time at which the cycle being left began. With a range of 0
                // to 2 and a step from 1.9 to 2.3, wrapped is 0.3 and c is 0; the second walk uses
                // c + length = 2 for the new cycle.
                const double c = m_Time - (wrapped - start) - length;
                // Only a walk that was not interrupted goes on past the wrap. False also covers a
                // clip lost in a callback, which keeps the code below from using a null clip.
                if (FireEvents(end, forward, sender, start, c, false))
                {
                    m_EventIndex = 0;
                    FireEvents(wrapped, forward, sender, start, c + length, false);
                }
            }
            else
            {
                // The backward counterpart: from 0.2 to -0.3 in a range of 0 to 2, wrapped is 1.7
                // and c is 0, and the cycle entered starts at c - length = -2.
                const double c = m_Time + (end - wrapped);
                if (FireEvents(start, forward, sender, start, c, false))
                {
                    m_EventIndex = static_cast<int>(m_Clip->GetEvents().size()) - 1;
                    FireEvents(wrapped, forward, sender, start, c - length, false);
                }
            }
            return wrapped;
        }
        if (walk)
            FireEvents(candidate, forward, sender, start, m_Time - (candidate - start), false);
        return candidate;
    }
    case kWrapOnce:
    case kWrapClampForever:
    {
        const float wrapped = m_Time < start ? start : (m_Time > end ? end : static_cast<float>(m_Time));
        // Base and offset are both start and cancel out, so an event's unwrapped time is simply
        // its clip time.
        if (walk)
            FireEvents(static_cast<float>(m_Time), forward, sender, start, start, false);
        return wrapped;
    }
    case kWrapDefault:
        if (walk)
            FireEvents(candidate, forward, sender, start, start, false);
        return candidate;
    default:
    {
        const double before = m_Time - scaled;
        const float wrapped = start + PingPong(static_cast<float>(m_Time) - start, length);
        if (!walk)
            return wrapped;
        const int oldCycle = PingPongCycle(before, start, length);
        const int newCycle = PingPongCycle(m_Time, start, length);
        // In odd half cycles the wrapped time runs against the playing direction: in a range of 0
        // to 2, time 2.5 lies in cycle 1 at wrapped 1.5, and it falls while the speed is positive.
        const bool newForward = forward != ((newCycle & 1) != 0);
        if (oldCycle == newCycle)
        {
            FireEvents(wrapped, newForward, sender, start, m_Time - (wrapped - start), false);
        }
        else if (newForward)
        {
            // Turned at the start.
            const double o = forward ? m_Time - (wrapped - start) : m_Time + (wrapped - start);
            // o is the unwrapped time of the turn. In a range of 0 to 2, a step from 3.8 to 4.3
            // has wrapped 0.3 and o = 4; the mirrored walk maps an event at 0.1 to 4 - 0.1 = 3.9.
            if (FireEvents(start, false, sender, start, o, forward))
            {
                const AnimationClip::Events& events = m_Clip->GetEvents();
                // The walk down to the start has already fired an event lying exactly on it, so
                // the way back begins at the second one rather than firing it twice.
                m_EventIndex = (!events.empty() && events.front().time == start) ? 1 : 0;
                FireEvents(wrapped, true, sender, end, o, !forward);
            }
        }
        else
        {
            // Turned at the end.
            const double o = forward ? m_Time - (end - wrapped) : m_Time + (end - wrapped);
            // Here o is the turn at the end: a step from 1.8 to 2.3 in a range of 0 to 2 has
            // wrapped 1.7 and o = 2.
            if (FireEvents(end, true, sender, end, o, !forward))
            {
                const AnimationClip::Events& events = m_Clip->GetEvents();
                const int count = static_cast<int>(events.size());
                m_EventIndex = (!events.empty() && events.back().time == end) ? count - 2 : count - 1;
                FireEvents(wrapped, false, sender, start, o, forward);
            }
        }
        return wrapped;
    }
    }
}

bool AnimationState::UpdateAnimation(double globalTime, Animation& sender)
{
    // Subtracted as doubles and narrowed afterwards, so small steps stay exact when the global
    // time is large.
    const float deltaTime = static_cast<float>(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;
    const float scaled = deltaTime * m_EffectiveSpeed;
    // A paused state with speed zero skips the time and its events, but its fade below still runs
    // on unscaled time.
    if (scaled != 0.0f)
    {
        const float oldWrapped = m_WrappedTime;
        const float wrapped = AdvanceAndWalkEvents(scaled, sender);
        // A different value means a callback moved the state during the walk, and its choice is
        // kept.
        if (m_WrappedTime == oldWrapped)
            m_WrappedTime = wrapped;
    }

    // With a stop time of 2 and a fade-out of 0.3 s, the fade begins once the time passes 1.7. The
    // flag keeps later updates from starting it again.
    if (m_Time > m_StopTime - m_FadeOutLength && !(m_Flags & kFadeOutStarted))
    {
        SetupFading(0.0f, m_FadeOutLength, true);
        // Set after SetupFading, which clears this flag.
        SetFlag(kFadeOutStarted, true);
    }

    if (IsFading())
    {
        m_Weight += deltaTime * m_FadeSpeed;
        // The direction of the speed decides which side of the target counts as past it; the
        // weight is then put exactly on the target.
        const bool done = (m_FadeSpeed > 0.0f && m_Weight > m_TargetWeight) ||
                          (m_FadeSpeed <= 0.0f && m_Weight < m_TargetWeight);
        if (done)
        {
            m_Weight = m_TargetWeight;
            SetFlag(kFading, false);
            SetFlag(kFadeOutStarted, false);
            if (GetStopWhenFadedOut())
            {
                // Saved before Stop, which puts the wrapped time back to that of time 0.
                m_StopWrappedTime = m_WrappedTime;
                Stop();
                return true;
            }
        }
    }
    return false;
}

bool AnimationState::FireEvents(float target, bool forward, Animation& sender, float base, double offset,
                                bool mirrored)
{
    if (m_Clip == nullptr)
        return false;
    // Finds the next event in the walking direction. With events at 0.5, 1.0 and 1.5 and a wrapped
    // time of 1.0, both directions pick index 1, since an event at the current time counts.
    if (m_EventIndex == kEventIndexUnknown)
    {
        const AnimationClip::Events& events = m_Clip->GetEvents();
        const int count = static_cast<int>(events.size());
        m_EventIndex = kEventIndexNone;
        if (forward)
        {
            for (int i = 0; i < count; ++i)
                if (events[static_cast<size_t>(i)].time >= m_WrappedTime)
                {
                    m_EventIndex = i;
                    break;
                }
        }
        else
        {
            for (int i = count - 1; i >= 0; --i)
                if (events[static_cast<size_t>(i)].time <= m_WrappedTime)
                {
                    m_EventIndex = i;
                    break;
                }
        }
    }

    const float startWrapped = m_WrappedTime;
    const bool positiveSpeed = m_EffectiveSpeed > 0.0f;
    // The list is read again after every call: the method may change the
    // state, and a destroyed clip leaves the state without one.
    while (m_Clip != nullptr && m_EventIndex >= 0 &&
           m_EventIndex < static_cast<int>(m_Clip->GetEvents().size()))
    {
        AnimationEvent& event = m_Clip->GetEvents()[static_cast<size_t>(m_EventIndex)];
        const float t = event.time;
        // An event exactly on the target still fires. One beyond it stays as the current index,
        // ready for the next update.
        if ((forward && t > target) || (!forward && t < target))
            return true;
        const int fired = m_EventIndex;
        event.Fire(*this, sender);
        // The index is still valid, so the callback did not reset it and the walk moves on to the
        // neighbour.
        if (m_EventIndex >= 0)
        {
            m_EventIndex += forward ? 1 : -1;
            continue;
        }
        // The index was reset during the call, as SetTime does. If the callback also reversed the
        // speed but left the wrapped time as it was, the state is placed on the event itself.
        const bool flipped = (m_EffectiveSpeed > 0.0f) != positiveSpeed;
        if (flipped && m_WrappedTime == startWrapped)
        {
            m_WrappedTime = t;
            // Rebuilds the unwrapped time from the event's time: t = 0.5, base 0 and offset 4 give
            // 4.5, or 3.5 when mirrored.
            m_Time = (mirrored ? -(t - base) : (t - base)) + offset;
            // Continues with the event on the other side, so the one just fired is not the first
            // to fire on the way back.
            if (m_EffectiveSpeed != 0.0f)
                m_EventIndex = forward ? fired - 1 : fired + 1;
        }
        return false;
    }
    return m_Clip != nullptr;
}

void AnimationState::AllocateCurves(int count)
{
    CleanupCurves();
    // The trailing parentheses set every entry to null, meaning no clip curve is bound; a negative
    // count is taken as zero.
    m_Curves = new void*[static_cast<size_t>(count > 0 ? count : 0)]();
    SetFlag(kOwnsCurves, true);
}

void AnimationState::CleanupCurves()
{
    // A shared array belongs to the state it came from and is only forgotten here.
    if (OwnsCurves())
        delete[] m_Curves;
    m_Curves = nullptr;
    SetFlag(kOwnsCurves, false);
}

void AnimationState::ShareCurves(const AnimationState& source)
{
    CleanupCurves();
    // The ownership flag stays off after CleanupCurves, so the source must keep its array for as
    // long as this state uses it.
    m_Curves = source.m_Curves;
}

bool AnimationState::ShouldMixTransform(Transform* transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    if (transform == nullptr)
        return false;
    for (const auto& [instanceID, recursive] : m_MixingTransforms)
    {
        if (instanceID == transform->GetInstanceID())
            return true;
        if (!recursive)
            continue;
        // Looked up by ID each time instead of holding a pointer; an entry whose transform is no
        // longer found is passed over.
        auto* mixing = dynamic_object_cast<Transform>(Object::FindByInstanceID(instanceID));
        if (mixing != nullptr && transform->IsChildOrSameTransform(*mixing))
            return true;
    }
    return false;
}

void AnimationState::AddMixingTransform(Transform& transform, bool recursive)
{
    // Adding the same transform again replaces its recursive setting.
    m_MixingTransforms[transform.GetInstanceID()] = recursive;
}

MonoObject* AnimationState::GetOrCreateManagedWrapper(MonoClass* managedClass)
{
    if (m_ScriptingHandle == nullptr)
        m_ScriptingHandle = std::make_unique<TrackedMonoReference>();
    return GetOrCreateTrackedMonoObject(m_ScriptingHandle.get(), managedClass);
}

void AnimationState::ReleaseManagedWrapper()
{
    m_ScriptingHandle.reset();
}

void AnimationState::DidModifyClip(AnimationClip* clip, List<AnimationState>& users)
{
    for (ListNode<AnimationState>& node : users)
    {
        AnimationState& state = *node;
        if (clip != nullptr)
        {
            state.m_ClipRange = clip->GetRange();
            state.SetFlag(kHasEvents, !clip->GetEvents().empty());
        }
        else
        {
            // The range keeps its last values, so times can still be wrapped without a clip.
            state.m_Clip = nullptr;
            state.SetFlag(kHasEvents, false);
        }
        // The curve array may point into the clip's former curves, so the owner has to bind them
        // anew.
        state.m_DirtyMask |= kAnimationRebind;
    }
    // The list is emptied only after the loop, which is still walking its nodes until then.
    if (clip == nullptr)
        users.Clear();
}

void AnimationState::InitializeClass()
{
    AnimationClip::SetDidModifyClipCallback(&AnimationState::DidModifyClip);
}

void AnimationState::CleanupClass()
{
    AnimationClip::SetDidModifyClipCallback(nullptr);
}
