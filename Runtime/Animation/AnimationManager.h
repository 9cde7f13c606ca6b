#pragma once
// The global manager (class 71, managers table slot 8) that advances the
// animation components: those that animate with physics once per fixed step,
// all others once per frame. Components put themselves in and take
// themselves out (Animation::AddToManager, RemoveFromManager); the update
// visits a list in the order the components were last added, and a
// component removed during the pass before its turn is skipped, one added
// waits for the next pass.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/LinkedList.h"

class Animation;

class AnimationManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(AnimationManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(AnimationManager)
public:
    AnimationManager(BaseAllocator* allocator, ObjectCreationMode mode);
    ~AnimationManager() override;

    // Appends the node to the physics or the normal list.
    void AddAnimation(ListNode<Animation>& node, bool physics);
    // One pass over the physics list inside a fixed step, else over the
    // normal list, at the time manager's current time.
    void Update();

    List<Animation>& GetNormalList() { return m_Animations; }
    List<Animation>& GetPhysicsList() { return m_FixedAnimations; }

private:
    List<Animation> m_Animations;
    List<Animation> m_FixedAnimations;
};

AnimationManager* GetAnimationManagerPtr();
AnimationManager& GetAnimationManager();

// The player loop's service over the manager in slot 8 (for tests that
// lend it through a ScopedService).
class AnimationServices;
class RendererAnimationServices;
AnimationServices& GetAnimationManagerServices();
// What renderers call of the animation components.
RendererAnimationServices& GetRendererAnimationServices();

// Installs the player loop's and the renderers' animation services (once;
// an installed service stays).
void InstallAnimationServices();
