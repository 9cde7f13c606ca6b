// Runs the serialized-file fuzz target's committed corpus through the same
// code the fuzzer runs, so every build checks the files the fuzzer found.

#include "Tools/Fuzz/SerializedFileFuzzInput.h"

#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/ScopedCurrentDirectory.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
const std::string kCorpus = TestSourcePath("Tools/Fuzz/corpus/SerializedFileFuzzer");

// The fuzz input registers its classes as the fuzzer's process does, here in
// a registry of the test's own, and moves into its data folder.
class SerializedFileCorpus : public ::testing::Test
{
protected:
    ScopedClassRegistry m_ClassRegistry;
    ScopedCurrentDirectory m_Directory;
};

TEST_F(SerializedFileCorpus, EveryCorpusFileIsOpenedSafely)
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
        RunSerializedFileFuzzInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        EXPECT_EQ(Object::GetLoadedObjectCount(), 0u) << "every object loaded is destroyed again";
    }
}

// The seeds load cleanly, objects and references; every cut of them is
// refused without reading out of bounds. The only lines of a seed are those
// of the external files it names that are not there, one for each.
TEST_F(SerializedFileCorpus, SeedsLoadCleanlyAndEveryTruncationIsRefused)
{
    for (const std::vector<std::uint8_t>& seed : MakeSerializedFileFuzzSeeds())
    {
        SCOPED_TRACE(static_cast<int>(seed[0]));
        {
            LogEntryCapture log;
            RunSerializedFileFuzzInput(seed.data(), seed.size());
            std::set<std::string> lines;
            for (const CapturedLogEntry& entry : log.Entries())
            {
                EXPECT_NE(
                    entry.message.find("' can not be read: it cannot be opened: No such file or directory"),
                    std::string::npos)
                    << entry.message;
                EXPECT_TRUE(lines.insert(entry.message).second) << entry.message;
            }
        }
        ConsoleCapture quiet;
        for (size_t cut = 1; cut < seed.size(); ++cut)
        {
            LogEntryCapture log;
            RunSerializedFileFuzzInput(seed.data(), cut);
            EXPECT_FALSE(log.Entries().empty()) << cut;
        }
    }
}
} // namespace
