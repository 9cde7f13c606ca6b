// Runs the binary-reader fuzz target's committed corpus through the same code
// the fuzzer runs, so every build checks the inputs the fuzzer found.

#include "Tools/Fuzz/BinaryReadFuzzInput.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"

#include <gtest/gtest.h>

namespace
{
const std::string kCorpus = std::string(QUELT_TEST_SOURCE_DIR) + "/Tools/Fuzz/corpus/BinaryReadFuzzer";

TEST(BinaryReadCorpus, EveryCorpusFileIsReadSafely)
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
        RunBinaryReadFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

// The seeds are clean records: they read without error, end exactly at their
// end, and survive every cut without reading out of bounds.
TEST(BinaryReadCorpus, SeedsReadCleanlyAndEveryTruncationIsSafe)
{
    for (const std::vector<std::uint8_t>& seed : MakeBinaryReadFuzzSeeds())
    {
        FuzzRecord record;
        EXPECT_TRUE(fuzz::ReadRecord(seed.data() + 1, static_cast<int>(seed.size() - 1), seed[0], record));
        ConsoleCapture quiet;
        for (size_t cut = 1; cut < seed.size(); ++cut)
        {
            FuzzRecord partial;
            EXPECT_FALSE(fuzz::ReadRecord(seed.data() + 1, static_cast<int>(cut - 1), seed[0], partial)) << cut;
            RunBinaryReadFuzzInput(seed.data(), cut);
        }
    }
}
} // namespace
