#pragma once
// The animation component (class 111): plays its clips on the hierarchy
// below its game object. It builds one AnimationState per clip on first
// need, starts, cross-fades and queues states, advances them from the
// animation manager and samples the blended result into transforms,
// material properties and float or boolean fields.
//
//   Animation* animation = AddComponent<Animation>(*go);
//   animation->GetAnimations().push_back(clip);
//   animation->Play("Run", Animation::kStopSameLayer);
//   animation->CrossFade("Walk", 0.3f, Animation::kStopSameLayer);
//
// Binding (AnimationBinding.cpp) turns every target the states' curves name
// into one bound curve with a direct pointer; it runs lazily at the next
// Sample after anything that changes the targets. Sampling
// (AnimationSampling.cpp) blends by layer and weight. An animation that
// animates only while visible claims the renderers below it and leaves the
// manager while none of them is seen. Main thread only.

#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <vector>

class AnimationClip;
class Material;
class Renderer;
class Transform;

// A state of no more weight than this takes no part in playing or sampling.
constexpr float kMinimumStateWeight = 1e-4f;

class Animation : public Behaviour
{
    REGISTER_DERIVED_CLASS(Animation, Behaviour)
    DECLARE_OBJECT_SERIALIZE(Animation)
public:
    // How a play treats the other states: those of the same layer, or all
    // (any mode with the kStopAll bit). Play with kPlayQueued queues.
    enum PlayMode
    {
        kStopSameLayer = 0,
        kPlayQueued = 1,
        kStopAll = 4,
    };
    // QueueCrossFade: 0 waits for the others, anything else plays at once.
    enum QueueMode
    {
        kCompleteOthers = 0,
        kPlayNow = 2,
    };
    // The low 4 bits of a bound curve's type.
    enum BoundCurveType : std::uint32_t
    {
        kBindNone = 0,
        kBindFloat = 1,
        kBindTransformRotation = 2,
        kBindTransformPosition = 3,
        kBindTransformScale = 4,
        kBindFloatToBool = 5,
        kBindMaterialFloat = 6,
        kBindMaterialColor = 7,
        kBindMaterialTextureRotation = 8,
        kBindMaterialScaleOffset = 9,
    };
    // At most this many blended states take the cached sampling pass.
    static constexpr int kActiveStateCacheSize = 32;

    struct BoundCurve
    {
        // The value written; for material curves the index into the
        // material list (as a number).
        void* target = nullptr;
        std::uint32_t type = kBindNone;
        // Bit i: the i-th cached active state drives this curve.
        std::uint32_t stateMask = 0;
        Object* targetObject = nullptr;
        // For a script field, the managed instance the target lies in: the
        // field is written only while the behaviour still has it.
        MonoObject* scriptInstance = nullptr;
    };
    struct BoundMaterial
    {
        int materialIndex = 0;
        Renderer* renderer = nullptr;
        // Valid during one animation update.
        Material* material = nullptr;
    };
    struct QueuedAnimation
    {
        int playMode = kStopSameLayer;
        float fadeLength = 0.0f;
        AnimationState* state = nullptr;
    };
    using AnimationStates = std::vector<AnimationState*>;
    using Clips = std::vector<PPtr<AnimationClip>>;

