// Runs the animation-component fuzz target's committed corpus through the
// same code the fuzzer runs, so every build checks the inputs the fuzzer
// found.

#include "Tools/Fuzz/AnimationComponentFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(AnimationComponentCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("AnimationComponentFuzzer", [](const std::uint8_t* bytes, size_t size)
                  { RunAnimationComponentFuzzInput(bytes, size); });
}

// The seeds read cleanly and survive every cut.
TEST(AnimationComponentCorpus, SeedsReadCleanlyAndEveryCutIsSafe)
{
    ConsoleCapture quiet;
    for (const std::vector<std::uint8_t>& seed : MakeAnimationComponentFuzzSeeds())
    {
        Object* object = nullptr;
        EXPECT_TRUE(ReadObjectFromFuzzBytes(animationfuzz::ClassIDOfReader(seed[0]), seed.data() + 1,
                                            static_cast<int>(seed.size() - 1), object));
        DeleteObject(object);
        for (size_t cut = 1; cut < seed.size(); ++cut)
            RunAnimationComponentFuzzInput(seed.data(), cut);
    }
}
} // namespace
