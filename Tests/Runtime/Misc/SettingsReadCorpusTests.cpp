// Runs the settings fuzz target's committed corpus through the same code the
// fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/SettingsReadFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

namespace
{
TEST(SettingsReadCorpus, EveryCorpusFileIsReadSafely)
{
    ConsoleCapture quiet;
    RunFuzzCorpus("SettingsReadFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunSettingsReadFuzzInput(bytes, size); });
}

// The seeds read cleanly and survive every cut.
TEST(SettingsReadCorpus, SeedsReadCleanlyAndEveryCutIsSafe)
{
    for (const std::vector<std::uint8_t>& seed : MakeSettingsReadFuzzSeeds())
    {
        const int classID = settingsfuzz::kClassIDs[seed[0] % 4];
        Object* object = nullptr;
        EXPECT_TRUE(settingsfuzz::Read(classID, seed.data() + 1, static_cast<int>(seed.size() - 1), object))
            << "class " << classID;
        DeleteObject(object);
        ConsoleCapture quiet;
        for (size_t cut = 1; cut < seed.size(); ++cut)
            RunSettingsReadFuzzInput(seed.data(), cut);
    }
}
} // namespace
