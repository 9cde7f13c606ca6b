/*
 * Keeps a tree of transforms, each with a local position, rotation and scale, a reference to its
 * father and a list of children; the two sides of a link have to agree. World values are worked
 * out by walking up the fathers, and only the matrix and type of CalculateTransformMatrix are
 * cached in each node. Changes go through SendTransformChanged, which clears the caches from the
 * changed transform downwards and tells the game objects. CheckConsistency repairs values and
 * links that come damaged from a file. Walks over fathers and subtrees are loops with a step bound
 * or a set of visited nodes, so deep or looping data neither exhausts the stack nor hangs them.
 */
#include "Runtime/Graphics/Transform.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Math/MathUtility.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{
// Scales closer than this count as equal, so 1.00005 on all three axes is still classified as no
// scale.
constexpr float kScaleEpsilon = 0.0001f;
// FindChildByPath calls itself once for each path segment; this bounds the stack a very long path
// can take.
constexpr int kMaxPathNesting = 2000;

// Meta flags of the hierarchy references: children bind the unit, the
// father is cleared when a clone leaves it behind.
constexpr TransferMetaFlags kChildrenFlags = kTransferUnitLinkFlags;
constexpr TransferMetaFlags kFatherFlags =
    kTransferHierarchyMark | kTransferClearOutsideSet | kTransferInternalField;
// Pins the combined value, so that a change to one of the named flags stops the build here.
static_assert(kFatherFlags == 0x10081);
constexpr TransferMetaFlags kLocalValueFlags = kTransferSettingMark;

// Calls of FindChildByPath now on the stack, over all transforms.
int gPathNesting = 0;

// Clears bit 2 under bit 4, and keeps bit 8 only for an odd number of
// mirrored world axes.
int ResolveWorldType(int type, const Transform& transform)
{
    // Type bits are joined by OR along the chain, so a uniform father above a non-uniform child
    // leaves both scale bits set; the non-uniform one wins.
    if (type & kNonUniformScaleTransform)
        type &= ~kUniformScaleTransform;
    if (type & kOddNegativeScaleTransform)
    {
        // A link sets the mirror bit for any zero or negative axis, and OR cannot cancel two
        // mirrors, so the signs are counted in the world scale. Example: (-1, 1, 1) below another
        // (-1, 1, 1), without rotation, gives world x = +1, no negatives, and the bit goes. The
        // walk this costs is made only when the bit is set.
        const Vector3f scale = transform.GetWorldScaleLossy();
        const int negatives = (scale.x < 0.0f) + (scale.y < 0.0f) + (scale.z < 0.0f);
        if ((negatives & 1) == 0)
            type &= ~kOddNegativeScaleTransform;
    }
    return type;
}

bool NameEquals(const char* name, const char* segment, size_t length)
{
    // The segment ends at a slash or at the end of the path, not always at a zero byte, so the
    // lengths must agree first: "Arm" does not match the segment "Arms".
    return std::strlen(name) == length && std::memcmp(name, segment, length) == 0;
}

// The referenced transform when it is in memory; never loads it.
Transform* LoadedOnly(CachedPPtr<Transform>& reference)
{
    // An unresolved reference would be loaded by Get, so the object must already be found by its
    // ID before Get is called.
    if (reference.IsUnresolved() && Object::FindByInstanceID(reference.GetInstanceID()) == nullptr)
        return nullptr;
    return reference.Get();
}

// Counts one call of FindChildByPath for as long as it is in scope, so every return gives the
// count back.
struct PathNestingGuard
{
    PathNestingGuard() { ++gPathNesting; }
    ~PathNestingGuard() { --gPathNesting; }
    bool TooDeep() const { return gPathNesting > kMaxPathNesting; }
};

// The transforms of one walk up, nearest first, without allocating for the
// usual depths.
class TransformChain
{
public:
    void Push(const Transform* transform)
    {
        // The first 64 entries stay in the inline array. The 65th copies those 64 into the vector,
        // which holds the whole chain from then on, so operator[] picks one store by the count
        // alone.
        if (m_Count < kInline)
            m_Inline[m_Count] = transform;
        else
        {
            if (m_More.empty())
                m_More.assign(m_Inline, m_Inline + kInline);
            m_More.push_back(transform);
        }
        ++m_Count;
    }
    size_t Size() const { return m_Count; }
    const Transform* operator[](size_t i) const { return m_Count <= kInline ? m_Inline[i] : m_More[i]; }

private:
    static constexpr size_t kInline = 64;
    const Transform* m_Inline[kInline];
    std::vector<const Transform*> m_More;
    size_t m_Count = 0;
};
} // namespace

Transform::Transform(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode)
{
    s_InstanceCount.fetch_add(1, std::memory_order_relaxed);
}

