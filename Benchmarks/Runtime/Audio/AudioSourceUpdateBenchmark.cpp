// The sources' per-update 3-D work on our mixer: 64 sources on moving game
// objects around a listener, each playing its clip on a main channel and one
// one-shot, with two-key pan-level and spread curves. One iteration is one
// update of every source (what the audio manager's frame pass does for them);
// "per_channel" is the time per channel refreshed: transform lookups, the
// velocity, the cone, the distance curves and the kit calls under the mixer's
// lock. The output device never pulls, so no mixing competes for the lock.

#include "External/AudioKit/AudioKitServices.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Graphics/Transform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr int kSourceCount = 64;

// A device that starts and is never pulled.
class IdleDevice : public AudioDevice
{
public:
    int GetDriverCount() override { return 1; }
    bool Start(AudioRenderer&, int, int, unsigned int) override { return true; }
    void Stop() override {}
};

class IdleDeviceKit : public AudioKitServices
{
public:
    std::unique_ptr<AudioDevice> OpenDevice() override { return std::make_unique<IdleDevice>(); }
};

// A second of 16-bit mono PCM at 48 kHz as a WAV file.
std::vector<std::uint8_t> ToneWav()
{
    const std::uint32_t frames = 48000, dataBytes = frames * 2;
    std::vector<std::uint8_t> bytes(44 + dataBytes, 0);
    const auto put = [&](size_t at, std::uint32_t value, int size)
    {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    std::memcpy(bytes.data(), "RIFF", 4);
    put(4, 36 + dataBytes, 4);
    std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, 48000, 4);
    put(28, 96000, 4);
    put(32, 2, 2);
    put(34, 16, 2);
    std::memcpy(bytes.data() + 36, "data", 4);
    put(40, dataBytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i)
        put(44 + 2 * i, static_cast<std::uint16_t>(std::lround(8000.0 * std::sin(i * 0.0575))), 2);
    return bytes;
}

void BM_SourceChannelUpdates(benchmark::State& state)
{
    IdleDeviceKit kit;
    ScopedService<AudioKitServices> installed(&kit);
    RegisterAllClasses();
    Object::InitializeAllClasses();
    auto* manager = static_cast<AudioManager*>(
        Object::CreateByClassID(ClassID_AudioManager, 0, nullptr, kCreateObjectDefault));
    SetManagerPtrInTable(kManagerAudioManager, manager);
    manager->Awaken(kAwakenFromCode);

    auto* clip =
        static_cast<AudioClip*>(Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
    clip->SetAudioData(FMOD_SOUND_TYPE_WAV, FMOD_SOUND_FORMAT_PCM16, ToneWav());
    clip->Load();
    GameObject* ear = CreateGameObject("Ear", {ClassID_Transform, ClassID_AudioListener});

    std::vector<GameObject*> speakers;
    std::vector<AudioSource*> sources;
    for (int i = 0; i < kSourceCount; ++i)
    {
        GameObject* speaker = CreateGameObject("Speaker", {ClassID_Transform});
        speaker->QueryComponent<Transform>()->SetPosition(
            Vector3f(float(i % 8) * 3.0f, 0.0f, float(i / 8) * 3.0f));
        auto* source = static_cast<AudioSource*>(AddComponent(*speaker, ClassID_AudioSource));
        source->SetPlayOnAwake(false);
        source->SetAudioClip(clip);
        for (AnimationCurve* curve : {&source->GetPanLevelCurve(), &source->GetSpreadCurve()})
        {
            curve->Assign(nullptr, nullptr);
            curve->AddKey(AnimationCurve::Keyframe(0.0f, 0.2f));
            curve->AddKey(AnimationCurve::Keyframe(30.0f, 1.0f));
        }
        source->Play(0);
        source->PlayOneShot(*clip, 0.5f);
        speakers.push_back(speaker);
        sources.push_back(source);
    }
    manager->Update(); // starts the channels
    for (AudioSource* source : sources)
        source->UpdateChannels(); // the update mode is decided

    float step = 0.0f;
    for (auto _ : state)
    {
        step += 0.01f;
        for (int i = 0; i < kSourceCount; ++i)
        {
            speakers[static_cast<size_t>(i)]->QueryComponent<Transform>()->SetPosition(
                Vector3f(float(i % 8) * 3.0f + std::sin(step), 0.0f, float(i / 8) * 3.0f));
            sources[static_cast<size_t>(i)]->UpdateChannels();
        }
    }
    state.counters["per_channel"] =
        benchmark::Counter(double(state.iterations()) * kSourceCount * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);

    for (GameObject* speaker : speakers)
        DeleteGameObjectWithComponents(*speaker);
    DeleteGameObjectWithComponents(*ear);
    DeleteObject(clip);
    DeleteObject(manager);
    SetManagerPtrInTable(kManagerAudioManager, nullptr);
}
BENCHMARK(BM_SourceChannelUpdates)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
