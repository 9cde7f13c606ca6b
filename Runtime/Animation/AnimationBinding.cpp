// Curve binding: every distinct target the states' clips name becomes one
// bound curve with a direct pointer and a type code, and every state gets the
// array that maps the bound curves to its clip's curves.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"

#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace
{
constexpr char kLocalRotation[] = "m_LocalRotation";
constexpr char kLocalPosition[] = "m_LocalPosition";
constexpr char kLocalScale[] = "m_LocalScale";
// A material type code packs three values: the kind in bits 0 to 3, the property index from bit 4,
// and the component (0 to 3) from bit 28. The property index therefore has 24 bits before it would
// run into the component. The kind mask works on the other type codes too, since they use the low
// bits alone.
constexpr std::uint32_t kMaterialKindMask = 0xF;
constexpr int kMaterialPropertyShift = 4;
constexpr int kMaterialComponentShift = 28;
// Buckets reserved up front, so the map need not rehash until it holds more than this many IDs.
constexpr std::size_t kExpectedCurveCount = 1024;

// One target: the path below the animated transform, the class and
// attribute, and for script fields the script.
struct CurveID
{
    // Borrowed from the clip's record, like `attribute` for float curves. An ID is valid only
    // while that record stays where it is and keeps its strings, which is why the ID set lives no
    // longer than one rebuild.
    const char* path;
    int classID;
    const char* attribute;
    // Null for classes other than MonoBehaviour. It keeps apart two scripts that have a field of
    // the same name on the same object.
    Object* script;
    std::uint32_t hash;

    // The hash goes first because it rejects most unequal IDs cheaply. The strings are compared by
    // content, not by pointer, so curves from different clips that name the same target become one
    // ID.
    bool operator==(const CurveID& other) const
    {
        return hash == other.hash && classID == other.classID && script == other.script &&
               std::strcmp(path, other.path) == 0 && std::strcmp(attribute, other.attribute) == 0;
    }
};

struct CurveIDHash
{
    std::size_t operator()(const CurveID& id) const { return id.hash; }
};

// The curve-ID set: indices in order of first insertion; an erased ID keeps
// its place in `ids` with index -1.
struct CurveIDSet
{
    std::unordered_map<CurveID, int, CurveIDHash> indices;
    // Position i here matches slot i of the bound curves until the rebuild closes the gaps.
    std::vector<CurveID> ids;

    CurveIDSet() { indices.reserve(kExpectedCurveCount); }

    // A repeated ID keeps its first index, because emplace leaves an existing entry alone and
    // `ids` grows only on a real insertion. Inserting A, B, A gives A index 0, B index 1 and two
    // entries in `ids`.
    void Insert(const CurveID& id)
    {
        if (indices.emplace(id, static_cast<int>(ids.size())).second)
            ids.push_back(id);
    }
    // Returns -1 both for an ID that was never inserted and for one that was erased, so callers
    // need a single test.
    int Find(const CurveID& id) const
    {
        auto it = indices.find(id);
        return it != indices.end() ? it->second : -1;
    }
};

// Keeps computed hashes away from 0, which marks a record as not yet hashed, and from 1. Both
// become 2. The collision this may cause is harmless, since ID equality also compares the class,
// script and strings.
std::uint32_t FinishHash(std::uint32_t hash)
{
    return hash == 0 || hash == 1 ? 2 : hash;
}

// Computes the hash on first use and stores it in the record. Code that changes a record's path
// must set m_Hash back to 0, or the old hash stays in use and equal targets no longer match. The
// attribute is not part of the record, so the same one must be passed each time.
template <class Record> std::uint32_t TransformCurveHash(Record& record, const char* attribute)
{
    if (record.m_Hash == 0)
        record.m_Hash = FinishHash(AnimationBinding::HashString(record.path.c_str()) ^
                                   AnimationBinding::HashString(attribute) ^ ClassID_Transform);
    return record.m_Hash;
}

// Combines the same three parts as the transform version, but takes class and attribute from the
// record. A change to any of path, class or attribute needs m_Hash set back to 0.
std::uint32_t FloatCurveHash(FloatCurve& record)
{
    if (record.m_Hash == 0)
        record.m_Hash = FinishHash(AnimationBinding::HashString(record.path.c_str()) ^
                                   static_cast<std::uint32_t>(record.classID) ^
                                   AnimationBinding::HashString(record.attribute.c_str()));
    return record.m_Hash;
}

// Calls visit(CurveID, curve pointer, key count) for every curve of the
// clip: rotation, position, scale, then float curves.
template <class Visit> void ForEachCurve(AnimationClip& clip, Visit visit)
{
    for (QuaternionCurve& record : clip.GetRotationCurves())
        visit(CurveID{record.path.c_str(), ClassID_Transform, kLocalRotation, nullptr,
                      TransformCurveHash(record, kLocalRotation)},
              static_cast<void*>(&record.curve), record.curve.GetKeyCount());
    for (Vector3Curve& record : clip.GetPositionCurves())
        visit(CurveID{record.path.c_str(), ClassID_Transform, kLocalPosition, nullptr,
                      TransformCurveHash(record, kLocalPosition)},
              static_cast<void*>(&record.curve), record.curve.GetKeyCount());
    for (Vector3Curve& record : clip.GetScaleCurves())
        visit(CurveID{record.path.c_str(), ClassID_Transform, kLocalScale, nullptr,
                      TransformCurveHash(record, kLocalScale)},
              static_cast<void*>(&record.curve), record.curve.GetKeyCount());
    for (FloatCurve& record : clip.GetFloatCurves())
        visit(CurveID{record.path.c_str(), record.classID, record.attribute.c_str(),
                      record.classID == ClassID_MonoBehaviour ? record.script.Get() : nullptr,
                      FloatCurveHash(record)},
              static_cast<void*>(&record.curve), record.curve.GetKeyCount());
}

// The type trees of engine classes, built on first use from the first
// component met and kept for the run (offsets are the same for every object
// of a class).
std::map<int, TypeTree>& GetTypeTreeCache()
{
    static auto* s_Cache = new std::map<int, TypeTree>();
    return *s_Cache;
}

// Accepts addresses from just behind the object header up to, but not including, the end of the
// instance. With a 16-byte header and a size of 40, offsets 16 to 39 pass and 40 does not.
bool IsInsideManagedObject(const void* pointer, MonoObject* instance)
{
    if (instance == nullptr || pointer == nullptr)
        return false;
    const char* begin = reinterpret_cast<const char*>(instance) + sizeof(MonoObject);
    const char* end = reinterpret_cast<const char*>(instance) + mono_object_get_size(instance);
    const char* p = static_cast<const char*>(pointer);
    return p >= begin && p < end;
}

// Looks the attribute up as a path in the component's type tree and accepts float and boolean
// nodes. The result is an address inside the component when the node has a byte offset, or inside
// the managed instance for script fields. `type` may already be set when this returns false, so
// callers must not use it then.
bool BindGenericField(int classID, Object& component, const std::string& attribute, std::uint32_t& type,
                      void*& target)
{
    const TypeTree* node = nullptr;
    std::unique_ptr<TypeTree> scriptTree;
    MonoObject* instance = nullptr;
    if (classID == ClassID_MonoBehaviour)
    {
        auto* behaviour = dynamic_object_cast<MonoBehaviour>(&component);
        instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
        if (instance == nullptr)
            return false;
        // Built anew for each script field rather than cached, because the direct pointers in the
        // tree belong to this one instance. The unique_ptr lives at function scope since `node`
        // points into the tree until the end.
        scriptTree = std::make_unique<TypeTree>();
        GenerateTypeTree(component, *scriptTree, 0);
        node = FindTypeTreeNodeByPath(*scriptTree, attribute);
    }
    else
    {
        std::map<int, TypeTree>& cache = GetTypeTreeCache();
        auto it = cache.find(classID);
        if (it == cache.end())
        {
            // The tree is filled in place inside the map. Map entries do not move when others are
            // added, so node pointers into a cached tree stay good.
            it = cache.emplace(classID, TypeTree()).first;
            GenerateTypeTree(component, it->second, 0);
        }
        node = FindTypeTreeNodeByPath(it->second, attribute);
    }
    if (node == nullptr)
        return false;
    if (node->m_Type == "float")
        type = Animation::kBindFloat;
    else if (node->m_Type == "bool" || (node->m_Type == "UInt8" && (node->m_MetaFlag & kTransferToggleMark)))
        type = Animation::kBindFloatToBool;
    else
        return false;
    if (node->m_ByteOffset >= 0)
    {
        // The offset counts from the start of the component object, so the address is valid for
        // this object alone and for as long as it lives.
        target = reinterpret_cast<char*>(&component) + node->m_ByteOffset;
        return true;
    }
    // A script field lies in the managed instance; a value the tree builder
    // held in a local of its own has no place to write to.
    if (classID == ClassID_MonoBehaviour && IsInsideManagedObject(node->m_DirectPtr, instance))
    {
        target = node->m_DirectPtr;
        return true;
    }
    return false;
}

// "[index].property.component" or "property.component" of a material.
bool BindMaterialAttribute(const std::string& attribute, std::uint32_t& type, void*& target)
{
    std::size_t position = 0;
    int materialIndex = 0;
    if (!attribute.empty() && attribute[0] == '[')
    {
        const std::size_t dot = attribute.find('.');
        if (dot == std::string::npos)
            return false;
        std::size_t digit = 1;
        while (digit < attribute.size() && attribute[digit] >= '0' && attribute[digit] <= '9')
        {
            // Builds the decimal index digit by digit: "[12]" gives 1, then 1 * 10 + 2 = 12. Empty
            // brackets leave it at 0.
            materialIndex = materialIndex * 10 + (attribute[digit] - '0');
            ++digit;
        }
        const std::size_t close = attribute.find("].");
        if (close == std::string::npos)
            return false;
        position = close + 2;
    }
    const std::size_t propertyEnd = attribute.find('.', position);
    // With no further dot, the whole rest is the property name and the curve stays a plain
    // material float with component 0.
    const std::string property = attribute.substr(
        position, propertyEnd == std::string::npos ? std::string::npos : propertyEnd - position);
    const int propertyIndex = FastPropertyName::InternName(property.c_str());
    std::uint32_t kind = Animation::kBindMaterialFloat;
    std::uint32_t component = 0;
    if (propertyEnd != std::string::npos)
    {
        const std::string part = attribute.substr(propertyEnd + 1);
        const char last = attribute.back();
        // The first letter after the property's dot decides the kind. An empty part, as in
        // "_Color.", maps to the null character and fails through the default case.
        switch (part.empty() ? '\0' : part[0])
        {
        case 'r':
            // A lone "r" is the red channel; anything longer that starts with r is the texture
            // rotation.
            kind = part.size() == 1 ? Animation::kBindMaterialColor : Animation::kBindMaterialTextureRotation;
            break;
        case 'g':
        case 'y':
            kind = Animation::kBindMaterialColor;
            component = 1;
            break;
        case 'b':
        case 'z':
            kind = Animation::kBindMaterialColor;
            component = 2;
            break;
        case 'a':
        case 'w':
            kind = Animation::kBindMaterialColor;
            component = 3;
            break;
        case 'x':
            kind = Animation::kBindMaterialColor;
            break;
        case 's':
            kind = Animation::kBindMaterialScaleOffset;
            // Scale and offset share one kind with four components: scale x is 0, scale y is 1,
            // offset x is 2 and offset y is 3. The axis is the last letter of the whole attribute,
            // so "_MainTex.scale.x" gives 0 and "_MainTex.offset.y" gives 3.
            component = last == 'x' ? 0 : 1;
            break;
        case 'o':
            kind = Animation::kBindMaterialScaleOffset;
            component = last == 'x' ? 2 : 3;
            break;
        default:
            return false;
        }
    }
    type = kind | (static_cast<std::uint32_t>(propertyIndex) << kMaterialPropertyShift) |
           (component << kMaterialComponentShift);
    // Here the target carries a number, not an address, and must not be dereferenced. The rebuild
    // later replaces it with an index into the bound material list.
    target = reinterpret_cast<void*>(static_cast<std::intptr_t>(materialIndex));
    return true;
}

// Bound curves hold raw pointers into their components, so the loss of one component drops the
// whole binding. The rebind flag set there has the rest bound again.
void OnBoundObjectDestroyed(Object*, void* userData)
{
    static_cast<Animation*>(userData)->ClearBoundCurves();
}

// Collects the topmost marked transforms in depth-first order. The walk does not go below a marked
// one, so no entry of `out` lies under another: with A above B and both marked, only A is added.
// The walk also ends a branch once the bound refuses a step.
void CollectAffected(Transform& transform, const std::unordered_set<Transform*>& marked,
                     std::vector<Transform*>& out, TransformWalkBound& bound)
{
    if (!bound.Step())
        return;
    if (marked.count(&transform) != 0)
    {
        out.push_back(&transform);
        return;
    }
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        if (Transform* child = transform.GetChild(i))
            CollectAffected(*child, marked, out, bound);
}
} // namespace

