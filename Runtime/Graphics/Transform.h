#pragma once
// The component every game object carries: rotation, position and scale
// relative to the father, the children, and the world-space answers the
// engine asks for (world position and rotation, points and directions
// between spaces, the local-to-world matrix and the transform type that
// classifies its scale).
//
// The hierarchy comes from data (loading, cloning); SetParentInternal links
// a transform in code for builders and tools. When a transform changes it
// sends "OnTransformChanged" with a change mask to its game object and every
// descendant (descendants get the position bit added).
//
//   Transform* t = go->QueryComponent<Transform>();
//   t->SetPosition(Vector3f(0, 1, 0));
//   Matrix4x4f world;
//   int type = t->CalculateTransformMatrix(world);
//   Transform* hand = t->FindChildByPath("Arm/Hand");

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageData.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/TransformType.h"
#include "Runtime/Math/Vector3.h"

#include <atomic>
#include <cstdint>
#include <vector>

// Bits of the change mask sent with "OnTransformChanged".
enum TransformChangeMask
{
    kPositionChanged = 1,
    kRotationChanged = 2,
    kScaleChanged = 8,
    kAnimatedChange = 16,
    kPositionRotationAndScaleChanged = kPositionChanged | kRotationChanged | kScaleChanged,
};

class Transform : public Component
{
    REGISTER_DERIVED_CLASS(Transform, Component)
    DECLARE_OBJECT_SERIALIZE(Transform)
public:
    using TransformComList = std::vector<CachedPPtr<Transform>>;

    Transform(BaseAllocator* allocator, ObjectCreationMode mode);
    // A run-time transform destroys the game objects of its children (last
    // first), then leaves its father's list. A persistent one touches neither.
    ~Transform() override;

    void Awaken(AwakenMode mode) override;
    // After loading: non-finite values become 0, the rotation is normalised,
    // father and children links are repaired (errors for dropped children).
    void CheckConsistency() override;
    void SetDefaultValues() override;
    // kSupportsTransformChanged when some component of the game object
    // handles "OnTransformChanged".
    std::uint32_t GetSupportedMessages() override;

    // Local state.
    const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetLocalScale() const { return m_LocalScale; }
    void SetLocalPosition(const Vector3f& position);
    // Stores the rotation unchanged.
    void SetLocalRotation(const Quaternionf& rotation);
    // Normalises first (a zero rotation becomes the identity).
    void SetLocalRotationSafe(const Quaternionf& rotation);
    // Sends kScaleChanged.
    void SetLocalScale(const Vector3f& scale);
    // All three at once (normalised rotation), without the dirty bit.
    void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // Rotates by angle (radians) about an axis given in world space; an axis
    // shorter than about 0.003 is ignored.
    void RotateAroundAxis(const Vector3f& worldAxis, float angle);

