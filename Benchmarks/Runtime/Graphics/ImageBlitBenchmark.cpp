// The pixel blitter on a 1024 x 1024 picture beside a memcpy of the same
// bytes: format conversions (byte channels, and 16-bit words through the
// lookup tables) and filtered resampling (the mip step to 512 x 512, a size
// that is no simple fraction, and a picture grown to the next powers of two).
// Bytes processed are the source's bytes.
//
//   taskset -c 0,1 build/ImageBlitBenchmark --benchmark_min_time=0.5

#include "Runtime/Graphics/Image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
const int kSide = 1024;

// A picture with every channel varying, in the given format.
ImageBuffer& Source(int format)
{
    static ImageBuffer s_Pictures[kTexFormatRGB24Legacy + 1];
    ImageBuffer& picture = s_Pictures[format];
    if (!picture.IsValid())
    {
        ImageBuffer rgba(kSide, kSide, kTexFormatRGBA32);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                std::uint8_t* p = rgba.GetRowPtr(y) + 4 * x;
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x ^ y);
                p[3] = static_cast<std::uint8_t>(x + y);
            }
        picture.SetImage(kSide, kSide, format);
        Blit(picture, rgba, kBlitConvert);
    }
    return picture;
}

size_t SourceBytes(int format)
{
    return static_cast<size_t>(kSide) * kSide * static_cast<size_t>(GetBytesFromTextureFormat(format));
}

void BM_MemcpySameBytes(benchmark::State& state)
{
    const size_t bytes = SourceBytes(kTexFormatRGBA32);
    const ImageBuffer& source = Source(kTexFormatRGBA32);
    std::vector<std::uint8_t> copy(bytes);
    for (auto _ : state)
    {
        std::memcpy(copy.data(), source.GetImageData(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.1);

// Blits the picture in format `from` into destination, once per iteration.
void RunBlit(benchmark::State& state, int from, const ImageBuffer& destination, BlitMode mode)
{
    const ImageBuffer& source = Source(from);
    for (auto _ : state)
    {
        Blit(destination, source, mode);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SourceBytes(from)));
}

void BM_Convert(benchmark::State& state)
{
    const ImageBuffer destination(kSide, kSide, static_cast<int>(state.range(1)));
    RunBlit(state, static_cast<int>(state.range(0)), destination, kBlitConvert);
}
BENCHMARK(BM_Convert)
    ->ArgNames({"from", "to"})
    ->Args({kTexFormatARGB32, kTexFormatRGBA32})
    ->Args({kTexFormatRGBA32, kTexFormatRGB24})
    ->Args({kTexFormatARGB4444, kTexFormatRGBA32})
    ->Args({kTexFormatRGBA32, kTexFormatRGB565})
    ->Unit(benchmark::kMicrosecond)
    ->MinWarmUpTime(0.1);

void BM_FilteredResample(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const ImageBuffer destination(side, side, kTexFormatRGBA32);
    RunBlit(state, kTexFormatRGBA32, destination, kBlitFiltered);
}
BENCHMARK(BM_FilteredResample)
    ->ArgName("to")
    ->Arg(512)
    ->Arg(700)
    ->Arg(1024)
    ->Unit(benchmark::kMicrosecond)
    ->MinWarmUpTime(0.1);
// A picture whose sides are no powers of two grown to the next ones, as a
// texture's upload image is made from it when it is read: ARGB into ARGB,
// and into RGBA as the upload images of ARGB textures hold.
void BM_FilteredGrowToPowersOfTwo(benchmark::State& state)
{
    const ImageBuffer& picture = Source(kTexFormatARGB32);
    const int width = 720, height = 600;
    const ImageReference source(width, height, picture.GetRowBytes(), kTexFormatARGB32,
                                picture.GetImageData());
    const ImageBuffer destination(kSide, kSide, static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        Blit(destination, source, kBlitFiltered);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
}
BENCHMARK(BM_FilteredGrowToPowersOfTwo)
    ->ArgName("to")
    ->Arg(kTexFormatARGB32)
    ->Arg(kTexFormatRGBA32)
    ->Unit(benchmark::kMicrosecond)
    ->MinWarmUpTime(0.1);
} // namespace