std::uint32_t AnimationBinding::HashString(const char* text)
{
    std::uint32_t h = 0;
    for (const char* c = text; *c != '\0'; ++c)
    {
        // Each byte is sign-extended before the addition, so bytes from 0x80 up count as negative
        // on every platform, whatever the sign of plain char. For "ab" the hash is 97, then 97 *
        // 16 + 98 = 1650.
        h = (h << 4) + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(*c)));
        const std::uint32_t g = h & 0xF0000000u;
        // Clears the top four bits and folds them into bits 4 to 7, so the next shift by 4 loses
        // nothing. The result always fits in 28 bits.
        h = h ^ g ^ (g >> 24);
    }
    return h;
}

bool AnimationBinding::BindCurve(int classID, Object& component, const std::string& attribute,
                                 std::uint32_t& type, void*& target)
{
    if (classID == ClassID_Transform)
    {
        auto& transform = static_cast<Transform&>(component);
        // The local values are written in place; the change message follows
        // once per sample.
        if (attribute == kLocalPosition)
        {
            type = Animation::kBindTransformPosition;
            target = const_cast<Vector3f*>(&transform.GetLocalPosition());
            return true;
        }
        if (attribute == kLocalScale)
        {
            type = Animation::kBindTransformScale;
            target = const_cast<Vector3f*>(&transform.GetLocalScale());
            return true;
        }
        if (attribute == kLocalRotation)
        {
            type = Animation::kBindTransformRotation;
            target = const_cast<Quaternionf*>(&transform.GetLocalRotation());
            return true;
        }
    }
    if (classID == ClassID_Material)
        return BindMaterialAttribute(attribute, type, target);
    // A transform attribute other than the three whole local values also ends up here and is
    // looked up in the type tree.
    return BindGenericField(classID, component, attribute, type, target);
}