    Animation(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Animation() override;

    // Registers the clip notification of the states.
    static void PostInitializeClass();
    static void CleanupClass();

    void Awaken(AwakenMode mode) override;
    void Deactivate(DeactivateMode mode) override;

    // States.
    void BuildAnimationStates();
    void ReleaseAnimationStates();
    AnimationState* GetState(const std::string& name);
    AnimationState* FindStateWithClip(const AnimationClip* clip);
    AnimationState* FindState(const AnimationState* state);
    // The states as they are (built or not); the network packer and scripts
    // build them first through GetStateCount.
    const AnimationStates& GetStates() const { return m_AnimationStates; }
    int GetStateCount();
    AnimationState* GetStateAtIndex(int index);

    // Playing.
    bool Play(int playMode);
    void Play(AnimationState& state, int playMode);
    bool Play(const std::string& name, int playMode);
    void CrossFade(const std::string& name, float fadeLength, int playMode);
    void CrossFade(AnimationState& state, float fadeLength, int playMode, bool stopQueued);
    AnimationState* QueueCrossFade(const std::string& name, float fadeLength, int queueMode, int playMode);
    AnimationState* QueueCrossFade(AnimationState& state, float fadeLength, int queueMode, int playMode);
    AnimationState* CloneAnimation(AnimationState& state);
    void Stop();
    bool IsPlaying() const;
    bool IsPlayingLayer(int layer) const;
    const std::vector<QueuedAnimation>& GetQueued() const { return m_Queued; }

    // One advance of every enabled state, the queue and the sample.
    void UpdateAnimation(double globalTime);
    void SyncLayerTime(int layer);
    std::vector<int>& GetSyncedLayers() { return m_SyncedLayers; }

    // Visibility culling.
    void SetVisible(bool visible);
    bool GetVisible() const { return m_Visible; }
    void CheckRendererVisibleState();
    void RemoveContainedRenderer(Renderer& renderer);
    void ClearContainedRenderers();
    void RecomputeContainedRenderers();
    const std::vector<Renderer*>& GetContainedRenderers() const { return m_ContainedRenderers; }

    // Binding (AnimationBinding.cpp).
    void RebuildStateForEverything();
    void ClearBoundCurves();
    Material* GetBoundMaterial(BoundMaterial& bound);
    const std::vector<BoundCurve>& GetBoundCurves() const { return m_BoundCurves; }
    const std::vector<BoundMaterial>& GetBoundMaterials() const { return m_BoundMaterials; }
    const std::vector<Transform*>& GetAffectedTransforms() const { return m_AffectedTransforms; }
    int GetTransformChangeMask() const { return m_TransformChangeMask; }

    // Sampling (AnimationSampling.cpp).
    void Sample();
    void SortStates();
    // The value a bound curve gets from its blended sample (types 1 and 5
    // to 9); false when its script instance is gone.
    bool WriteFloatTarget(BoundCurve& bound, float value);
    bool UpdateActiveStateCache();
    int GetActiveStateCount() const { return m_ActiveStateCount; }

    // Serialized settings.
    Clips& GetAnimations() { return m_Animations; }
    void SetClip(AnimationClip* clip);
    AnimationClip* GetClip() const;
    int GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int mode) { m_WrapMode = mode; }
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play) { m_PlayAutomatically = play; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool physics) { m_AnimatePhysics = physics; }
    bool GetAnimateOnlyIfVisible() const { return m_AnimateOnlyIfVisible; }
    void SetAnimateOnlyIfVisible(bool onlyIfVisible) { m_AnimateOnlyIfVisible = onlyIfVisible; }

    // Whether the component is in one of the manager's lists.
    bool IsInManagerList() const { return m_ManagerNode.IsInList(); }

    void AddToManager() override;
    void RemoveFromManager() override;

private:
    // Builds the states, then the first one the predicate accepts.
    template <class Predicate> AnimationState* FindFirstState(Predicate predicate);
    void ReportStateNotFound(const std::string& name, int line);
    void ReportStateNotAttached(const AnimationState& state, int line);
    void DeleteState(size_t index);
    // Sampling passes.
    void SampleFull();
    void SampleCached();
    void SampleAdditive();
    void SendTransformChanged();
    void CalculateStateWeights(float* weights, int boundCurveIndex);
    void CalculateStateWeightsByMask(float* weights, std::uint32_t mask);

    Clips m_Animations;
    PPtr<AnimationClip> m_Animation;
    int m_WrapMode = kWrapDefault;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    bool m_AnimateOnlyIfVisible = false;
    bool m_Visible = false;

    AnimationStates m_AnimationStates;
    AnimationState* m_ActiveStates[kActiveStateCacheSize] = {};
    int m_ActiveStateCount = 0;
    std::uint32_t m_DirtyMask = kAnimationRebind;
    std::vector<BoundCurve> m_BoundCurves;
    std::vector<BoundMaterial> m_BoundMaterials;
    std::vector<Transform*> m_AffectedTransforms;
    int m_TransformChangeMask = 0;
    std::vector<Renderer*> m_ContainedRenderers;
    std::vector<int> m_SyncedLayers;
    std::vector<QueuedAnimation> m_Queued;
    ListNode<Animation> m_ManagerNode{this};

    friend class AnimationManager;
};

// Hashing and binding of curve targets.
namespace AnimationBinding
{
// The byte hash of curve paths and attributes (never 0 or 1 as a key).
std::uint32_t HashString(const char* text);
// The target of one attribute on one component: the bound-curve type and
// the pointer sampling writes (for materials, the material index); false
// when the attribute names nothing animatable.
bool BindCurve(int classID, Object& component, const std::string& attribute, std::uint32_t& type,
               void*& target);
} // namespace AnimationBinding