// Destroys the loaded descendants, then takes this transform out of its father's list. A
// persistent transform does neither and leaves the rest of the hierarchy as it is.
Transform::~Transform()
{
    if (!IsPersistent())
    {
        DestroyDescendantsDeepestFirst();
        // What is left: children that were not destroyed or are not in memory.
        while (!m_Children.empty())
        {
            Transform* child = LoadedOnly(m_Children.back());
            // A destroyed child takes itself out of this list through RemoveFromParent, so
            // comparing sizes afterwards shows whether it did.
            const size_t before = m_Children.size();
            // The ID is read before the destruction, because the child pointer may not be used
            // after it.
            const int childID = child != nullptr ? child->GetInstanceID() : 0;
            if (child != nullptr)
            {
                // A child without a game object in memory goes on its own.
                if (GameObject* gameObject = dynamic_object_cast<GameObject>(
                        Object::FindByInstanceID(child->GetGameObjectInstanceID())))
                    DeleteObjectUnlocked(gameObject);
                else
                    DeleteObjectUnlocked(child);
            }
            if (m_Children.size() == before)
            {
                // The child did not leave the list by itself (it was not
                // destroyed, or names another father): drop the entry and
                // cut a surviving child loose.
                Object* survivor = childID != 0 ? Object::FindByInstanceID(childID) : nullptr;
                if (Transform* orphan = dynamic_object_cast<Transform>(survivor))
                {
                    // Only a child that still names this transform is cut loose; one that names
                    // another father keeps it.
                    if (orphan->m_Father.Get() == this)
                        orphan->m_Father = CachedPPtr<Transform>();
                }
                m_Children.pop_back();
            }
        }
        // A father that is not in memory lists this child only in its file.
        if (LoadedOnly(m_Father) == nullptr)
            m_Father = CachedPPtr<Transform>();
        else
            RemoveFromParent();
    }
    TransformComList().swap(m_Children);
    s_InstanceCount.fetch_sub(1, std::memory_order_relaxed);
}

// A destruction loads nothing: the caller may hold the instance-ID map, which
// ranks after the loader's lock. A child or a game object that is not in
// memory is left in its file.
void Transform::DestroyDescendantsDeepestFirst()
{
    // The loaded subtree in the order a recursive destruction would take
    // (the last child first, each below its children), found without
    // recursion, so that a hierarchy of any depth is destroyed in a bounded
    // stack: each transform destroyed has no children left by then. IDs,
    // since a destruction may destroy others too.
    struct Step
    {
        Transform* transform;
        size_t next; // children still to visit, from the back
    };
    // Example: with children A and B, and C below B, the order becomes C, B, A.
    std::vector<int> order;
    std::vector<Step> path{{this, m_Children.size()}};
    // A damaged file may list a transform twice or in a loop. A second insert reports false, so
    // each transform is walked and queued once.
    std::unordered_set<const Transform*> seen{this};
    while (!path.empty())
    {
        Step& step = path.back();
        if (step.next == 0)
        {
            // This transform is left out, since its own destructor is what runs this walk.
            if (step.transform != this)
                order.push_back(step.transform->GetInstanceID());
            path.pop_back();
            continue;
        }
        // The count is lowered before the push below: step refers into path, and push_back may
        // move the elements and leave it dangling.
        --step.next;
        Transform* child = LoadedOnly(step.transform->m_Children[step.next]);
        if (child != nullptr && seen.insert(child).second)
            path.push_back({child, child->m_Children.size()});
    }
    for (int id : order)
    {
        Transform* descendant = dynamic_object_cast<Transform>(Object::FindByInstanceID(id));
        if (descendant == nullptr)
            continue;
        // A transform without a game object in memory goes on its own.
        if (GameObject* gameObject = dynamic_object_cast<GameObject>(
                Object::FindByInstanceID(descendant->GetGameObjectInstanceID())))
            DeleteObjectUnlocked(gameObject);
        else
            DeleteObjectUnlocked(descendant);
    }
}

