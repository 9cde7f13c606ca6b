// Sampling: the blended pose of all of a component's states written into
// the bound targets. Higher layers take weight first and lower layers share
// what is left; the blended weights of a curve always add up to 1.
// Additive states are applied on top, relative to each curve's first key.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Shaders/Material.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// The low four bits of a bound curve's type hold its kind. Material curves carry more data in the
// higher bits, so the kind is masked out before it is compared.
constexpr std::uint32_t kKindMask = 0xF;

// Scratch arrays of one entry per state: on the stack for the usual counts.
template <class T> class ScratchArray
{
public:
    explicit ScratchArray(std::size_t count)
    {
        // The limit is in bytes: 499 floats take 1996 bytes and stay on the stack, 500 reach 2000
        // and go to the heap.
        if (count * sizeof(T) >= 2000)
        {
            m_Heap.resize(count);
            m_Data = m_Heap.data();
        }
        else
        {
            m_Data = m_Stack;
        }
        // Needed for the stack case, where m_Stack starts uninitialized; CalculateWeights adds
        // into its sums and relies on zeros.
        std::fill(m_Data, m_Data + count, T());
    }
    T* Get() { return m_Data; }
    T& operator[](std::size_t i) { return m_Data[i]; }

private:
    T m_Stack[2000 / sizeof(T)];
    std::vector<T> m_Heap;
    // Points into m_Stack or m_Heap of this same object, so a member-wise copy would still refer
    // to the source's storage.
    T* m_Data;
};

bool IsBlended(const AnimationState& state)
{
    // A state at or below kMinimumStateWeight counts as off, the same limit that Blender::Curve
    // applies to the computed weights.
    return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > kMinimumStateWeight &&
           state.GetBlendMode() == kBlendModeBlend;
}

bool IsAdditive(const AnimationState& state)
{
    return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > kMinimumStateWeight &&
           state.GetBlendMode() == kBlendModeAdditive;
}

// The weights of count states by layer; eligible(i) says which take part.
template <class Eligible>
void CalculateWeights(AnimationState* const* states, int count, Eligible eligible, float* weights)
{
    // The first state is read below, so an empty list has to leave here.
    if (count == 0)
        return;
    ScratchArray<int> groups(static_cast<std::size_t>(count));
    ScratchArray<float> sums(static_cast<std::size_t>(count));
    const int firstLayer = states[0]->GetLayer();
    int group = 0;
    for (int i = 0; i < count; ++i)
    {
        if (!eligible(i))
        {
            // Weight 0 and group -1 keep the state out of the sums and out of the blend.
            weights[i] = 0.0f;
            groups[static_cast<std::size_t>(i)] = -1;
            continue;
        }
        if (states[i]->GetLayer() != firstLayer)
            ++group;
        groups[static_cast<std::size_t>(i)] = group;
        sums[static_cast<std::size_t>(group)] += states[i]->GetWeight();
        weights[i] = states[i]->GetWeight();
    }
    float remaining = 1.0f;
    for (int j = 0; j <= group; ++j)
    {
        // The entry turns from a sum into a factor. A group summing to more than 1 is scaled down
        // to fit what remains; a smaller sum is kept and passes the rest on. Sums of 0.25 and 1
        // give the factors 1 and 0.75, while a first sum of 2 gives 0.5 and leaves nothing for
        // later groups.
        const float sum = sums[static_cast<std::size_t>(j)];
        sums[static_cast<std::size_t>(j)] = remaining / std::max(sum, 1.0f);
        remaining = std::max(remaining - remaining * sum, 0.0f);
    }
    float total = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        const int g = groups[static_cast<std::size_t>(i)];
        if (g < 0)
            continue;
        weights[i] *= sums[static_cast<std::size_t>(g)];
        total += weights[i];
    }
    // Dividing by the total fills up what the groups left over, so a lone state at weight 0.3
    // drives its curve in full. A total too small to divide by gives zeros, and the curve is then
    // not written.
    for (int i = 0; i < count; ++i)
        weights[i] = total > kMinimumStateWeight ? weights[i] / total : 0.0f;
}

float SampleFloat(void* curve, const AnimationState& state)
{
    // Curve pointers are untyped and the bound curve's kind picks the sampler, so the curve at an
    // index must have the type that kind stands for.
    return static_cast<AnimationCurve*>(curve)->EvaluateClamp(state.GetWrappedTime());
}

Vector3f SampleVector(void* curve, const AnimationState& state)
{
    return static_cast<AnimationCurveVec3*>(curve)->EvaluateClamp(state.GetWrappedTime());
}

Quaternionf SampleRotation(void* curve, const AnimationState& state)
{
    return static_cast<AnimationCurveQuat*>(curve)->EvaluateClamp(state.GetWrappedTime());
}

