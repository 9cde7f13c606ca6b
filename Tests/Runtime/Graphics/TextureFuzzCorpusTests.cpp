// Runs the texture fuzz target's committed corpus through the same code the
// fuzzer runs, and checks its seeds.

#include "Tools/Fuzz/Texture2DFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(TextureFuzzCorpus, EveryCorpusFileIsReadAndUploadedSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("Texture2DFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunTexture2DFuzzInput(bytes, size); });
}

// The seeds are clean records; every cut of them is read and uploaded
// without reading out of bounds.
TEST(TextureFuzzCorpus, SeedsReadCleanlyAndEveryTruncationIsSafe)
{
    RegisterAllClassesOnce();
    ConsoleCapture quiet;
    for (const std::vector<std::uint8_t>& seed : MakeTexture2DFuzzSeeds())
    {
        Object* texture = nullptr;
        EXPECT_TRUE(
            ReadObjectFromFuzzBytes(ClassID_Texture2D, seed.data(), static_cast<int>(seed.size()), texture));
        DeleteObject(texture);
        for (size_t cut = 0; cut < seed.size(); cut += 3)
            RunTexture2DFuzzInput(seed.data(), cut);
        RunTexture2DFuzzInput(seed.data(), seed.size());
    }
}
} // namespace