// Leaves the animation unbound: no pointer into a component remains in these lists, and the rebind
// flag asks for a rebuild. The active state count goes to 0 as well, because the cached states are
// tied to bits in the bound curves just removed.
void Animation::ClearBoundCurves()
{
    if (NotificationManager* notifications = GetNotificationManagerPtr())
        notifications->RemoveNotification(kOnDestroyedComponent, this);
    m_BoundCurves.clear();
    m_BoundMaterials.clear();
    m_AffectedTransforms.clear();
    m_ActiveStateCount = 0;
    m_DirtyMask |= kAnimationRebind;
}

// Fetches the material on the first call and keeps it in `bound`, so several curves on one
// material cost one lookup. A null result is not remembered and is tried again on the next call.
// `bound.renderer` must not be null.
Material* Animation::GetBoundMaterial(BoundMaterial& bound)
{
    if (bound.material != nullptr)
        return bound.material;
    Renderer& renderer = *bound.renderer;
    if (bound.materialIndex >= renderer.GetMaterialCount())
    {
        bound.material = Material::GetInstantiatedMaterial(nullptr, &renderer, false);
        return bound.material;
    }
    Material* shared = renderer.GetMaterial(bound.materialIndex);
    Material* instance = Material::GetInstantiatedMaterial(shared, &renderer, false);
    // The instance goes back into the renderer's slot so that the values written to it are the
    // ones the renderer uses. When the slot already holds it, nothing is set.
    if (instance != nullptr && instance != shared)
        renderer.SetMaterial(instance, bound.materialIndex);
    bound.material = instance;
    return instance;
}