// Writes the blend of the states (weight > 0 and a curve for the index)
// into one bound curve. Returns false when no state contributed.
class Blender
{
public:
    Blender(Animation& animation, AnimationState* const* states, int count)
        : m_Animation(animation), m_States(states), m_Count(count)
    {
    }

    // The weights run parallel to m_States, and index selects the same bound curve in each state's
    // array, so all of them must come from one state list.
    bool Blend(Animation::BoundCurve& bound, int index, const float* weights)
    {
        const std::uint32_t kind = bound.type & kKindMask;
        switch (kind)
        {
        case Animation::kBindTransformRotation:
        {
            // Starts from all zeros, since identity would enter the sum as an extra rotation.
            Quaternionf sum(0.0f, 0.0f, 0.0f, 0.0f);
            bool any = false;
            for (int i = 0; i < m_Count; ++i)
            {
                void* curve = Curve(i, index, weights);
                if (curve == nullptr)
                    continue;
                const Quaternionf q = SampleRotation(curve, *m_States[i]);
                // q and -q are the same rotation, so one pointing away from the running sum is
                // added negated; otherwise the two could cancel out. Against the initial zero sum
                // the dot product is 0, and the first rotation keeps its sign.
                const float w = Dot(q, sum) < 0.0f ? -weights[i] : weights[i];
                sum = sum + q * w;
                any = true;
            }
            // A weighted sum of rotations is in general not of unit length, so it is normalized
            // before it is stored.
            if (any)
                *static_cast<Quaternionf*>(bound.target) = QuaternionNormalizeSafe(sum);
            return any;
        }
        case Animation::kBindTransformPosition:
        case Animation::kBindTransformScale:
        {
            Vector3f sum(0.0f, 0.0f, 0.0f);
            bool any = false;
            for (int i = 0; i < m_Count; ++i)
            {
                void* curve = Curve(i, index, weights);
                if (curve == nullptr)
                    continue;
                sum = sum + SampleVector(curve, *m_States[i]) * weights[i];
                any = true;
            }
            if (!any)
                return false;
            *static_cast<Vector3f*>(bound.target) = sum;
            // The scale was written straight through the target pointer, so the transform has to
            // be told to work out its type again.
            if (kind == Animation::kBindTransformScale)
                static_cast<Transform*>(bound.targetObject)->RecalculateTransformType();
            return true;
        }
        default:
        {
            float sum = 0.0f;
            bool any = false;
            for (int i = 0; i < m_Count; ++i)
            {
                void* curve = Curve(i, index, weights);
                if (curve == nullptr)
                    continue;
                sum += SampleFloat(curve, *m_States[i]) * weights[i];
                any = true;
            }
            if (any)
                WriteField(bound, sum);
            return any;
        }
        }
    }

    // The re-awakening of the last field owner written.
    void Finish() { AwakenFieldOwner(nullptr); }

private:
    void* Curve(int state, int index, const float* weights) const
    {
        // The weight is tested before the array is indexed: a state without a curve array has
        // weight 0 from CalculateWeights, so its null array is not read.
        if (weights[state] <= kMinimumStateWeight)
            return nullptr;
        return m_States[state]->GetCurves()[index];
    }

    void WriteField(Animation::BoundCurve& bound, float value)
    {
        const std::uint32_t kind = bound.type & kKindMask;
        // The previous owner is awakened before the first field of the next one is written.
        // Material curves leave the owner alone and do not break up a run of fields.
        if (kind == Animation::kBindFloat || kind == Animation::kBindFloatToBool)
            AwakenFieldOwner(bound.targetObject);
        m_Animation.WriteFloatTarget(bound, value);
    }

    // A field owner is re-awakened and marked dirty once its fields are
    // written: when the next field belongs to another object, and at the end.
    void AwakenFieldOwner(Object* next)
    {
        // Covers Finish when no field was written, as both are null then. Only neighbouring fields
        // share an awakening: owners in the order A, A, B, A are awakened as A, B, A.
        if (next == m_FieldOwner)
            return;
        if (m_FieldOwner != nullptr)
        {
            m_FieldOwner->Awaken(kAwakenFromCode);
            m_FieldOwner->SetDirty();
        }
        m_FieldOwner = next;
    }

    Animation& m_Animation;
    AnimationState* const* m_States;
    int m_Count;
    Object* m_FieldOwner = nullptr;
};
} // namespace

