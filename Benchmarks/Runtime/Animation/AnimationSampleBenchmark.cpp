// Animation::Sample on a 30-transform hierarchy whose clips drive every
// transform's position, rotation and scale (90 bound curves), with 1 and with
// 4 blended states (two layers). The counter is the time per bound curve.

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Graphics/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int kTransformCount = 30;

// The library calls a benchmark function several times, once for each argument and again while it
// settles the iteration count, so the process-wide class registration sits behind a static flag
// and runs on the first call only.
void Setup()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    RegisterAllClasses();
    Object::InitializeAllClasses();
    AnimationState::InitializeClass();
}

// A chain of 29 transforms below the root, named "b1" .. "b29"; the paths.
std::vector<std::string> BuildHierarchy(GameObject*& root)
{
    root = CreateGameObject("root", {ClassID_Transform});
    // The empty path stands for the root itself, so the clips' curves drive it as well as its
    // descendants.
    std::vector<std::string> paths{""};
    Transform* parent = root->QueryComponent<Transform>();
    std::string path;
    for (int i = 1; i < kTransformCount; ++i)
    {
        const std::string name = "b" + std::to_string(i);
        GameObject* child = CreateGameObject(name, {ClassID_Transform});
        child->QueryComponent<Transform>()->SetParentInternal(parent);
        // Each new transform becomes the next one's parent, which makes a single deep chain rather
        // than siblings.
        parent = child->QueryComponent<Transform>();
        // Paths are relative to the root and leave its name out: "b1", then "b1/b2", then
        // "b1/b2/b3".
        path = path.empty() ? name : path + "/" + name;
        paths.push_back(path);
    }
    return paths;
}

// Eight keys over a second per curve.
AnimationClip* MakeClip(const std::string& name, const std::vector<std::string>& paths, float phase)
{
    auto* clip = CreateObjectFromCode<AnimationClip>();
    clip->SetName(name.c_str());
    clip->SetWrapMode(kWrapLoop);
    for (const std::string& path : paths)
    {
        QuaternionCurve rotation;
        Vector3Curve position, scale;
        rotation.path = position.path = scale.path = path;
        for (int k = 0; k < 8; ++k)
        {
            // Dividing by 7 puts the eight keys at 0, 1/7 and so on up to exactly 1.
            const float t = static_cast<float>(k) / 7.0f;
            const float a = std::sin(phase + t * 3.0f);
            rotation.curve.GetKeys().push_back(
                QuaternionKeyframe(t, AxisAngleToQuaternion(Vector3f(0, 1, 0), a)));
            position.curve.GetKeys().push_back(Vector3Keyframe(t, Vector3f(a, 1.0f, 0.0f)));
            scale.curve.GetKeys().push_back(Vector3Keyframe(t, Vector3f(1.0f, 1.0f + 0.1f * a, 1.0f)));
        }
        clip->GetRotationCurves().push_back(rotation);
        clip->GetPositionCurves().push_back(position);
        clip->GetScaleCurves().push_back(scale);
    }
    clip->ClipWasModified();
    return clip;
}

void BM_AnimationSample(benchmark::State& state)
{
    Setup();
    const int blended = static_cast<int>(state.range(0));
    GameObject* root = nullptr;
    const std::vector<std::string> paths = BuildHierarchy(root);
    std::vector<AnimationClip*> clips;
    auto* animation = static_cast<Animation*>(AddComponent(*root, ClassID_Animation));
    for (int i = 0; i < blended; ++i)
    {
        clips.push_back(MakeClip("clip" + std::to_string(i), paths, 0.7f * static_cast<float>(i)));
        animation->GetAnimations().push_back(clips.back());
    }
    for (int i = 0; i < blended; ++i)
    {
        AnimationState& s = *animation->GetStateAtIndex(i);
        // Two states share a layer: indices 0 to 3 give layers 0, 0, 1, 1, and a single state sits
        // on layer 0.
        s.SetLayer(i / 2);
        s.SetEnabledFlag(true);
        s.SetWeight(0.6f);
    }
    // One sample outside the timed loop, before the bound curves are counted.
    animation->Sample();
    const double curves = static_cast<double>(animation->GetBoundCurves().size());
    float time = 0.0f;
    for (auto _ : state)
    {
        // Time only grows; the clips' loop wrap mode carries it past their one-second length,
        // about 60 iterations a pass.
        time += 1.0f / 60.0f;
        for (AnimationState* s : animation->GetStates())
            s->SetTime(time);
        animation->Sample();
    }
    // Rate and invert together give elapsed time divided by iterations times curves: 9 ms over
    // 1000 iterations of 90 curves is 100 ns. The number of blended states is not divided out, so
    // the figure for 4 states includes blending them all.
    state.counters["ns_per_bound_curve"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * curves,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bound_curves"] = curves;
    DeleteObject(root);
    for (AnimationClip* clip : clips)
        DeleteObject(clip);
}
BENCHMARK(BM_AnimationSample)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
} // namespace
