/*
 * Plays a component's animation clips by keeping an AnimationState per clip and blending by
 * weight. The states are built on first use from m_Animations; Play, CrossFade and QueueCrossFade
 * change weights, flags and the queue, while UpdateAnimation advances the states, starts queued
 * entries, deletes spent clones and calls Sample for the pose. m_AnimationStates owns the states
 * and m_Queued merely points at them, so an entry must go no later than its state. AddToManager
 * decides whether the component is linked to the manager, and has to run again when something it
 * tests has changed.
 */
#include "Runtime/Animation/Animation.h"

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
constexpr float kImmediateFade = 0.001f;
// The source and line numbers the component's messages report.
constexpr const char* kAnimationSource = "Runtime/Animation/Animation";

double CurrentTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
}

bool IsWorldPlaying()
{
    return ServiceSlot<PlatformServices>::Get().IsWorldPlaying();
}

// An enabled state with almost no weight still advances in UpdateAnimation; it just gives no
// reason to sample.
bool IsSampled(const AnimationState& state)
{
    return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > kMinimumStateWeight;
}
} // namespace

Animation::Animation(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode) {}

Animation::~Animation()
{
    // Renderers are told first, since they hold a pointer back to this object.
    ClearContainedRenderers();
    ReleaseAnimationStates();
    ClearBoundCurves();
    m_ManagerNode.RemoveFromList();
}

void Animation::PostInitializeClass()
{
    AnimationState::InitializeClass();
}

void Animation::CleanupClass()
{
    AnimationState::CleanupClass();
}

template <class TransferFunction> void Animation::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // The quoted names are the keys of the saved data, so renaming one loses the values stored
    // under it. States are not saved; BuildAnimationStates makes them again from m_Animations.
    transfer.Transfer(m_Animation, "m_Animation", kTransferSettingMark);
    transfer.Transfer(m_Animations, "m_Animations", kTransferSettingMark);
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", kTransferSettingMark);
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
    transfer.Transfer(m_AnimateOnlyIfVisible, "m_AnimateOnlyIfVisible");
}

void Animation::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    if (!m_AnimationStates.empty())
        RecomputeContainedRenderers();
    const int playModes = kAwakenLoadedFromFile | kAwakenFromScriptOrClone | kAwakenActivation;
    if (m_PlayAutomatically && (mode & playModes) != 0 && IsActive() && IsWorldPlaying())
        Play(kStopAll);
}

void Animation::Deactivate(DeactivateMode mode)
{
    // A temporary deactivation keeps states, queue and bound curves as they are. Otherwise the
    // states are stopped but not deleted, so a later Play need not rebuild them.
    if (mode == kDeactivateTemporary)
        return;
    Stop();
    ClearBoundCurves();
}

void Animation::AddToManager()
{
    // Unlinking first makes the call repeatable: the node is linked at most once, and a failed
    // test below leaves it out.
    m_ManagerNode.RemoveFromList();
    AnimationManager* manager = GetAnimationManagerPtr();
    if (manager == nullptr)
        return;
    if (IsWorldPlaying())
    {
        if (!GetEnabled() || (!m_Visible && m_AnimateOnlyIfVisible) || !IsActive() ||
            m_AnimationStates.empty())
            return;
        manager->AddAnimation(m_ManagerNode, m_AnimatePhysics);
    }
    else if (IsActive())
    {
        // While the world is not playing, the enabled flag, visibility and the states are not
        // tested, and m_AnimatePhysics is ignored.
        manager->AddAnimation(m_ManagerNode, false);
    }
}

void Animation::RemoveFromManager()
{
    m_ManagerNode.RemoveFromList();
}

// ---------------------------------------------------------------------------
// States

