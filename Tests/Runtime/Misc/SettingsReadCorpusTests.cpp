// Runs the settings fuzz target's committed corpus through the same code the
// fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/SettingsReadFuzzInput.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
const std::string kCorpus = std::string(QUELT_TEST_SOURCE_DIR) + "/Tools/Fuzz/corpus/SettingsReadFuzzer";

TEST(SettingsReadCorpus, EveryCorpusFileIsReadSafely)
{
    std::set<std::string> files;
    ASSERT_TRUE(GetFolderContentsAtPath(kCorpus, files));
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        std::string bytes;
        ASSERT_TRUE(ReadStringFromFile(&bytes, path));
        ConsoleCapture quiet;
        RunSettingsReadFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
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