    // World state (computed from the father chain on every call).
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
    // Stores the local values only: no dirty bit, no message, cache kept.
    void SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation);

    Vector3f TransformPoint(const Vector3f& point) const;
    Vector3f InverseTransformPoint(const Vector3f& worldPoint) const;
    // Rotation only, no scale.
    Vector3f TransformDirection(const Vector3f& direction) const;
    Vector3f InverseTransformDirection(const Vector3f& worldDirection) const;

    Matrix4x4f GetLocalToWorldMatrixNoScale() const;
    Matrix4x4f GetWorldToLocalMatrixNoScale() const;
    // The local-to-world matrix and the world transform type (cached until
    // the transform or one of its fathers changes).
    int CalculateTransformMatrix(Matrix4x4f& matrix) const;
    Matrix4x4f GetLocalToWorldMatrix() const;
    // Without non-uniform scale: the matrix without scale and the uniform
    // factor; else the full matrix without scale and factor 1. Returns the type.
    int GetMatrixWithUniformScale(Matrix4x4f& matrix, float& uniformScale) const;
    // The matrix of world position and rotation, and the world type.
    int GetPositionAndRotationWithType(Matrix4x4f& matrix) const;
    Matrix3x3f GetWorldRotationAndScale() const;
    Matrix3x3f GetWorldScale() const;
    Vector3f GetWorldScaleLossy() const;
    // Scale-only matrices for renderers: identity without non-uniform scale
    // (GetScaleMatrix: without any scale). Return the world type.
    int GetNonUniformScaleMatrix(Matrix4x4f& matrix) const;
    int GetScaleMatrix(Matrix4x4f& matrix) const;

    // Transforms in memory, on any thread.
    static int GetInstanceCount() { return s_InstanceCount.load(std::memory_order_relaxed); }

    // The type of the local scale (TransformType bits).
    int GetLocalTransformType() const { return m_TransformType; }
    void RecalculateTransformType();

    // Hierarchy.
    int GetChildrenCount() const { return static_cast<int>(m_Children.size()); }
    // nullptr when the child cannot be had.
    Transform* GetChild(int index) const { return ResolveChild(static_cast<size_t>(index)); }
    Transform* GetParent() const { return m_Father.Get(); }
    // The child's position in the children, or -1. Loads nothing.
    int FindChild(const Transform* child) const;
    int GetHierarchyDepth() const;
    // True when other is this transform or one of its fathers.
    bool IsChildOrSameTransform(const Transform& other) const;
    // Sends the message to this game object's components, then to every
    // descendant's, depth first in child order.
    void BroadcastMessageAny(const MessageIdentifier& message, MessageData data);
    // Follows a path of game-object names: "a/b", "..", "../a", "/Root/a".
    Transform* FindChildByPath(const char* path);
    // Links this transform under father (nullptr: makes it a root), keeping
    // its local values; refused (false, reported) when father lies below it.
    bool SetParentInternal(Transform* father);
    // For loaders: the links as stored.
    TransformComList& GetChildrenInternal() { return m_Children; }
    CachedPPtr<Transform>& GetFatherInternal() { return m_Father; }

    // Invalidates the cached matrices and sends "OnTransformChanged" with mask
    // to this game object and mask | kPositionChanged to every descendant,
    // depth first in child order.
    void SendTransformChanged(int mask);

private:
    // Marks the cached matrices of this transform and of its descendants in
    // memory invalid. Loads nothing: a descendant still in its file has no
    // cached matrix yet.
    void InvalidateCacheOfSubtree();
    // Child entry index, resolved. Resolving may load the child, and the
    // repair of what loads may add to or take from this very list.
    Transform* ResolveChild(size_t index) const;
    // Erases this transform from its father's children.
    void RemoveFromParent();
    // Destroys the loaded descendants deepest first, without recursion.
    void DestroyDescendantsDeepestFirst();
    // The local matrix (SetTR or SetTRS by the local type).
    Matrix4x4f GetLocalMatrix() const;

    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale{1.0f, 1.0f, 1.0f};
    int m_TransformType = kNoScaleTransform;
    mutable TransformComList m_Children;
    mutable CachedPPtr<Transform> m_Father;

    mutable Matrix4x4f m_CachedWorldMatrix;
    mutable int m_CachedWorldType = kNoScaleTransform;
    // OR of the local types up the chain, before bit 2 and 8 are resolved.
    mutable int m_CachedChainType = kNoScaleTransform;
    mutable bool m_CacheValid = false;

    inline static std::atomic<int> s_InstanceCount{0};
};

// Bounds one walk up or down hierarchies: a walk that visits more transforms
// than there are goes round a loop (links a damaged file made, before
// CheckConsistency cuts them, or links set by hand). Call Step() before each
// transform the walk visits and stop when it answers false.
//
//   TransformWalkBound bound;
//   for (Transform* t = start; t != nullptr && bound.Step(); t = t->GetParent())
class TransformWalkBound
{
public:
    bool Step()
    {
        if (++m_Steps <= m_Limit)
            return true;
        // Transforms loaded during the walk raise the bound.
        m_Limit = Transform::GetInstanceCount();
        return m_Steps <= m_Limit;
    }

private:
    int m_Steps = 0;
    int m_Limit = Transform::GetInstanceCount();
};

// Searches the active game objects (tagged first) for the first name of the
// path; "/Name" only matches root transforms.
Transform* FindTransformByAbsolutePath(const char* path);