void Animation::BuildAnimationStates()
{
    // One remaining state is enough to skip the build, so clips added to m_Animations later are
    // not picked up until the list is empty. If every reference is null the list stays empty and
    // the next call tries again.
    if (!m_AnimationStates.empty() || m_Animations.empty())
        return;
    ReleaseAnimationStates();
    m_AnimationStates.reserve(m_Animations.size());
    const double now = CurrentTime();
    for (const PPtr<AnimationClip>& reference : m_Animations)
    {
        AnimationClip* clip = reference;
        if (clip == nullptr)
            continue;
        auto* state = new AnimationState();
        m_AnimationStates.push_back(state);
        const int wrapMode = clip->GetWrapMode() != kWrapDefault ? clip->GetWrapMode() : m_WrapMode;
        state->Init(clip->GetName(), clip, now, wrapMode, false);
    }
    // Settles m_Visible before AddToManager tests it. AddToManager in turn needs the filled list,
    // as it leaves out a playing component without states.
    RecomputeContainedRenderers();
    m_DirtyMask |= kAnimationRebind;
    AddToManager();
}

void Animation::ReleaseAnimationStates()
{
    for (AnimationState* state : m_AnimationStates)
        delete state;
    m_AnimationStates.clear();
    m_Queued.clear();
    m_ActiveStateCount = 0;
}

void Animation::DeleteState(size_t index)
{
    AnimationState* state = m_AnimationStates[index];
    m_AnimationStates.erase(m_AnimationStates.begin() + static_cast<std::ptrdiff_t>(index));
    // Queue entries go before the state is freed, so none is left pointing at it. Later states
    // move down one index, which a caller walking the list must allow for.
    m_Queued.erase(std::remove_if(m_Queued.begin(), m_Queued.end(),
                                  [state](const QueuedAnimation& queued) { return queued.state == state; }),
                   m_Queued.end());
    delete state;
    m_DirtyMask |= kAnimationResort;
    m_ActiveStateCount = 0;
}

template <class Predicate> AnimationState* Animation::FindFirstState(Predicate predicate)
{
    // Builds the states if needed, so a lookup works before anything has played. The first match
    // in list order is returned, so of two clips with the same name the second is not found by
    // name.
    BuildAnimationStates();
    for (AnimationState* state : m_AnimationStates)
        if (predicate(*state))
            return state;
    return nullptr;
}

AnimationState* Animation::GetState(const std::string& name)
{
    return FindFirstState([&](const AnimationState& state) { return state.GetName() == name; });
}

AnimationState* Animation::FindStateWithClip(const AnimationClip* clip)
{
    return FindFirstState([clip](const AnimationState& state) { return state.GetClip() == clip; });
}

AnimationState* Animation::FindState(const AnimationState* wanted)
{
    return FindFirstState([wanted](const AnimationState& state) { return &state == wanted; });
}

int Animation::GetStateCount()
{
    BuildAnimationStates();
    return static_cast<int>(m_AnimationStates.size());
}

AnimationState* Animation::GetStateAtIndex(int index)
{
    BuildAnimationStates();
    if (index < 0 || index >= static_cast<int>(m_AnimationStates.size()))
        return nullptr;
    return m_AnimationStates[static_cast<size_t>(index)];
}

void Animation::SetClip(AnimationClip* clip)
{
    m_Animation = clip;
}

AnimationClip* Animation::GetClip() const
{
    return m_Animation;
}

// ---------------------------------------------------------------------------
// Playing

void Animation::ReportStateNotFound(const std::string& name, int line)
{
    LogMessageString(
        Format("The animation state %s could not be played because it couldn't be found!\nPlease "
               "attach an animation clip with the name '%s' or call this function only for existing "
               "animations.",
               name.c_str(), name.c_str()),
        0, kAnimationSource, line, kLogModeError, GetInstanceID());
}

void Animation::ReportStateNotAttached(const AnimationState& state, int line)
{
    LogMessageString(
        Format("The animation state %s could not be played because it is not attached to the animation "
               "component!\nYou have to provide an animation state that is attached to the same "
               "animation component.",
               state.GetName().c_str()),
        0, kAnimationSource, line, kLogModeError, GetInstanceID());
}

bool Animation::Play(int playMode)
{
    AnimationClip* clip = m_Animation;
    if (clip == nullptr)
        return false;
    if (AnimationState* state = FindStateWithClip(clip))
    {
        Play(*state, playMode);
        return true;
    }
    LogMessageString("Default clip could not be found in attached animations list.", 0, kAnimationSource, 381,
                     kLogModeLog, GetInstanceID());
    return false;
}