// Undoes both sides of the link. The father is marked dirty, but this transform is not and no
// message is sent; SetParentInternal does both after calling this.
void Transform::RemoveFromParent()
{
    Transform* father = m_Father.Get();
    if (father == nullptr)
        return;
    TransformComList& siblings = father->m_Children;
    for (size_t i = 0; i < siblings.size(); ++i)
    {
        // A resolved entry is compared by pointer and an unresolved one by ID, so no sibling is
        // loaded just to find this transform. The first match alone is erased.
        if (!siblings[i].IsUnresolved() && siblings[i].Get() == this)
        {
            siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
        if (siblings[i].IsUnresolved() && siblings[i].GetInstanceID() == GetInstanceID())
        {
            siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    father->SetDirty();
    m_Father = CachedPPtr<Transform>();
}

void Transform::SetDefaultValues()
{
    m_LocalRotation = Quaternionf::identity;
    m_LocalPosition = Vector3f::zero;
    m_LocalScale = Vector3f::one;
    RecalculateTransformType();
}

// Must run after each change of m_LocalScale, because GetLocalMatrix and InverseTransformPoint
// leave the scale out when the type says there is none. Examples: (1, 1, 1) is no scale, (2, 2, 2)
// uniform, (1, 2, 1) non-uniform, (-2, -2, -2) non-uniform with the mirror bit.
void Transform::RecalculateTransformType()
{
    const float x = m_LocalScale.x;
    const float y = m_LocalScale.y;
    const float z = m_LocalScale.z;
    // z is compared with y only, so x and z may differ by almost twice the epsilon and still count
    // as equal.
    if (std::fabs(x - y) < kScaleEpsilon && std::fabs(y - z) < kScaleEpsilon)
    {
        // Equal axes that are zero or negative are stored as non-uniform, so the uniform type
        // implies a positive factor; GetMatrixWithUniformScale relies on that.
        if (std::fabs(x - 1.0f) < kScaleEpsilon)
            m_TransformType = kNoScaleTransform;
        else if (x > 0.0f)
            m_TransformType = kUniformScaleTransform;
        else
            m_TransformType = kNonUniformScaleTransform | kOddNegativeScaleTransform;
        return;
    }
    m_TransformType = kNonUniformScaleTransform;
    // One such axis is enough to set the bit, whatever their number; ResolveWorldType settles
    // later whether the world is really mirrored.
    if (x <= 0.0f || y <= 0.0f || z <= 0.0f)
        m_TransformType |= kOddNegativeScaleTransform;
}

void Transform::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Needed ahead of the early return: a transform loaded from a file sends no message, and the
    // message is what clears the caches otherwise.
    InvalidateCacheOfSubtree();
    if ((mode & kAwakenLoadedFromFile) != 0)
        return;
    SendTransformChanged(kPositionRotationAndScaleChanged);
    RecalculateTransformType();
}

// Repairs in a fixed order: the local values, a loop through the fathers, the missing entry in the
// father's list, then this transform's own list. Where the two sides of a link disagree, the
// child's m_Father decides.
void Transform::CheckConsistency()
{
    Super::CheckConsistency();
    float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                       &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z, &m_LocalScale.x,
                       &m_LocalScale.y,    &m_LocalScale.z};
    // Cleared before the normalising below, where one NaN component would spread to the whole
    // quaternion.
    for (float* value : values)
        if (!IsFinite(*value))
            *value = 0.0f;
    m_LocalRotation = QuaternionNormalizeSafe(m_LocalRotation);
    RecalculateTransformType();

    // A father chain that comes back here would make every world query loop.
    TransformWalkBound bound;
    // Finds loops that pass through this transform. A loop further up that misses it is ended by
    // the bound and not repaired here.
    for (Transform* t = m_Father.Get(); t != nullptr && bound.Step(); t = t->m_Father.Get())
    {
        if (t == this)
        {
            QUELT_LOG_AT("CheckConsistency: Transform hierarchy loops; the transform becomes a root",
                         kLogModeError, GetInstanceID());
            RemoveFromParent();
            break;
        }
    }

    // Read afresh, since the loop repair above may have cleared the father.
    if (Transform* father = m_Father.Get())
    {
        if (father->FindChild(this) < 0)
            father->m_Children.push_back(CachedPPtr<Transform>(this));
    }

    for (size_t i = 0; i < m_Children.size();)
    {
        // Resolving may load the child, and its own repair may add to or
        // take from this list: a copy is resolved, and a list that changed
        // meanwhile is looked at again from the start (entries resolved by
        // then load nothing more).
        CachedPPtr<Transform> entry = m_Children[i];
        const std::size_t sizeBefore = m_Children.size();
        const int childID = entry.GetInstanceID();
        Transform* child = entry.Get();
        // The size is compared first: if it is unchanged, i is still in range for the second test.
        if (m_Children.size() != sizeBefore || m_Children[i].GetInstanceID() != childID)
        {
            i = 0;
            continue;
        }
        // Keeps the resolved copy in the list, so later passes and the test for repeats need not
        // load the child again.
        m_Children[i] = entry;
        if (child == nullptr)
        {
            QUELT_LOG_AT("CheckConsistency: Transform child can't be loaded", kLogModeError, GetInstanceID());
            // i is not advanced after an erase, because the next entry has moved into this place.
            m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The entry is dropped and the child left untouched, as it belongs to the father it names.
        if (child->m_Father.Get() != this)
        {
            QUELT_LOG_AT("CheckConsistency: Transform child has another parent", kLogModeError,
                         child->GetInstanceID());
            m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A child is listed once: a repeated entry would outlive the child.
        bool repeated = false;
        // Entries before i have passed every test already, so their pointers can be compared
        // directly.
        for (size_t j = 0; j < i && !repeated; ++j)
            repeated = m_Children[j].Get() == child;
        if (repeated)
        {
            QUELT_LOG_AT("CheckConsistency: Transform child is listed twice", kLogModeError,
                         child->GetInstanceID());
            m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
}

// Offers the bit only while the game object has a handler for the message, and 0 without a game
// object. SendTransformChanged tests the game object for the same bit before it sends.
std::uint32_t Transform::GetSupportedMessages()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->WillHandleMessage(kOnTransformChanged)
               ? static_cast<std::uint32_t>(kSupportsTransformChanged)
               : 0u;
}

// ---------------------------------------------------------------------------
// Local state

void Transform::SetLocalPosition(const Vector3f& position)
{
    // Stored before the message goes out, so that a receiver asking for this transform's position
    // or matrix gets the new one.
    m_LocalPosition = position;
    SetDirty();
    SendTransformChanged(kPositionChanged);
}

// Stores the rotation as given. It has to be of unit length, since the world queries use its
// conjugate as its inverse; SetLocalRotationSafe normalises first.
void Transform::SetLocalRotation(const Quaternionf& rotation)
{
    m_LocalRotation = rotation;
    SetDirty();
    SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalRotationSafe(const Quaternionf& rotation)
{
    SetLocalRotation(QuaternionNormalizeSafe(rotation));
}

void Transform::SetLocalScale(const Vector3f& scale)
{
    m_LocalScale = scale;
    // The type must fit the new scale before receivers run, as GetLocalMatrix chooses its path by
    // it.
    RecalculateTransformType();
    SetDirty();
    SendTransformChanged(kScaleChanged);
}

// Changes all three values with one message. Unlike the single setters it does not mark the object
// dirty.
void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
    m_LocalRotation = QuaternionNormalizeSafe(rotation);
    m_LocalPosition = position;
    m_LocalScale = scale;
    RecalculateTransformType();
    SendTransformChanged(kPositionRotationAndScaleChanged);
}

void Transform::RotateAroundAxis(const Vector3f& worldAxis, float angle)
{
    // The axis is brought into local space so that the turn can be multiplied on the right of the
    // local rotation; the result equals a turn about the world axis applied last.
    Vector3f axis = InverseTransformDirection(worldAxis);
    const float sqrLength = SqrMagnitude(axis);
    // Written as a negated comparison so that a NaN length returns as well. The limit on the
    // squared length means an axis shorter than about 0.003 is ignored.
    if (!(sqrLength > 0.00001f))
        return;
    axis = axis / std::sqrt(sqrLength);
    const Quaternionf rotation = AxisAngleToQuaternion(axis, angle);
    // Normalised each time, so that rounding does not build up over many small turns.
    m_LocalRotation = NormalizeQuaternion(m_LocalRotation * rotation);
    SetDirty();
    SendTransformChanged(kRotationChanged);
}

// ---------------------------------------------------------------------------
// World state

Vector3f Transform::GetPosition() const
{
    // The transform's own rotation and scale do not affect its position. Each father then scales,
    // rotates and shifts the point, in that order: local (1, 0, 0) below a father at (5, 0, 0)
    // with scale 2 and no rotation gives 1 * 2 + 5, so (7, 0, 0).
    Vector3f p = m_LocalPosition;
    TransformWalkBound bound;
    for (const Transform* f = m_Father.Get(); f != nullptr && bound.Step(); f = f->m_Father.Get())
        p = RotateVectorByQuaternion(f->m_LocalRotation, Scale(f->m_LocalScale, p)) + f->m_LocalPosition;
    return p;
}

// Fathers multiply from the left because they apply last. Scale plays no part, so a mirrored
// father does not show in the result.
Quaternionf Transform::GetRotation() const
{
    Quaternionf q = m_LocalRotation;
    TransformWalkBound bound;
    for (const Transform* f = m_Father.Get(); f != nullptr && bound.Step(); f = f->m_Father.Get())
        q = f->m_LocalRotation * q;
    return q;
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
    Vector3f p = m_LocalPosition;
    Quaternionf q = m_LocalRotation;
    TransformWalkBound bound;
    for (const Transform* f = m_Father.Get(); f != nullptr && bound.Step(); f = f->m_Father.Get())
    {
        p = RotateVectorByQuaternion(f->m_LocalRotation, Scale(f->m_LocalScale, p)) + f->m_LocalPosition;
        q = f->m_LocalRotation * q;
    }
    position = p;
    rotation = q;
}

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
    Vector3f p = point;
    TransformWalkBound bound;
    // Starts at this transform, not at its father as GetPosition does, so its own scale and
    // rotation apply too; the point zero gives GetPosition.
    for (const Transform* t = this; t != nullptr && bound.Step(); t = t->m_Father.Get())
        p = RotateVectorByQuaternion(t->m_LocalRotation, Scale(t->m_LocalScale, p)) + t->m_LocalPosition;
    return p;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& worldPoint) const
{
    // From the root down to this transform.
    TransformChain chain;
    TransformWalkBound bound;
    for (const Transform* t = this; t != nullptr && bound.Step(); t = t->m_Father.Get())
        chain.Push(t);
    Vector3f p = worldPoint;
    // The test runs before the decrement, so the unsigned index stops after 0 instead of wrapping
    // round.
    for (size_t i = chain.Size(); i-- > 0;)
    {
        const Transform& t = *chain[i];
        // Undoes the steps of TransformPoint in reverse: shift, rotate, scale. On a root at (5, 0,
        // 0) with scale 2 and no rotation, world (7, 0, 0) becomes (2, 0, 0) and then (1, 0, 0).
        p = RotateVectorByQuaternion(QuaternionConjugate(t.m_LocalRotation), p - t.m_LocalPosition);
        if (t.m_TransformType != kNoScaleTransform)
            p = Scale(p, InverseSafe(t.m_LocalScale));
    }
    return p;
}

// Applies the rotation alone: position and scale are ignored, so a direction keeps its length.
Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
    return RotateVectorByQuaternion(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& worldDirection) const
{
    return RotateVectorByQuaternion(QuaternionConjugate(GetRotation()), worldDirection);
}

void Transform::SetPosition(const Vector3f& position)
{
    const Transform* father = m_Father.Get();
    // The local position is measured in the father's space, so the world point is converted there
    // first; for a root the two are the same.
    SetLocalPosition(father != nullptr ? father->InverseTransformPoint(position) : position);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
    const Transform* father = m_Father.Get();
    // World rotation is father * local, so local is the father's inverse * world.
    const Quaternionf local =
        father != nullptr ? QuaternionConjugate(father->GetRotation()) * rotation : rotation;
    SetLocalRotation(QuaternionNormalizeSafe(local));
}

// Leaves the dirty mark, the message and the cached matrix alone. Until the caller sends the
// change, as SetPositionAndRotation does, GetLocalToWorldMatrix may still return the old matrix.
void Transform::SetPositionAndRotationSilently(const Vector3f& position, const Quaternionf& rotation)
{
    const Transform* father = m_Father.Get();
    if (father != nullptr)
    {
        m_LocalPosition = father->InverseTransformPoint(position);
        m_LocalRotation = QuaternionNormalizeSafe(QuaternionConjugate(father->GetRotation()) * rotation);
    }
    else
    {
        m_LocalPosition = position;
        m_LocalRotation = QuaternionNormalizeSafe(rotation);
    }
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
    SetPositionAndRotationSilently(position, rotation);
    SetDirty();
    SendTransformChanged(kPositionChanged | kRotationChanged);
}

// Leaves scale out of the axes only; the position still includes the scales of the fathers.
Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    Matrix4x4f m;
    m.SetTR(p, q);
    return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
    Vector3f p;
    Quaternionf q;
    GetPositionAndRotation(p, q);
    Matrix4x4f m;
    m.SetTRInverse(p, q);
    return m;
}

Matrix4x4f Transform::GetLocalMatrix() const
{
    Matrix4x4f m;
    // A scale within the epsilon of 1 is treated as exactly 1 here.
    if (m_TransformType == kNoScaleTransform)
        m.SetTR(m_LocalPosition, m_LocalRotation);
    else
        m.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
    return m;
}

// Returns the world matrix with its resolved type, filling the caches on the way. A node marked
// valid has its matrix, chain type and world type all up to date.
int Transform::CalculateTransformMatrix(Matrix4x4f& matrix) const
{
    if (!m_CacheValid)
    {
        // Fathers whose cache is valid end the walk up; the ones below are
        // filled top down, each from its father's cached matrix.
        TransformChain chain;
        TransformWalkBound bound;
        const Transform* t = this;
        while (t != nullptr && !t->m_CacheValid && bound.Step())
        {
            chain.Push(t);
            t = t->m_Father.Get();
        }
        // A walk that went round a loop starts from the local values of the
        // last transform it reached.
        const bool looped = t != nullptr && !t->m_CacheValid;
        // Example: with C below B below A, and only A valid, the chain is C, B; B is filled from
        // A's matrix, then C from B's.
        for (size_t i = chain.Size(); i-- > 0;)
        {
            const Transform* node = chain[i];
            // The top entry's father is null or already valid, and every other father was filled
            // one pass earlier, so its cached matrix can be read.
            const Transform* father = looped && i + 1 == chain.Size() ? nullptr : node->m_Father.Get();
            if (father == nullptr)
            {
                node->m_CachedWorldMatrix = node->GetLocalMatrix();
                node->m_CachedChainType = node->m_TransformType;
            }
            else
            {
                MultiplyMatrices4x4(father->m_CachedWorldMatrix, node->GetLocalMatrix(),
                                    node->m_CachedWorldMatrix);
                // The chain type keeps all the bits gathered from the root down for the children
                // to build on; only the world type has bits taken away.
                node->m_CachedChainType = father->m_CachedChainType | node->m_TransformType;
            }
            // Reads the local values up the chain, not the caches, so it can run before the node
            // is marked valid.
            node->m_CachedWorldType = ResolveWorldType(node->m_CachedChainType, *node);
            node->m_CacheValid = true;
        }
    }
    matrix = m_CachedWorldMatrix;
    return m_CachedWorldType;
}

Matrix4x4f Transform::GetLocalToWorldMatrix() const
{
    Matrix4x4f m;
    CalculateTransformMatrix(m);
    return m;
}

// Gives the full matrix and one scale factor when no link is scaled non-uniformly. Otherwise it
// gives the matrix without scale and the factor 1, and the returned type tells the caller that
// scale was left out.
int Transform::GetMatrixWithUniformScale(Matrix4x4f& matrix, float& uniformScale) const
{
    float s = m_LocalScale.x;
    Matrix4x4f m = GetLocalMatrix();
    int type = m_TransformType;
    TransformWalkBound bound;
    for (const Transform* f = m_Father.Get(); f != nullptr && bound.Step(); f = f->m_Father.Get())
    {
        Matrix4x4f product;
        MultiplyMatrices4x4(f->GetLocalMatrix(), m, product);
        m = product;
        type |= f->m_TransformType;
        // With every link uniform, the x factors stand for all axes: scale 2 below scale 3 gives
        // 6.
        s *= f->m_LocalScale.x;
    }
    if ((type & kNonUniformScaleTransform) == 0)
    {
        matrix = m;
        uniformScale = s;
        // Needs no resolving: the mirror bit is set only together with the non-uniform bit, which
        // is absent here.
        return type;
    }
    matrix = GetLocalToWorldMatrixNoScale();
    uniformScale = 1.0f;
    return ResolveWorldType(type, *this);
}

int Transform::GetPositionAndRotationWithType(Matrix4x4f& matrix) const
{
    Vector3f p = m_LocalPosition;
    Quaternionf q = m_LocalRotation;
    int type = m_TransformType;
    TransformWalkBound bound;
    for (const Transform* f = m_Father.Get(); f != nullptr && bound.Step(); f = f->m_Father.Get())
    {
        p = RotateVectorByQuaternion(f->m_LocalRotation, Scale(f->m_LocalScale, p)) + f->m_LocalPosition;
        q = f->m_LocalRotation * q;
        type |= f->m_TransformType;
    }
    // The matrix carries no scale; the type returned below tells the caller which kind was
    // dropped.
    matrix.SetTR(p, q);
    return ResolveWorldType(type, *this);
}

// Stays a matrix all the way up, because a rotated child below a non-uniformly scaled father is
// sheared, which a rotation and three factors cannot express.
Matrix3x3f Transform::GetWorldRotationAndScale() const
{
    Matrix3x3f rs = QuaternionToMatrix3x3(m_LocalRotation);
    rs.Scale(m_LocalScale);
    TransformWalkBound bound;
    for (const Transform* f = m_Father.Get(); f != nullptr && bound.Step(); f = f->m_Father.Get())
    {
        Matrix3x3f fatherRS = QuaternionToMatrix3x3(f->m_LocalRotation);
        fatherRS.Scale(f->m_LocalScale);
        rs = fatherRS * rs;
    }
    return rs;
}

// Takes the world rotation off from the left, leaving the scale on the diagonal and shear beside
// it.
Matrix3x3f Transform::GetWorldScale() const
{
    return QuaternionToMatrix3x3(QuaternionConjugate(GetRotation())) * GetWorldRotationAndScale();
}

// Keeps only the diagonal, so shear is lost; the signs remain, and ResolveWorldType counts them.
Vector3f Transform::GetWorldScaleLossy() const
{
    const Matrix3x3f m = GetWorldScale();
    return Vector3f(m.Get(0, 0), m.Get(1, 1), m.Get(2, 2));
}

int Transform::GetNonUniformScaleMatrix(Matrix4x4f& matrix) const
{
    Matrix4x4f world;
    const int type = CalculateTransformMatrix(world);
    if ((type & kNonUniformScaleTransform) == 0)
    {
        // Identity does not mean unscaled here: a uniform scale shows only in the returned type.
        matrix.SetIdentity();
        return type;
    }
    // The inverse without scale cancels the rotation and position of the world matrix and leaves
    // its scale and shear.
    MultiplyMatrices4x4(GetWorldToLocalMatrixNoScale(), world, matrix);
    // The positions cancel up to rounding; this removes the remainder.
    matrix.SetPosition(Vector3f::zero);
    return type;
}

int Transform::GetScaleMatrix(Matrix4x4f& matrix) const
{
    Matrix4x4f world;
    const int type = CalculateTransformMatrix(world);
    // Unlike GetNonUniformScaleMatrix, a uniform scale also gets its matrix here.
    if ((type & (kNonUniformScaleTransform | kUniformScaleTransform)) == 0)
    {
        matrix.SetIdentity();
        return type;
    }
    MultiplyMatrices4x4(GetWorldToLocalMatrixNoScale(), world, matrix);
    matrix.SetPosition(Vector3f::zero);
    return type;
}

// ---------------------------------------------------------------------------
// Hierarchy

int Transform::FindChild(const Transform* child) const
{
    if (child == nullptr)
        return -1;
    // Compares IDs, so unresolved entries are matched without loading them.
    const int childID = child->GetInstanceID();
    for (size_t i = 0; i < m_Children.size(); ++i)
        if (m_Children[i].GetInstanceID() == childID)
            return static_cast<int>(i);
    return -1;
}

// The index must be in range when called. Resolving may load the child and change the list, so
// callers that loop have to read the size again on each pass.
Transform* Transform::ResolveChild(size_t index) const
{
    // A copy is resolved (the list may move meanwhile); the pointer is kept
    // in the list only when the entry is still in its place.
    CachedPPtr<Transform> entry = m_Children[index];
    if (!entry.IsUnresolved())
        return entry.Get();
    const int childID = entry.GetInstanceID();
    Transform* child = entry.Get();
    if (child != nullptr && index < m_Children.size() && m_Children[index].IsUnresolved() &&
        m_Children[index].GetInstanceID() == childID)
        m_Children[index] = entry;
    return child;
}

int Transform::GetHierarchyDepth() const
{
    int depth = 0;
    TransformWalkBound bound;
    for (const Transform* f = m_Father.Get(); f != nullptr && bound.Step(); f = f->m_Father.Get())
        ++depth;
    return depth;
}

// Walks up from this transform, so the cost follows its depth and not the size of the subtree
// below other.
bool Transform::IsChildOrSameTransform(const Transform& other) const
{
    TransformWalkBound bound;
    for (const Transform* t = this; t != nullptr && bound.Step(); t = t->m_Father.Get())
        if (t == &other)
            return true;
    return false;
}

// Moves the transform to another father, or makes it a root for null. The local values stay as
// they are, so its place in the world changes with the father.
bool Transform::SetParentInternal(Transform* father)
{
    if (father == m_Father.Get())
        return true;
    // Tested before anything is changed, so a refused call leaves the hierarchy as it was.
    if (father != nullptr && father->IsChildOrSameTransform(*this))
    {
        QUELT_LOG_AT(Format("Cannot put transform '%s' below itself", GetName()), kLogModeError,
                     GetInstanceID());
        return false;
    }
    // Has to come before m_Father is replaced, since it finds the old list through that reference.
    RemoveFromParent();
    m_Father = CachedPPtr<Transform>(father);
    if (father != nullptr)
    {
        father->m_Children.push_back(CachedPPtr<Transform>(this));
        father->SetDirty();
    }
    SetDirty();
    // All three bits, because every world value depends on the father.
    SendTransformChanged(kPositionRotationAndScaleChanged);
    return true;
}

// Clears the caches without sending messages and without loading children.
void Transform::InvalidateCacheOfSubtree()
{
    // Only children that name their father: a damaged file may list a
    // transform below its own child, and the walk must end even before the
    // repair of every transform has run.
    std::vector<Transform*> stack{this};
    TransformWalkBound bound;
    while (!stack.empty() && bound.Step())
    {
        Transform* t = stack.back();
        stack.pop_back();
        // Descendants must be cleared too: a valid cache below a changed transform would end the
        // walk in CalculateTransformMatrix early and return an old matrix.
        t->m_CacheValid = false;
        for (CachedPPtr<Transform>& child : t->m_Children)
            if (Transform* c = LoadedOnly(child); c != nullptr && c != this && LoadedOnly(c->m_Father) == t)
                stack.push_back(c);
    }
}

void Transform::SendTransformChanged(int mask)
{
    // Depth first in child order, without recursion (deep data must not
    // exhaust the stack).
    struct Visit
    {
        Transform* transform;
        // The change as this transform sees it. Children get kPositionChanged added, because
        // turning or scaling a father moves them as well.
        int mask;
    };
    std::vector<Visit> stack;
    stack.push_back({this, mask});
    TransformWalkBound bound;
    while (!stack.empty() && bound.Step())
    {
        const Visit visit = stack.back();
        stack.pop_back();
        Transform* t = visit.transform;
        // Cleared ahead of the message, so that a receiver reading the matrix has it worked out
        // anew.
        t->m_CacheValid = false;
        if (GameObject* gameObject = t->GetGameObjectPtr())
        {
            if ((gameObject->GetSupportedMessages() & kSupportsTransformChanged) != 0)
                gameObject->SendMessageToComponents(kOnTransformChanged, MessageData::Int(visit.mask));
        }
        // Pushed from last to first, so the first child is taken next and its whole subtree comes
        // before the second child. The index is tested again on each pass because ResolveChild may
        // shorten the list.
        for (size_t i = t->m_Children.size(); i-- > 0;)
            if (i < t->m_Children.size())
                if (Transform* child = t->ResolveChild(i))
                    stack.push_back({child, visit.mask | kPositionChanged});
    }
}

void Transform::BroadcastMessageAny(const MessageIdentifier& message, MessageData data)
{
    // Depth first in child order, without recursion.
    std::vector<Transform*> stack{this};
    TransformWalkBound bound;
    while (!stack.empty() && bound.Step())
    {
        Transform* t = stack.back();
        stack.pop_back();
        if (GameObject* gameObject = t->GetGameObjectPtr())
            gameObject->SendMessageToComponents(message, data);
        // The children are read after the message, so changes a receiver made to the list are
        // taken into account.
        for (size_t i = t->m_Children.size(); i-- > 0;)
            if (i < t->m_Children.size())
                if (Transform* child = t->ResolveChild(i))
                    stack.push_back(child);
    }
}

// Resolves one segment and hands the rest to the transform it finds. Example: "../Arm/Hand" goes
// to the father, then to its child Arm, then to Arm's child Hand.
Transform* Transform::FindChildByPath(const char* path)
{
    PathNestingGuard guard;
    if (guard.TooDeep() || path == nullptr)
        return nullptr;
    // A leading slash starts again from the roots, so this transform plays no part in the result.
    if (path[0] == '/')
        return FindTransformByAbsolutePath(path);
    // Two dots count as the father only before a slash or at the end; a name such as "..x" is
    // looked up as a child.
    if (path[0] == '.' && path[1] == '.')
    {
        if (path[2] == '/')
        {
            Transform* father = m_Father.Get();
            return father != nullptr ? father->FindChildByPath(path + 3) : nullptr;
        }
        if (path[2] == '\0')
            return m_Father.Get();
    }
    const char* slash = std::strchr(path, '/');
    // For "Arm/Hand" the length is 3. An empty path has length 0 and so matches only a child with
    // an empty name.
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
    // The size is read on each pass, since ResolveChild may load a child and change the list.
    for (size_t i = 0; i < m_Children.size(); ++i)
    {
        Transform* child = ResolveChild(i);
        GameObject* gameObject = child != nullptr ? child->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr || !NameEquals(gameObject->GetName(), path, length))
            continue;
        // The first match decides.
        return slash != nullptr ? child->FindChildByPath(slash + 1) : child;
    }
    return nullptr;
}

// Searches the active game objects, tagged ones first. With a leading slash the first segment must
// name a root; without it, an object at any depth may match.
Transform* FindTransformByAbsolutePath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const bool absolute = path[0] == '/';
    if (absolute)
        ++path;
    if (*path == '\0')
        return nullptr;
    const char* slash = std::strchr(path, '/');
    const size_t length = slash != nullptr ? static_cast<size_t>(slash - path) : std::strlen(path);
    // Without a slash this points at the closing zero byte, so "Arm" and "Arm/" both end at the
    // first segment.
    const char* rest = slash != nullptr ? slash + 1 : path + length;

    for (List<GameObject>* list : {&GetActiveTaggedGameObjects(), &GetActiveUntaggedGameObjects()})
    {
        for (ListNode<GameObject>& node : *list)
        {
            GameObject& gameObject = *node;
            if (!NameEquals(gameObject.GetName(), path, length))
                continue;
            Transform* transform = gameObject.QueryComponent<Transform>();
            if (transform == nullptr || (absolute && transform->GetParent() != nullptr))
                continue;
            if (*rest == '\0')
                return transform;
            Transform* found = transform->FindChildByPath(rest);
            // The object matched by the first segment is active, but a descendant need not be, so
            // it is tested. When the rest fails, the search goes on with the next object of the
            // same name.
            if (found != nullptr && found->IsActive())
                return found;
        }
    }
    return nullptr;
}

template <class TransferFunction> void Transform::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_LocalRotation, "m_LocalRotation", kLocalValueFlags);
    transfer.Transfer(m_LocalPosition, "m_LocalPosition", kLocalValueFlags);
    transfer.Transfer(m_LocalScale, "m_LocalScale", kLocalValueFlags);
    transfer.Transfer(m_Children, "m_Children", kChildrenFlags);
    transfer.Transfer(m_Father, "m_Father", kFatherFlags);
    // The type is not transferred, so it is derived again from the scale that has just been read.
    RecalculateTransformType();
}

IMPLEMENT_CLASS(Transform)
IMPLEMENT_OBJECT_SERIALIZE(Transform)