// Works in a fixed order: collect the distinct IDs of all clips, resolve each to a component,
// close the gaps, find the affected transforms, register for destruction, then give each state its
// curve array. The arrays come late because their indices must refer to the final, gapless list.
// Without a transform there is nothing to bind, so the lists are emptied.
void Animation::RebuildStateForEverything()
{
    CurveIDSet set;
    Transform* root = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
    // Old registrations go before the bound curves are overwritten. An empty list has none to
    // remove.
    if (!m_BoundCurves.empty())
        if (NotificationManager* notifications = GetNotificationManagerPtr())
            notifications->RemoveNotification(kOnDestroyedComponent, this);

    if (root != nullptr)
    {
        for (AnimationState* state : m_AnimationStates)
            if (AnimationClip* clip = state->GetClip())
                ForEachCurve(*clip, [&](const CurveID& id, void*, int) { set.Insert(id); });

        // Resolve every ID; the ones that name nothing drop out.
        m_BoundCurves.assign(set.ids.size(), BoundCurve());
        m_BoundMaterials.clear();
        m_AffectedTransforms.clear();
        m_TransformChangeMask = 0;
        std::unordered_set<Transform*> marked;
        bool erased = false;
        for (std::size_t i = 0; i < set.ids.size(); ++i)
        {
            const CurveID& id = set.ids[i];
            // An empty path means the animated transform itself.
            Transform* transform = id.path[0] == '\0' ? root : root->FindChildByPath(id.path);
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            Component* component = nullptr;
            if (gameObject != nullptr)
            {
                // A material is not a component, so its curves are bound through the renderer on
                // the same game object.
                if (id.classID == ClassID_Material)
                    component = gameObject->QueryComponentByClassID(ClassID_Renderer);
                else
                    component = gameObject->QueryComponentByClassIDOrScript(id.classID, id.script);
            }
            std::uint32_t type = kBindNone;
            void* target = nullptr;
            if (component == nullptr ||
                !AnimationBinding::BindCurve(id.classID, *component, id.attribute, type, target))
            {
                // The slot in the bound curves stays empty for now, so that slot i and ID i still
                // match for the rest of the loop.
                set.indices[id] = -1;
                erased = true;
                continue;
            }
            if (id.classID == ClassID_Transform)
            {
                marked.insert(static_cast<Transform*>(component));
                // The comparison covers just the length of the name (15, 15 and 12 characters), so
                // a bound attribute that continues after it, such as "m_LocalPosition.x", sets the
                // flag too. Unresolved curves never get this far and add nothing to the mask.
                if (!(m_TransformChangeMask & kRotationChanged) &&
                    std::strncmp(id.attribute, kLocalRotation, 15) == 0)
                    m_TransformChangeMask |= kRotationChanged;
                if (!(m_TransformChangeMask & kPositionChanged) &&
                    std::strncmp(id.attribute, kLocalPosition, 15) == 0)
                    m_TransformChangeMask |= kPositionChanged;
                if (!(m_TransformChangeMask & kScaleChanged) &&
                    std::strncmp(id.attribute, kLocalScale, 12) == 0)
                    m_TransformChangeMask |= kScaleChanged;
            }
            BoundCurve& bound = m_BoundCurves[i];
            bound.type = type;
            bound.target = target;
            bound.targetObject = component;
            if (id.classID == ClassID_MonoBehaviour)
                bound.scriptInstance = static_cast<MonoBehaviour*>(component)->GetInstance();
            // Kinds 6 to 9 are the material ones. Their target changes here from the material
            // index to the index of a (material index, renderer) pair. Two color channels of
            // material 0 and one curve on material 1 of the same renderer give targets 0, 0 and 1,
            // with two pairs in the list.
            if ((type & kMaterialKindMask) >= kBindMaterialFloat)
            {
                const int materialIndex = static_cast<int>(reinterpret_cast<std::intptr_t>(target));
                auto* renderer = static_cast<Renderer*>(component);
                std::size_t pair = 0;
                while (pair < m_BoundMaterials.size() &&
                       (m_BoundMaterials[pair].materialIndex != materialIndex ||
                        m_BoundMaterials[pair].renderer != renderer))
                    ++pair;
                if (pair == m_BoundMaterials.size())
                    m_BoundMaterials.push_back({materialIndex, renderer, nullptr});
                bound.target = reinterpret_cast<void*>(pair);
            }
        }
        if (erased)
        {
            // Keep the survivors in order and number them without gaps.
            std::vector<BoundCurve> kept;
            kept.reserve(m_BoundCurves.size());
            for (std::size_t i = 0; i < set.ids.size(); ++i)
            {
                // Example: with A, B and C where B failed, the indices are 0, -1 and 2. A stays 0,
                // B is skipped and C becomes 1, which is its place in `kept`. The index in the map
                // and the place in the list must change together.
                int& index = set.indices[set.ids[i]];
                if (index < 0)
                    continue;
                index = static_cast<int>(kept.size());
                kept.push_back(m_BoundCurves[i]);
            }
            m_BoundCurves.swap(kept);
        }
        TransformWalkBound bound;
        CollectAffected(*root, marked, m_AffectedTransforms, bound);

        if (NotificationManager* notifications = GetNotificationManagerPtr())
            for (const BoundCurve& bound : m_BoundCurves)
                if (bound.targetObject != nullptr)
                    notifications->AddNotification(kOnDestroyedComponent, &OnBoundObjectDestroyed, this,
                                                   bound.targetObject);

        // Each state's array; a queued clone shares its parent's new array.
        const int count = static_cast<int>(m_BoundCurves.size());
        // States that own their array come first; clones follow in a second loop, since the array
        // they share must already be the new one.
        for (AnimationState* state : m_AnimationStates)
        {
            if (state->IsClone())
                continue;
            state->CleanupCurves();
            // A state without a clip still gets an array of the full size, so any bound curve
            // index is valid for it.
            state->AllocateCurves(count);
            AnimationClip* clip = state->GetClip();
            if (clip == nullptr)
                continue;
            AnimationState::CurveArray curves = state->GetCurves();
            ForEachCurve(*clip,
                         [&](const CurveID& id, void* curve, int keyCount)
                         {
                             // Curves with fewer than two keys are not entered in the state's
                             // array.
                             if (keyCount < 2)
                                 return;
                             // Returns the index after the gaps were closed, or -1 for a target
                             // that could not be bound.
                             const int index = set.Find(id);
                             if (index < 0)
                                 return;
                             const BoundCurve& bound = m_BoundCurves[static_cast<size_t>(index)];
                             const std::uint32_t kind = bound.type & kMaterialKindMask;
                             // The state's transform mixing filters rotation, position and scale
                             // curves alone. Other kinds may have a target object that is not a
                             // Transform, so the cast must stay behind this range test.
                             if (kind >= kBindTransformRotation && kind <= kBindTransformScale &&
                                 !state->ShouldMixTransform(static_cast<Transform*>(bound.targetObject)))
                                 return;
                             // When a clip has two curves for one target, the later one wins. The
                             // pointer leads into the clip's record, so the arrays must be rebuilt
                             // after the clip's curve lists change.
                             curves[index] = curve;
                         });
        }
        // A clone's parent may itself be a clone (a queued play of a queued
        // clone): the chain of parent names leads to the state whose array
        // they all share.
        auto findNamed = [&](const std::string& name) -> AnimationState*
        {
            for (AnimationState* state : m_AnimationStates)
                if (state->GetName() == name)
                    return state;
            return nullptr;
        };
        for (AnimationState* clone : m_AnimationStates)
        {
            if (!clone->IsClone())
                continue;
            clone->CleanupCurves();
            AnimationState* owner = findNamed(clone->GetParentName());
            // For a clone C of clone B of state A, the owner goes from B to A and the loop ends.
            // The step limit ends the walk if parent names form a circle; the owner is then still
            // a clone and nothing is shared.
            for (size_t step = 0; owner != nullptr && owner->IsClone() && step < m_AnimationStates.size();
                 ++step)
                owner = findNamed(owner->GetParentName());
            if (owner != nullptr && !owner->IsClone())
                clone->ShareCurves(*owner);
        }
    }
    else
    {
        m_BoundCurves.clear();
        m_BoundMaterials.clear();
        m_AffectedTransforms.clear();
    }
    // The new bound curves start with an empty state mask, so the active state cache has to start
    // empty too.
    m_ActiveStateCount = 0;
    // Clears the rebind bit alone and leaves other pending work flagged. This happens without a
    // transform as well, so the rebuild is not repeated until something sets the bit again.
    m_DirtyMask &= ~kAnimationRebind;
}