bool Animation::WriteFloatTarget(BoundCurve& bound, float value)
{
    const std::uint32_t kind = bound.type & kKindMask;
    if (kind == kBindFloat || kind == kBindFloatToBool)
    {
        // A script field is written only while the behaviour keeps the
        // instance the target lies in; a rebuilt or released instance
        // asks for a rebind.
        if (bound.scriptInstance != nullptr &&
            static_cast<MonoBehaviour*>(bound.targetObject)->GetInstance() != bound.scriptInstance)
        {
            // Only the flag is set here; the rebuild waits for the next Sample, so the bound
            // curves a caller is looping over stay in place.
            m_DirtyMask |= kAnimationRebind;
            return false;
        }
        // A bool target is one byte, and a blend counts as true once it leaves the range from
        // -0.001 to 0.001: 0.3 writes 1, 0.0005 writes 0.
        if (kind == kBindFloat)
            *static_cast<float*>(bound.target) = value;
        else
            *static_cast<std::uint8_t*>(bound.target) = (value > 0.001f || value < -0.001f) ? 1 : 0;
        return true;
    }
    // For material curves the target is not an address but an index into m_BoundMaterials kept in
    // the pointer.
    BoundMaterial& pair = m_BoundMaterials[reinterpret_cast<std::size_t>(bound.target)];
    Material* material = GetBoundMaterial(pair);
    // Nothing can be written without a material, yet the result is true: false is kept for a
    // binding that asks for a rebuild.
    if (material == nullptr)
        return true;
    FastPropertyName name;
    // Bits 4 to 23 of the type are the property index and bits 28 to 31 the component. A type of
    // 0x20000125 has kind 5, index 0x12 (18) and component 2.
    name.index = static_cast<int>((bound.type >> 4) & 0xFFFFF);
    const int component = static_cast<int>(bound.type >> 28);
    switch (kind)
    {
    case kBindMaterialFloat:
        material->SetFloat(name, value);
        break;
    case kBindMaterialColor:
        material->SetColorComponent(name, component, value);
        break;
    case kBindMaterialTextureRotation:
        material->SetTextureRotation(name, value);
        break;
    case kBindMaterialScaleOffset:
        material->SetTextureScaleOffsetComponent(name, component, value);
        break;
    default:
        break;
    }
    return true;
}

void Animation::Sample()
{
    // Rebinding comes before sorting, so a resort flag raised by the rebuild is still handled in
    // this call, and both come before any curve is read.
    if (m_DirtyMask & kAnimationRebind)
        RebuildStateForEverything();
    if (m_DirtyMask & kAnimationResort)
        SortStates();
    if (m_BoundCurves.empty())
        return;
    // False means more blended states than the cache holds. True with a count of 0 leaves nothing
    // to blend, but the additive pass still runs.
    if (!UpdateActiveStateCache())
        SampleFull();
    else if (m_ActiveStateCount > 0)
        SampleCached();
    // Has to follow the blend, because it reads the targets and builds on the values found there.
    SampleAdditive();
    SendTransformChanged();
}

void Animation::SortStates()
{
    std::sort(m_AnimationStates.begin(), m_AnimationStates.end(),
              [](const AnimationState* a, const AnimationState* b)
              {
                  // Higher layers come first, since the weights are handed out in list order.
                  // Within a layer names run in descending order, which keeps the sequence
                  // independent of the order in which states were added as long as the names
                  // differ.
                  if (a->GetLayer() != b->GetLayer())
                      return a->GetLayer() > b->GetLayer();
                  return std::strcmp(a->GetName().c_str(), b->GetName().c_str()) > 0;
              });
    m_DirtyMask &= ~kAnimationResort;
    // The mask bits follow the order of the active states, so the cache is emptied to have the
    // masks built again.
    m_ActiveStateCount = 0;
}

bool Animation::UpdateActiveStateCache()
{
    AnimationState* active[kActiveStateCacheSize];
    int count = 0;
    for (AnimationState* state : m_AnimationStates)
    {
        if (!IsBlended(*state))
            continue;
        // The states are gathered in a local array, so leaving here does not disturb the cached
        // set or its masks.
        if (count == kActiveStateCacheSize)
            return false;
        active[count++] = state;
    }
    // The same states in the same order keep their masks. Changed weights do not matter here,
    // because SampleCached computes the blend weights anew in each call.
    if (count == m_ActiveStateCount && count > 0 && std::equal(active, active + count, m_ActiveStates))
        return true;
    if (count == 0 && m_ActiveStateCount == 0)
        return true;
    m_ActiveStateCount = count;
    std::copy(active, active + count, m_ActiveStates);
    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        // Bit i is set when active state i has a curve at this index: with curves in states 0 and
        // 2 the mask is 5. One bit per state limits kActiveStateCacheSize to 32.
        std::uint32_t mask = 0;
        for (int i = 0; i < count; ++i)
            if (m_ActiveStates[i]->GetCurves() != nullptr && m_ActiveStates[i]->GetCurves()[c] != nullptr)
                mask |= 1u << i;
        m_BoundCurves[c].stateMask = mask;
    }
    return true;
}

