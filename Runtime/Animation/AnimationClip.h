#pragma once
// The asset that holds one animation: rotation, position and scale curves of
// transforms named by their path below the animated game object, float curves
// of any other animatable property, and events that call script methods.
//
// A clip may store its rotation curves compressed (m_Compressed): they are
// packed into CompressedAnimationCurve records when the clip is written and
// unpacked when it is read, so in memory every clip holds plain curves.
//
// The animation states that play a clip link themselves into its user list;
// the clip tells them of changes (after every load) and of its destruction
// through the one process-wide callback set by SetDidModifyClipCallback.
// The clip may be read on the loading thread; everything else runs on the
// main thread.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class AnimationState;
struct CompressedAnimationCurve;

// The curve records. m_Hash is the binding key the curve binding stores;
// 0 until then, not serialized.
struct QuaternionCurve
{
    DECLARE_SERIALIZE_NO_PPTR(QuaternionCurve)
    std::string path;
    AnimationCurveQuat curve;
    std::uint32_t m_Hash = 0;
};

struct Vector3Curve
{
    DECLARE_SERIALIZE_NO_PPTR(Vector3Curve)
    std::string path;
    AnimationCurveVec3 curve;
    std::uint32_t m_Hash = 0;
};

struct FloatCurve
{
    DECLARE_SERIALIZE(FloatCurve)
    std::string path;
    // The animated property (a component or script field, or a material property).
    std::string attribute;
    // The class ID of the component holding the property.
    std::int32_t classID = 0;
    // For a script field, the script whose behaviour holds it (a MonoScript).
    PPtr<Object> script;
    AnimationCurve curve;
    std::uint32_t m_Hash = 0;
};

class AnimationClip : public NamedObject
{
    REGISTER_DERIVED_CLASS(AnimationClip, NamedObject)
    DECLARE_OBJECT_SERIALIZE(AnimationClip)
public:
    using QuaternionCurves = std::vector<QuaternionCurve>;
    using Vector3Curves = std::vector<Vector3Curve>;
    using FloatCurves = std::vector<FloatCurve>;
    using Events = std::vector<AnimationEvent>;
    using UserList = List<AnimationState>;
    // Called with (clip, its users) after a change, and with (nullptr, users)
    // when the clip is destroyed, so every state drops its pointer to it.
    using DidModifyClipCallback = void (*)(AnimationClip* clip, UserList& users);

    AnimationClip(BaseAllocator* allocator, ObjectCreationMode mode);
    ~AnimationClip() override;

    // Runs after creation and after every load: ClipWasModified.
    void Awaken(AwakenMode mode) override;

    // Forgets the cached range and tells the registered callback, if any.
    void ClipWasModified();
    // (start, end) over every curve's keys and the first and last events;
    // (0, 1) for a clip with neither. Cached until ClipWasModified.
    std::pair<float, float> GetRange();

    // The one callback for every clip; nullptr unregisters. Returns the
    // callback it replaces.
    static DidModifyClipCallback SetDidModifyClipCallback(DidModifyClipCallback callback);

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    Events& GetEvents() { return m_Events; }
    UserList& GetUsers() { return m_Users; }

    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate) { m_SampleRate = rate; }
    int GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int mode) { m_WrapMode = mode; }
    bool GetCompressed() const { return m_Compressed; }
    // Whether the rotation curves are written compressed.
    void SetCompressed(bool compressed) { m_Compressed = compressed; }

private:
    template <class TransferFunction> void TransferRotationCurves(TransferFunction& transfer);
    void CompressRotationCurves(std::vector<CompressedAnimationCurve>& compressed);
    void DecompressRotationCurves(const std::vector<CompressedAnimationCurve>& compressed);

    UserList m_Users;
    float m_SampleRate = 60.0f;
    bool m_Compressed = false;
    std::int32_t m_WrapMode = 0;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    Events m_Events;
    std::pair<float, float> m_CachedRange;
};
