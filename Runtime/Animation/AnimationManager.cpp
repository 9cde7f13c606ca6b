/*
 * Runs the animation components in passes and connects them to the player loop and the renderers
 * through two service objects. The loop's service calls the manager's update while the world is
 * playing; the update picks one of two linked lists by the kind of step and hands each component
 * the same time. The renderers' service passes its calls straight to the component. Both services
 * are file-level objects registered by address, so they have to be installed before a slot is
 * used.
 */
#include "Runtime/Animation/AnimationManager.h"

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationServices.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Camera/RendererAnimationServices.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Serialize/SerializeUtility.h"

namespace
{
class ManagerAnimationServices final : public AnimationServices
{
public:
    void Update() override
    {
        // Outside play the lists stay as they are and no component advances.
        if (!ServiceSlot<PlatformServices>::Get().IsWorldPlaying())
            return;
        if (AnimationManager* manager = GetAnimationManagerPtr())
            manager->Update();
    }
};

class ComponentRendererAnimationServices final : public RendererAnimationServices
{
public:
    void SetVisible(Animation& animation, bool visible) override { animation.SetVisible(visible); }
    void CheckRendererVisibleState(Animation& animation) override { animation.CheckRendererVisibleState(); }
    void RemoveContainedRenderer(Animation& animation, Renderer& renderer) override
    {
        animation.RemoveContainedRenderer(renderer);
    }
};

ManagerAnimationServices gAnimationServices;
ComponentRendererAnimationServices gRendererServices;
} // namespace

AnimationManager::AnimationManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
}

AnimationManager::~AnimationManager()
{
    m_Animations.Clear();
    m_FixedAnimations.Clear();
}

template <class TransferFunction> void AnimationManager::Transfer(TransferFunction& transfer)
{
    // The lists are not stored, so components have to be added again after loading.
    Super::Transfer(transfer);
}

void AnimationManager::AddAnimation(ListNode<Animation>& node, bool physics)
{
    (physics ? m_FixedAnimations : m_Animations).PushBack(node);
}

void AnimationManager::Update()
{
    // Without a time manager the normal list is updated at time 0.
    const TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    List<Animation>& list = time != nullptr && time->IsInFixedStep() ? m_FixedAnimations : m_Animations;
    // Each node goes back to the end of the list before its update: one
    // removed meanwhile is no longer in `pending`, one added joins the list
    // behind the others and waits for the next pass.
    List<Animation> pending;
    pending.MoveAllToBack(list);
    while (!pending.IsEmpty())
    {
        ListNode<Animation>& node = *pending.begin();
        // PushBack also takes the node out of `pending`, which is what ends the loop. If A of A,
        // B, C adds D during its update, the list ends as A, D, B, C.
        list.PushBack(node);
        node->UpdateAnimation(now);
    }
    SetDirty();
}

AnimationManager* GetAnimationManagerPtr()
{
    // Null when the table slot holds no AnimationManager.
    return dynamic_object_cast<AnimationManager>(GetManagerPtrFromTable(kManagerAnimationManager));
}

AnimationManager& GetAnimationManager()
{
    // Needs an existing manager; callers that may run without one use GetAnimationManagerPtr.
    return *GetAnimationManagerPtr();
}

AnimationServices& GetAnimationManagerServices()
{
    return gAnimationServices;
}

RendererAnimationServices& GetRendererAnimationServices()
{
    return gRendererServices;
}

void InstallAnimationServices()
{
    // Each slot is tested by itself, so one already filled does not keep the other from being
    // installed.
    if (!ServiceSlot<AnimationServices>::IsInstalled())
        ServiceSlot<AnimationServices>::Install(&gAnimationServices);
    if (!ServiceSlot<RendererAnimationServices>::IsInstalled())
        ServiceSlot<RendererAnimationServices>::Install(&gRendererServices);
}

IMPLEMENT_CLASS(AnimationManager)
IMPLEMENT_OBJECT_SERIALIZE(AnimationManager)
