#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace
{
TEST(WriteBytesToFileAtomically, ReplacesTheFileKeepingItsPermissions)
{
    TemporaryFolder folder;
    const std::string path = folder / "data.txt";
    ASSERT_TRUE(WriteBytesToFile("old", 3, path));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);

    std::string error;
    ASSERT_TRUE(WriteBytesToFileAtomically("new contents", 12, path, &error)) << error;
    std::string contents;
    ASSERT_TRUE(ReadStringFromFile(&contents, path));
    EXPECT_EQ(contents, "new contents");
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary file is left";
}

TEST(WriteBytesToFileAtomically, EmptyContentsMakeAnEmptyFile)
{
    TemporaryFolder folder;
    const std::string path = folder / "empty";
    ASSERT_TRUE(WriteBytesToFile("something", 9, path));
    ASSERT_TRUE(WriteBytesToFileAtomically(nullptr, 0, path, nullptr));
    EXPECT_EQ(GetFileLengthAtPath(path), 0);
}

TEST(WriteBytesToFileAtomically, MissingFolderFailsWithAReason)
{
    TemporaryFolder folder;
    std::string error;
    EXPECT_FALSE(WriteBytesToFileAtomically("x", 1, folder / "missing/data.txt", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_FALSE(IsDirectoryCreated(folder / "missing"));
}
} // namespace
