// One 1024 x 1024 texture uploaded headless (Mesa, llvmpipe) in two ways in
// the same run: RGBA bytes handed to GL as they are, and ETC1 blocks decoded
// on the CPU to RGBA first (the device never takes ETC1). Both are warmed up
// and timed alternately, each upload ending with glFinish.
//
// Counters: native_MBps and etc1_MBps are megabytes of RGBA texels (4 MB an
// upload) a second; etc1_over_native is the ETC1 upload's time over the
// native one's.
// Run: cmake --build build --target run_TextureUploadBenchmark

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
const int kSide = 1024;

void DropConsole(const char*, void*) {}

void BM_TextureUpload_NativeAndETC1(benchmark::State& state)
{
    HeadlessContextGLES context;
    if (!context.Create(64, 64))
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    // The ETC1 upload warns each time that it decodes.
    SetConsoleSink(&DropConsole, nullptr);
    gGraphicsCaps = GfxCapabilities();
    SetGfxDevice(CreateGfxDeviceGLES());
    GfxDeviceGLES& device = *GetGfxDeviceGLES();

    std::vector<std::uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4);
    std::vector<std::uint8_t> etc1(GetTextureLevelSize(kTexFormatETC_RGB4, kSide, kSide));
    std::uint32_t seed = 12345;
    for (std::vector<std::uint8_t>* bytes : {&rgba, &etc1})
        for (std::uint8_t& b : *bytes)
        {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(seed >> 24);
        }
    const int name = GfxDeviceGLES::CreateTextureID();
    auto upload = [&](const std::vector<std::uint8_t>& data, int format)
    {
        const auto start = std::chrono::steady_clock::now();
        device.UploadTextureImage2D(name, kTexDim2D, data.data(), data.size(), kSide, kSide, format, 1, true,
                                    0, 0);
        device.GetGL().Finish();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < 2; ++i)
    {
        upload(rgba, kTexFormatRGBA32);
        upload(etc1, kTexFormatETC_RGB4);
    }

    double native = 0.0, decoded = 0.0;
    for (auto _ : state)
    {
        native += upload(rgba, kTexFormatRGBA32);
        decoded += upload(etc1, kTexFormatETC_RGB4);
    }
    const double megabytes = static_cast<double>(state.iterations()) * kSide * kSide * 4 / 1e6;
    state.counters["native_MBps"] = megabytes / native;
    state.counters["etc1_MBps"] = megabytes / decoded;
    state.counters["etc1_over_native"] = decoded / native;

    device.DestroyTextureName(name);
    SetGfxDevice(nullptr);
    SetConsoleSink(nullptr, nullptr);
}
BENCHMARK(BM_TextureUpload_NativeAndETC1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
