// Runs the image fuzz targets' committed corpora through the same code the
// fuzzers run, so every build checks the inputs they found.

#include "Tools/Fuzz/ImageDecodeFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(ImageFuzzCorpus, EveryCorpusFileEndsSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("PNGDecodeFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunPNGDecodeFuzzInput(bytes, size); });
    RunFuzzCorpus("JPEGDecodeFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunJPEGDecodeFuzzInput(bytes, size); });
    RunFuzzCorpus("TextureBlockFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunTextureBlockFuzzInput(bytes, size); });
}
} // namespace
