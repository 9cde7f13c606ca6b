/*
 * Checks the string rules for joining, splitting, resolving and shortening paths, mostly through
 * tables of inputs and expected results. The current directory and the bundle path are global
 * state kept between calls. Tests that touch them therefore read the starting value before setting
 * a new one.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include <gtest/gtest.h>

namespace
{
struct PathCase
{
    const char* a;
    const char* b;
    const char* expected;
};

TEST(PathNameUtility, AppendPathNameJoinsWithOneSlash)
{
    // The join drops or adds a slash only where the two parts meet. An empty part adds no slash,
    // and "a//" with "b" keeps its own double slash.
    const PathCase cases[] = {
        {"Data", "level1", "Data/level1"},
        {"Data/", "level1", "Data/level1"},
        {"Data", "/level1", "Data/level1"},
        {"Data/", "/level1", "Data/level1"},
        {"", "x", "x"},
        {"a", "", "a"},
        {"", "", ""},
        {"/", "/a", "/a"},
        {"a//", "b", "a//b"},
        {"/abs/dir", "sub/file", "/abs/dir/sub/file"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(AppendPathName(c.a, c.b), c.expected) << "'" << c.a << "' + '" << c.b << "'";
}

struct OneArgCase
{
    const char* path;
    const char* expected;
};

TEST(PathNameUtility, DeletePathNameExtension)
{
    // Only the last dot after the last slash starts an extension: "dir.v2/file" stays whole and
    // "a.b.c" loses just ".c". A leading dot counts too, so ".hidden" becomes empty.
    const OneArgCase cases[] = {
        {"dir.v2/file", "dir.v2/file"},
        {"dir/file.assets", "dir/file"},
        {"a.b.c", "a.b"},
        {"noext", "noext"},
        {".hidden", ""},
        {"dir/", "dir/"},
        {"dir/file.", "dir/file"},
        {"", ""},
    };
    for (const OneArgCase& c : cases)
        EXPECT_EQ(DeletePathNameExtension(c.path), c.expected) << c.path;
}

TEST(PathNameUtility, LastComponentAndItsRemoval)
{
    // The split is at the last slash, which goes to neither side. "dir/" therefore has an empty
    // last component, and "/root" leaves an empty rest, not "/".
    struct
    {
        const char* path;
        const char* last;
        const char* rest;
    } cases[] = {
        {"file", "file", ""},  {"a/b/c", "c", "a/b"},
        {"/root", "root", ""}, {"dir/", "", "dir"},
        {"", "", ""},          {"Data/sharedassets0.assets", "sharedassets0.assets", "Data"},
    };
    for (auto& c : cases)
    {
        EXPECT_EQ(GetLastPathNameComponent(c.path), c.last) << c.path;
        EXPECT_EQ(DeleteLastPathNameComponent(c.path), c.rest) << c.path;
    }
}

TEST(PathNameUtility, AbsolutePathsResolveAgainstTheCurrentDirectory)
{
    EXPECT_TRUE(IsAbsoluteFilePath("/a"));
    EXPECT_FALSE(IsAbsoluteFilePath("a/b"));
    EXPECT_FALSE(IsAbsoluteFilePath(""));

    // Holds only while nothing earlier in the process has set the directory. The reset at the end
    // keeps this true for repeated runs.
    EXPECT_EQ(GetCurrentDirectory(), "") << "the current directory starts empty";
    EXPECT_EQ(PathToAbsolutePath("mainData"), "mainData");
    SetCurrentDirectory("/bundle/Data");
    EXPECT_EQ(PathToAbsolutePath("mainData"), "/bundle/Data/mainData");
    EXPECT_EQ(PathToAbsolutePath("/other/file"), "/other/file");
    SetCurrentDirectory("");
}

TEST(PathNameUtility, ConvertSeparatorsToForwardSlash)
{
    std::string path = "a\\b\\c/d";
    ConvertSeparatorsToForwardSlash(path);
    EXPECT_EQ(path, "a/b/c/d");
}

// A long path keeps its start and its end around "...", in whole UTF-8
// characters, and no more characters than asked (at least 5).
TEST(PathNameUtility, ShortenPathInMiddleKeepsItsStartAndEnd)
{
    // The three dots count towards the limit, and an odd character left over goes to the front.
    // With 8, five characters remain: "/ho" and "cd". A limit of 0 is raised to 5, which keeps one
    // character on each side. The accented path has 7 characters but more bytes, so it fits a
    // limit of 7 unchanged.
    const struct
    {
        std::string path;
        size_t most;
        std::string shown;
    } cases[] = {
        {"/home/a/b", 9, "/home/a/b"},
        {"/home/a/bc", 9, "/ho.../bc"},
        {"/home/a/bcd", 8, "/ho...cd"},
        {"/abcdefgh", 0, "/...h"},
        {"", 5, ""},
        {"/\xc3\xa9\xc3\xa9\xc3\xa9/\xe2\x82\xac\xe2\x82\xac", 7,
         "/\xc3\xa9\xc3\xa9\xc3\xa9/\xe2\x82\xac\xe2\x82\xac"},
        {"/\xc3\xa9\xc3\xa9\xc3\xa9/\xe2\x82\xac\xe2\x82\xac", 6, "/\xc3\xa9...\xe2\x82\xac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortenPathInMiddle(c.path, c.most), c.shown) << c.path << ", " << c.most;
}

TEST(PathNameUtility, BundlePathIsWhatTheShellSetsElseTheExecutableFolder)
{
    // Must be read before SetAppBundlePath, because afterwards the getter returns the path that
    // was set.
    std::string fallback = GetAppBundlePath();
    EXPECT_TRUE(IsAbsoluteFilePath(fallback)) << fallback;
    SetAppBundlePath("/games/maze");
    EXPECT_EQ(GetAppBundlePath(), "/games/maze");
    EXPECT_EQ(GetAppBundlePathCopy(), "/games/maze");
    EXPECT_EQ(AppendPathName(GetAppBundlePathCopy(), "Data"), "/games/maze/Data");
}
} // namespace