void Animation::Play(AnimationState& state, int playMode)
{
    // A queued play has no fade: the clone waits until its layer is idle and then switches in at
    // once.
    if (playMode == kPlayQueued)
        QueueCrossFade(state, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(state, 0.0f, playMode, true);
}

bool Animation::Play(const std::string& name, int playMode)
{
    if (playMode == kPlayQueued)
        QueueCrossFade(name, 0.0f, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(name, 0.0f, playMode);
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength, int playMode)
{
    if (AnimationState* state = GetState(name))
        CrossFade(*state, fadeLength, playMode, true);
    else
        ReportStateNotFound(name, 402);
}

// Sends state towards weight 1 and the others in reach towards 0. Reach is every layer if playMode
// has the kStopAll bit, otherwise the layer of state. With a fadeLength of 0.3 both sides fade
// over 0.3; with 0 the others are stopped at once and get weight 0.
void Animation::CrossFade(AnimationState& state, float fadeLength, int playMode, bool stopQueued)
{
    const bool allLayers = (playMode & kStopAll) != 0;
    bool found = false;
    for (AnimationState* other : m_AnimationStates)
    {
        if (!allLayers && other->GetLayer() != state.GetLayer())
            continue;
        if (other == &state)
        {
            other->SetEnabled(true);
            if (fadeLength > kImmediateFade)
                other->SetupFading(1.0f, fadeLength, false);
            else
                other->SetWeightTargetImmediate(1.0f, false);
            other->SetFadeOutLength(fadeLength);
            found = true;
        }
        else if (fadeLength > kImmediateFade)
        {
            other->SetupFading(0.0f, fadeLength, true);
        }
        else
        {
            other->Stop();
            other->SetWeight(0.0f);
        }
    }
    // Calls made through Play or QueueCrossFade drop the queued entries in reach. UpdateAnimation
    // passes false, because the clone it starts must not throw away those waiting behind it.
    if (stopQueued)
    {
        for (;;)
        {
            auto entry = std::find_if(m_Queued.begin(), m_Queued.end(),
                                      [&](const QueuedAnimation& queued)
                                      { return allLayers || queued.state->GetLayer() == state.GetLayer(); });
            if (entry == m_Queued.end())
                break;
            AnimationState* queued = entry->state;
            queued->Stop();
            queued->SetShouldCleanup();
            queued->SetAutoCleanup();
            m_Queued.erase(entry);
        }
    }
    // The walk covers this component's list, so a state of another component was not enabled and
    // is reported instead.
    if (!found)
        ReportStateNotAttached(state, 497);
}

AnimationState* Animation::QueueCrossFade(const std::string& name, float fadeLength, int queueMode,
                                          int playMode)
{
    if (AnimationState* state = GetState(name))
        return QueueCrossFade(*state, fadeLength, queueMode, playMode);
    ReportStateNotFound(name, 411);
    return nullptr;
}

// Plays a copy, so a clip can be queued behind itself while the original state is still running.
// The returned clone belongs to this component, which may delete it in a later update, so the
// pointer should not be kept beyond that.
AnimationState* Animation::QueueCrossFade(AnimationState& state, float fadeLength, int queueMode,
                                          int playMode)
{
    AnimationState* clone = CloneAnimation(state);
    if (clone == nullptr)
    {
        ReportStateNotAttached(state, 505);
        return nullptr;
    }
    clone->SetAutoCleanup();
    if (queueMode != kCompleteOthers)
        CrossFade(*clone, fadeLength, playMode, true);
    else
        m_Queued.push_back({playMode, fadeLength, clone});
    return clone;
}

AnimationState* Animation::CloneAnimation(AnimationState& state)
{
    if (FindState(&state) == nullptr)
        return nullptr;
    auto* clone = new AnimationState();
    // A state named "walk" gives "walk - Queued Clone", so GetState("walk") still finds the
    // original.
    clone->Init(state.GetName() + " - Queued Clone", state.GetClip(), CurrentTime(), state.GetWrapMode(),
                true);
    clone->SetParentName(state.GetName());
    clone->SetLayer(state.GetLayer());
    clone->ShareCurves(state);
    // The curves are shared with the original, so no rebinding is asked for; a mask left set would
    // be merged into m_DirtyMask by the next update. The new list entry needs just the resort
    // requested below.
    clone->ClearDirtyMask();
    m_AnimationStates.push_back(clone);
    m_DirtyMask |= kAnimationResort;
    return clone;
}

void Animation::Stop()
{
    for (AnimationState* state : m_AnimationStates)
        state->Stop();
    // Without this a waiting clone would start in the next update, as nothing is playing any more.
    m_Queued.clear();
}

bool Animation::IsPlaying() const
{
    // Being enabled is enough, whatever the weight. Queued entries wait on this test, so a state
    // at weight 0 can hold them back.
    return std::any_of(m_AnimationStates.begin(), m_AnimationStates.end(),
                       [](const AnimationState* state) { return state->GetEnabled(); });
}

bool Animation::IsPlayingLayer(int layer) const
{
    return std::any_of(m_AnimationStates.begin(), m_AnimationStates.end(),
                       [layer](const AnimationState* state)
                       { return state->GetEnabled() && state->GetLayer() == layer; });
}

// ---------------------------------------------------------------------------
// Updating

void Animation::UpdateAnimation(double globalTime)
{
    // Runs before the states advance, so those of a synced layer step from one common phase.
    for (int layer : m_SyncedLayers)
        SyncLayerTime(layer);

    // Counted before each state's step: the closing-pose branch below wants exactly one state that
    // was sampled, and one that has now stopped.
    int playingBefore = 0;
    AnimationState* lastStopped = nullptr;
    bool needsSample = false;
    // The index moves on only when the state stays in place. After a deletion, or a change made to
    // the list during the step, the same index is looked at again.
    for (size_t i = 0; i < m_AnimationStates.size();)
    {
        AnimationState* state = m_AnimationStates[i];
        if (IsSampled(*state))
            ++playingBefore;
        if (state->GetEnabled() && state->UpdateAnimation(globalTime, *this) && !state->ShouldCleanup())
            lastStopped = state;
        // The walk above may have run scripts that changed the list.
        if (i >= m_AnimationStates.size() || m_AnimationStates[i] != state)
            continue;
        if (IsSampled(*state))
            needsSample = true;
        m_DirtyMask |= state->GetDirtyMask();
        state->ClearDirtyMask();
        if (state->ShouldCleanup())
        {
            // The pointer must not outlive the state, since the branch after the loops
            // dereferences it.
            if (lastStopped == state)
                lastStopped = nullptr;
            DeleteState(i);
            continue;
        }
        ++i;
    }

    for (size_t i = 0; i < m_Queued.size();)
    {
        const QueuedAnimation entry = m_Queued[i];
        // Two clips queued for the same layer play in turn: once the layer is idle CrossFade
        // enables the first, and the second then finds the layer busy and waits.
        const bool waits = entry.playMode == kStopAll ? IsPlaying() : IsPlayingLayer(entry.state->GetLayer());
        if (waits)
        {
            ++i;
            continue;
        }
        m_Queued.erase(m_Queued.begin() + static_cast<std::ptrdiff_t>(i));
        CrossFade(*entry.state, entry.fadeLength, entry.playMode, false);
        needsSample = true;
    }

    if (needsSample)
    {
        Sample();
    }
    else if (playingBefore == 1 && lastStopped != nullptr)
    {
        // The last pose of a state that just stopped, at full weight.
        AnimationState& state = *lastStopped;
        // The stop time is borrowed for one Sample call and swapped back after it. Weight and
        // enabled flag are restored too, so the state counts as stopped again; a change to one
        // half needs its match in the other.
        std::swap(state.WrappedTimeForSample(), state.StopWrappedTime());
        state.SavedWeight() = state.GetWeight();
        state.SetWeight(1.0f);
        state.SetEnabledFlag(true);
        Sample();
        std::swap(state.WrappedTimeForSample(), state.StopWrappedTime());
        state.SetWeight(state.SavedWeight());
        state.SetEnabledFlag(false);
    }

    for (BoundMaterial& bound : m_BoundMaterials)
        bound.material = nullptr;
}

// Gives the layer's enabled states one weighted average phase. With weights 0.75 and 0.25 at
// normalized times 0.2 and 0.6 it is 0.15 + 0.15 = 0.3, so a clip ending at 2 is set to 0.6.
// Speeds are averaged the same way, which keeps short and long clips in step.
void Animation::SyncLayerTime(int layer)
{
    double weightSum = 0.0, speedSum = 0.0, timeSum = 0.0;
    for (const AnimationState* state : m_AnimationStates)
    {
        if (!state->GetEnabled() || state->GetLayer() != layer)
            continue;
        const float w = std::max(state->GetWeight(), 0.0f);
        weightSum += w;
        speedSum += w * state->GetNormalizedSpeed();
        timeSum += w * state->GetNormalizedTime();
    }
    // Avoids a division by almost nothing; the states then keep their own times and speeds.
    if (weightSum <= kMinimumStateWeight)
        return;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!state->GetEnabled() || state->GetLayer() != layer)
            continue;
        const float end = state->GetClipRange().second;
        state->SetEffectiveSpeed(static_cast<float>(speedSum / weightSum * end));
        state->SetTime(static_cast<float>(timeSum / weightSum * end));
    }
}

