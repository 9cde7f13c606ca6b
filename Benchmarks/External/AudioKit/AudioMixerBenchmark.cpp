// The mixer's cost: 10 seconds of 48 kHz output rendered offline with 1, 16
// and 64 looping 3-D channels spread around a moving listener, the 3-D levels
// (with a rolloff callback) worked out once per block as System::update does.
// "per_channel_frame" is the time per channel per output frame.

#include "External/AudioKit/AudioMixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr unsigned int kBlockFrames = 1024;
constexpr unsigned int kSeconds = 10;

float Rolloff(FMOD_CHANNEL*, float distance)
{
    return 1.0f / (1.0f + distance);
}

void BM_Render10Seconds3D(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    FMOD::System* system = nullptr;
    CreateMixerSystem(&system);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND_NRT);
    system->setDSPBufferSize(kBlockFrames, 4);
    system->init(100, FMOD_INIT_NORMAL, nullptr);
    system->set3DRolloffCallback(&Rolloff);

    // A second of a 440 Hz tone at 44.1 kHz, so every channel resamples.
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.2f * std::sin(6.2831853f * 440.0f * float(i) / 44100.0f);
    FMOD_CREATESOUNDEXINFO info{};
    info.cbsize = sizeof info;
    info.length = static_cast<unsigned int>(tone.size() * sizeof(float));
    info.numchannels = 1;
    info.defaultfrequency = 44100;
    info.format = FMOD_SOUND_FORMAT_PCMFLOAT;
    FMOD::Sound* sound = nullptr;
    system->createSound(reinterpret_cast<const char*>(tone.data()),
                        FMOD_OPENMEMORY | FMOD_OPENRAW | FMOD_3D | FMOD_LOOP_NORMAL, &info, &sound);
    for (int i = 0; i < channels; ++i)
    {
        FMOD::Channel* channel = nullptr;
        system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
        const FMOD_VECTOR position{std::cos(float(i)) * (2.0f + float(i)), 0.0f, std::sin(float(i)) * 5.0f};
        const FMOD_VECTOR velocity{0.0f, 0.0f, float(i % 5) - 2.0f};
        channel->set3DAttributes(&position, &velocity);
        channel->set3DSpread(float(i % 4) * 30.0f);
        channel->setFrequency(44100.0f * (1.0f + 0.01f * float(i % 7)));
    }

    const unsigned int blocks = kSeconds * kMixerSampleRate / kBlockFrames;
    for (auto _ : state)
    {
        for (unsigned int b = 0; b < blocks; ++b)
        {
            const FMOD_VECTOR listener{std::sin(float(b) * 0.01f), 0.0f, 0.0f}, zero{0, 0, 0},
                forward{0, 0, 1}, up{0, 1, 0};
            system->set3DListenerAttributes(0, &listener, &zero, &forward, &up);
            system->update(); // the 3-D levels; the non-real-time output mixes one block here
        }
        benchmark::ClobberMemory();
    }
    const double frames = double(blocks) * kBlockFrames * double(state.iterations());
    state.counters["per_channel_frame"] =
        benchmark::Counter(frames * channels, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["seconds_rendered"] = double(blocks) * kBlockFrames / kMixerSampleRate;
    system->release();
}
BENCHMARK(BM_Render10Seconds3D)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
} // namespace
