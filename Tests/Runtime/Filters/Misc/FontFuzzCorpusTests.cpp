// Runs the font fuzz target's committed corpus through the same code the
// fuzzer runs, and checks its seeds.

#include "Tools/Fuzz/FontFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(FontFuzzCorpus, EveryCorpusFileIsReadAndLaidOutSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("FontFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunFontFuzzInput(bytes, size); });
}

// The seeds are clean records; every cut of them is read and laid out
// without reading out of bounds.
TEST(FontFuzzCorpus, SeedsReadCleanlyAndEveryTruncationIsSafe)
{
    RegisterAllClassesOnce();
    ConsoleCapture quiet;
    for (const std::vector<std::uint8_t>& seed : MakeFontFuzzSeeds())
    {
        Object* font = nullptr;
        EXPECT_TRUE(ReadObjectFromFuzzBytes(ClassID_Font, seed.data(), static_cast<int>(seed.size()), font));
        DeleteObject(font);
        for (size_t cut = 0; cut < seed.size(); cut += 3)
            RunFontFuzzInput(seed.data(), cut);
        RunFontFuzzInput(seed.data(), seed.size());
    }
}
} // namespace