// ---------------------------------------------------------------------------
// Visibility culling

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    if (!IsWorldPlaying())
        return;
    // Read before AddToManager, which unlinks the node in any case.
    const bool wasLinked = m_ManagerNode.IsInList();
    AddToManager();
    // A component that has just been linked is brought up to the current time at once, so it does
    // not show the pose from before it was culled.
    if (m_ManagerNode.IsInList() && !wasLinked)
        UpdateAnimation(CurrentTime());
}

void Animation::CheckRendererVisibleState()
{
    // With no renderers the result is false, so such a component counts as not visible.
    const bool visible = std::any_of(m_ContainedRenderers.begin(), m_ContainedRenderers.end(),
                                     [](const Renderer* renderer) { return renderer->IsVisibleInScene(); });
    SetVisible(visible);
}

// The last entry fills the gap, so the order of the list is not kept. Unlike
// ClearContainedRenderers, this leaves the renderer's own pointer to the animation as it is.
void Animation::RemoveContainedRenderer(Renderer& renderer)
{
    auto it = std::find(m_ContainedRenderers.begin(), m_ContainedRenderers.end(), &renderer);
    if (it == m_ContainedRenderers.end())
        return;
    *it = m_ContainedRenderers.back();
    m_ContainedRenderers.pop_back();
}