void Animation::CalculateStateWeights(float* weights, int boundCurveIndex)
{
    AnimationState* const* states = m_AnimationStates.data();
    CalculateWeights(
        states, static_cast<int>(m_AnimationStates.size()),
        [&](int i)
        {
            // Eligibility is decided per curve, so a state without this curve takes no share from
            // those that have it.
            return IsBlended(*states[i]) && states[i]->GetCurves() != nullptr &&
                   states[i]->GetCurves()[boundCurveIndex] != nullptr;
        },
        weights);
}

void Animation::CalculateStateWeightsByMask(float* weights, std::uint32_t mask)
{
    // The mask alone is enough: m_ActiveStates holds only blended states, and a set bit already
    // proves that the curve exists.
    CalculateWeights(
        m_ActiveStates, m_ActiveStateCount, [mask](int i) { return (mask & (1u << i)) != 0; }, weights);
}

void Animation::SampleFull()
{
    const int count = static_cast<int>(m_AnimationStates.size());
    ScratchArray<float> weights(static_cast<std::size_t>(count));
    Blender blender(*this, m_AnimationStates.data(), count);
    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        // A state without an array (a clip bound before) drives nothing.
        CalculateStateWeights(weights.Get(), static_cast<int>(c));
        blender.Blend(m_BoundCurves[c], static_cast<int>(c), weights.Get());
    }
    blender.Finish();
}

void Animation::SampleCached()
{
    float weights[kActiveStateCacheSize] = {};
    Blender blender(*this, m_ActiveStates, m_ActiveStateCount);
    std::uint32_t lastMask = 0;
    bool haveWeights = false;
    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        BoundCurve& bound = m_BoundCurves[c];
        // No active state drives this curve, so its target keeps its value.
        if (bound.stateMask == 0)
            continue;
        // Weights depend only on the mask within one call, so neighbouring curves with equal masks
        // share them. haveWeights forces the first computation, whatever lastMask holds.
        if (!haveWeights || bound.stateMask != lastMask)
        {
            CalculateStateWeightsByMask(weights, bound.stateMask);
            lastMask = bound.stateMask;
            haveWeights = true;
        }
        blender.Blend(bound, static_cast<int>(c), weights);
    }
    blender.Finish();
}

void Animation::SampleAdditive()
{
    std::vector<AnimationState*> additive;
    // States without a curve array are dropped here, so the loops below can index the array
    // unchecked.
    for (AnimationState* state : m_AnimationStates)
        if (IsAdditive(*state) && state->GetCurves() != nullptr)
            additive.push_back(state);
    if (additive.empty())
        return;
    for (std::size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        BoundCurve& bound = m_BoundCurves[c];
        const std::uint32_t kind = bound.type & kKindMask;
        // Only transform curves take additive states; float and material curves match neither
        // branch and keep their blended value.
        if (kind == kBindTransformRotation)
        {
            Quaternionf& target = *static_cast<Quaternionf*>(bound.target);
            Quaternionf value = target;
            for (AnimationState* state : additive)
            {
                auto* curve = static_cast<AnimationCurveQuat*>(state->GetCurves()[c]);
                if (curve == nullptr)
                    continue;
                const float a = std::clamp(state->GetWeight(), 0.0f, 1.0f);
                // The rotation from the first key to the current time, so a clip standing at its
                // first key adds nothing.
                const Quaternionf delta = QuaternionConjugate(curve->GetKey(0).value) *
                                          curve->EvaluateClamp(state->GetWrappedTime());
                // The weight fades the delta in from identity. Rotations do not commute, so the
                // order of m_AnimationStates affects the result when several states are additive.
                value = value * QuaternionLerp(Quaternionf::identity, delta, a);
            }
            target = QuaternionNormalizeSafe(value);
        }
        else if (kind == kBindTransformPosition || kind == kBindTransformScale)
        {
            Vector3f& target = *static_cast<Vector3f*>(bound.target);
            for (AnimationState* state : additive)
            {
                auto* curve = static_cast<AnimationCurveVec3*>(state->GetCurves()[c]);
                if (curve == nullptr)
                    continue;
                // Weights above 1 count as 1. With a first key of 1, a current value of 3 and
                // weight 0.5, the target grows by 1.
                const float a = std::clamp(state->GetWeight(), 0.0f, 1.0f);
                target =
                    target + (curve->EvaluateClamp(state->GetWrappedTime()) - curve->GetKey(0).value) * a;
            }
            if (kind == kBindTransformScale)
                static_cast<Transform*>(bound.targetObject)->RecalculateTransformType();
        }
    }
}

void Animation::SendTransformChanged()
{
    // Sent after both passes, so the transforms report their finished pose; animating with physics
    // adds kAnimatedChange to the mask.
    const int mask = m_TransformChangeMask | (m_AnimatePhysics ? kAnimatedChange : 0);
    for (Transform* transform : m_AffectedTransforms)
        transform->SendTransformChanged(mask);
}
