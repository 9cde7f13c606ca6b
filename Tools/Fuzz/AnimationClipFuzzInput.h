#pragma once
// What the animation-clip fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/Runtime/Animation).
//
// Input: the bytes of one clip as its binary read takes them. Whatever was
// read is evaluated (keys from a file are neither sorted nor checked) and its
// references walked. A read without error must be stable: written and read
// again it reads without error, a plain clip gives the same bytes again, and
// its rotation curves written compressed all unpack again. Any other outcome
// is fine as long as it does not crash, leak or touch memory it should not.

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace clipfuzz
{
inline bool Read(const std::uint8_t* bytes, int size, AnimationClip*& clip)
{
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(ClassID_AnimationClip, bytes, size, object);
    clip = static_cast<AnimationClip*>(object);
    return clean;
}

inline std::vector<std::uint8_t> Write(AnimationClip& clip)
{
    return WriteObjectToFuzzBytes(clip);
}

template <class Curve> void Sample(Curve& curve, float start, float end)
{
    const float times[] = {start,
                           end,
                           0.5f * (start + end),
                           start - 1.0f,
                           end + 1.5f,
                           end + 3.25f,
                           std::numeric_limits<float>::quiet_NaN(),
                           -std::numeric_limits<float>::infinity()};
    for (float t : times)
    {
        curve.EvaluateClamp(t);
        curve.EvaluateWithoutCache(t);
        curve.Evaluate(t);
    }
}

inline void Exercise(AnimationClip& clip)
{
    const std::pair<float, float> range = clip.GetRange();
    for (QuaternionCurve& record : clip.GetRotationCurves())
        Sample(record.curve, range.first, range.second);
    for (Vector3Curve& record : clip.GetPositionCurves())
        Sample(record.curve, range.first, range.second);
    for (FloatCurve& record : clip.GetFloatCurves())
        Sample(record.curve, range.first, range.second);

    struct Counter : GenerateIDFunctor
    {
        int VisitReference(int instanceID, TransferMetaFlags) override { return instanceID; }
    } counter;
    PPtrRemapTransfer walk(0, true);
    walk.SetGenerateIDFunctor(&counter);
    clip.TransferRemapPPtrs(walk);
}
} // namespace clipfuzz

inline int RunAnimationClipFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    RegisterAllClassesOnce();
    AnimationClip* clip = nullptr;
    const bool clean = clipfuzz::Read(data, static_cast<int>(size), clip);
    clipfuzz::Exercise(*clip);
    if (clean)
    {
        // Compressed curves quantise again when written: only plain clips
        // give the same bytes twice.
        if (!WritesAndReadsBack(*clip, !clip->GetCompressed()))
            std::abort();

        // Whatever rotation curves were read pack into records that unpack.
        clip->SetCompressed(true);
        std::vector<std::uint8_t> packed = clipfuzz::Write(*clip);
        AnimationClip* unpacked = nullptr;
        if (!clipfuzz::Read(packed.data(), static_cast<int>(packed.size()), unpacked) ||
            unpacked->GetRotationCurves().size() != clip->GetRotationCurves().size())
            std::abort();
        DeleteObject(unpacked);
    }
    DeleteObject(clip);
    return 0;
}

// An empty clip, a plain clip with one of everything and the same clip
// compressed.
inline std::vector<std::vector<std::uint8_t>> MakeAnimationClipFuzzSeeds()
{
    RegisterAllClassesOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    AnimationClip* clip = static_cast<AnimationClip*>(
        Object::CreateByClassID(ClassID_AnimationClip, 0, nullptr, kCreateObjectDefault));
    seeds.push_back(clipfuzz::Write(*clip));

    clip->SetName("Walk");
    QuaternionCurve rotation;
    rotation.path = "Root/Arm";
    for (int k = 0; k < 4; ++k)
    {
        const float angle = 0.3f * static_cast<float>(k);
        QuaternionKeyframe key(0.25f * static_cast<float>(k),
                               Quaternionf(std::sin(angle), 0.0f, 0.0f, std::cos(angle)));
        key.inSlope = Quaternionf(0.5f, 0.0f, 0.0f, -0.25f);
        key.outSlope = k == 2 ? Quaternionf(0.0f, 0.0f, 0.0f, 0.0f) : key.inSlope;
        rotation.curve.GetKeys().push_back(key);
    }
    clip->GetRotationCurves() = {rotation};
    Vector3Curve position;
    position.path = "Root";
    position.curve.GetKeys() = {Vector3Keyframe(0.0f, Vector3f(0, 1, 0)),
                                Vector3Keyframe(1.0f, Vector3f(2, 1, 0))};
    clip->GetPositionCurves() = {position};
    clip->GetScaleCurves() = {position};
    FloatCurve intensity;
    intensity.path = "Light";
    intensity.attribute = "m_Intensity";
    intensity.classID = 108;
    intensity.curve.GetKeys() = {Keyframe(0.0f, 1.0f), Keyframe(0.5f, 3.0f), Keyframe(2.0f, 0.0f)};
    intensity.curve.SetPostInfinity(kInfinityRepeat);
    clip->GetFloatCurves() = {intensity};
    AnimationEvent event;
    event.time = 0.5f;
    event.functionName = "Step";
    event.data = "left";
    event.intParameter = 2;
    clip->GetEvents() = {event};
    seeds.push_back(clipfuzz::Write(*clip));
    clip->SetCompressed(true);
    seeds.push_back(clipfuzz::Write(*clip));
    DeleteObject(clip);
    return seeds;
}