void Animation::ClearContainedRenderers()
{
    for (Renderer* renderer : m_ContainedRenderers)
        renderer->SetAnimation(nullptr);
    m_ContainedRenderers.clear();
}

void Animation::RecomputeContainedRenderers()
{
    // Must come first: a renderer still pointing at this animation from the last walk would look
    // as if another animation owned it.
    ClearContainedRenderers();
    if (!m_AnimateOnlyIfVisible)
        return;
    Transform* root = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
    std::vector<Transform*> pending;
    if (root != nullptr)
        pending.push_back(root);
    // Parents before children; a branch whose renderer belongs to another
    // animation turns culling off and is not walked further.
    TransformWalkBound bound;
    while (!pending.empty() && bound.Step())
    {
        Transform* transform = pending.front();
        pending.erase(pending.begin());
        auto* renderer = dynamic_object_cast<Renderer>(
            transform->GetGameObject().QueryComponentByClassID(ClassID_Renderer));
        if (renderer != nullptr)
        {
            if (renderer->GetAnimation() != nullptr)
            {
                // The other branches are still walked; what they claim is given back after the
                // loop.
                m_AnimateOnlyIfVisible = false;
                continue;
            }
            m_ContainedRenderers.push_back(renderer);
            renderer->SetAnimation(this);
        }
        for (int i = 0; i < transform->GetChildrenCount(); ++i)
            if (Transform* child = transform->GetChild(i))
                pending.push_back(child);
    }
    if (m_AnimateOnlyIfVisible)
    {
        CheckRendererVisibleState();
        return;
    }
    ClearContainedRenderers();
    LogMessageString(Format("Multiple visibility culling animations in the same hierarchy, animation culling "
                            "for animation component in %s will be turned off.",
                            GetName()),
                     0, kAnimationSource, 1719, kLogModeLog, GetInstanceID());
    // With culling off, visibility no longer holds the component back, so the link is decided
    // anew.
    AddToManager();
}

IMPLEMENT_CLASS_HAS_INIT(Animation)
IMPLEMENT_OBJECT_SERIALIZE(Animation)
