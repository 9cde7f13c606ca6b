// Runs the effect-record fuzz target's committed corpus through the same
// code the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/EffectRecordFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
TEST(EffectRecordCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("EffectRecordFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunEffectRecordFuzzInput(bytes, size); });
}

// The seeds read cleanly and survive every cut.
TEST(EffectRecordCorpus, SeedsReadCleanlyAndEveryCutIsSafe)
{
    for (const std::vector<std::uint8_t>& seed : MakeEffectRecordFuzzSeeds())
    {
        const int classID = effectfuzz::kClassIDs[seed[0] % effectfuzz::kClassCount];
        Object* object = nullptr;
        EXPECT_TRUE(
            ReadObjectFromFuzzBytes(classID, seed.data() + 1, static_cast<int>(seed.size() - 1), object))
            << "class " << classID;
        DeleteObject(object);
        ConsoleCapture quiet;
        for (size_t cut = 1; cut < seed.size(); ++cut)
            RunEffectRecordFuzzInput(seed.data(), cut);
    }
}
} // namespace
