#pragma once
// What the effect-record fuzz target does with one input, shared with the
// test that runs the committed corpus (Tests/Runtime/Filters/Particles).
//
// Input: the first byte picks the class (trail renderer, halo, halo manager
// or one of the particle classes); the rest is read into a new object of it, which is then checked
// and awakened as a loaded object is. A read without error must be stable:
// written, read and written again it gives the same bytes. Any other
// outcome is fine as long as it does not crash, leak or touch memory it
// should not.

#include "Runtime/Filters/Particles/Halo.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/TrailRenderer.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace effectfuzz
{
inline const int kClassIDs[] = {ClassID_TrailRenderer,       ClassID_Halo,
                                ClassID_HaloManager,         ClassID_EllipsoidParticleEmitter,
                                ClassID_MeshParticleEmitter, ClassID_ParticleAnimator,
                                ClassID_ParticleRenderer,    ClassID_WorldParticleCollider};
constexpr int kClassCount = 8;

// Every class registered once, the halo and particle classes too.
inline void SetUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterAllClasses();
    RegisterClass_Halo();
    RegisterClass_HaloLayer();
    RegisterParticleClasses();
    Object::InitializeAllClasses();
}
} // namespace effectfuzz

inline int RunEffectRecordFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    effectfuzz::SetUpOnce();
    const int classID = effectfuzz::kClassIDs[data[0] % effectfuzz::kClassCount];
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(classID, data + 1, static_cast<int>(size - 1), object);
    if (clean && !WritesAndReadsBack(*object, true))
        std::abort();
    DeleteObject(object);
    return 0;
}

// Each class's defaults and a trail with changed values, behind its
// selector.
inline std::vector<std::vector<std::uint8_t>> MakeEffectRecordFuzzSeeds()
{
    effectfuzz::SetUpOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    auto add = [&seeds](std::uint8_t selector, Object& object)
    {
        std::vector<std::uint8_t> seed{selector};
        const std::vector<std::uint8_t> bytes = WriteObjectToFuzzBytes(object);
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        seeds.push_back(seed);
    };
    for (std::uint8_t selector = 0; selector < effectfuzz::kClassCount; ++selector)
    {
        Object* object =
            Object::CreateByClassID(effectfuzz::kClassIDs[selector], 0, nullptr, kCreateObjectDefault);
        object->SetDefaultValues();
        add(selector, *object);
        DeleteObject(object);
    }
    auto* trail = static_cast<TrailRenderer*>(
        Object::CreateByClassID(ClassID_TrailRenderer, 0, nullptr, kCreateObjectDefault));
    trail->SetDefaultValues();
    trail->SetTime(2.5f);
    trail->SetStartWidth(0.25f);
    trail->SetEndWidth(2.0f);
    trail->SetColor(2, ColorRGBA32(10, 20, 30, 40));
    trail->SetAutodestruct(true);
    trail->SetMaterialCount(2);
    add(0, *trail);
    DeleteObject(trail);
    return seeds;
}
