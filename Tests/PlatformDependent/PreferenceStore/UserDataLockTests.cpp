#include "PlatformDependent/PreferenceStore/UserDataLock.h"

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A lock is per open file, so one process stands for two players here.
TEST(UserDataLock, ASecondPlayerOnTheFolderWritesNothingThereAndNamesItAtQuit)
{
    TemporaryFolder folder;
    const std::string user = folder / "User";
    const std::string preferences = user + "/Preferences.txt";
    const std::string service = user + "/GameService.json";
    const std::string inUse = "the user-data folder is in use by another player";

    UserDataLock first;
    ASSERT_TRUE(first.Acquire(user));
    EXPECT_TRUE(first.IsHeld());
    EXPECT_TRUE(std::filesystem::is_regular_file(user + "/" + UserDataLock::kLockFileName));
    EXPECT_EQ(UserDataWriteRefusal(preferences), "") << "the holder writes";
    std::ofstream(preferences) << "the first player's";
    {
        UserDataLock second;
        {
            ConsoleCapture console;
            EXPECT_FALSE(second.Acquire(user));
            EXPECT_TRUE(console.Contains("The user-data folder " + user + " is in use by another player"))
                << console.Text();
        }
        EXPECT_FALSE(second.IsHeld());
        EXPECT_EQ(UserDataWriteRefusal(preferences), inUse);
        EXPECT_EQ(UserDataWriteRefusal(user + "/Documents/Mail/draft.eml"), inUse);
        EXPECT_EQ(UserDataWriteRefusal(user + "Elsewhere/Preferences.txt"), "") << "another folder";

        // The preferences and a plugin's file made while the folder is in use.
        PreferenceFileStore store(preferences);
        BackgroundFileWriter writer(
            service, [] { return std::string("{\"second\": true}"); }, "");
        ConsoleCapture console;
        EXPECT_TRUE(store.SetInt("best", 3));
        EXPECT_FALSE(store.Synchronize());
        writer.MarkChanged();
        EXPECT_FALSE(writer.Flush());
        EXPECT_EQ(console.Text(), "") << "told once, at start";
        EXPECT_EQ(store.SynchronizeAtQuit(), preferences + " (" + inUse + ")");
        FlushBackgroundFileWriters(kQuitWriteSeconds, {store.SynchronizeAtQuit()});
        EXPECT_TRUE(console.Contains("Not saved at quit: " + service + " (" + inUse + "); " + preferences +
                                     " (" + inUse + ")"))
            << console.Text();
        EXPECT_EQ(ReadText(preferences), "the first player's");
        EXPECT_FALSE(std::filesystem::exists(service));
    }
    EXPECT_EQ(UserDataWriteRefusal(preferences), "") << "the refusal goes with the second player";
}

TEST(UserDataLock, TheFolderIsFreeOnceItsHolderHasGone)
{
    TemporaryFolder folder;
    const std::string user = folder / "User";
    {
        UserDataLock first;
        ASSERT_TRUE(first.Acquire(user));
    }
    UserDataLock next;
    EXPECT_TRUE(next.Acquire(user));
    EXPECT_EQ(UserDataWriteRefusal(user + "/Preferences.txt"), "");
}
} // namespace
