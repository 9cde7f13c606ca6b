#include "PlatformDependent/NativePlugins/NativePluginHost.h"

#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/QueuedMessageRecorder.h"
#include "Tests/TestSupport/ScopedPluginFolders.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace
{
// A second player on a user-data folder another holds (a lock is per open
// file, so one process stands for both) finds each plugin's file damaged: it
// says so, and leaves the file where it is, as it is, with no damaged copy
// beside it; the first player's file is not its to move.
TEST(NativePluginHost, ASecondPlayerLeavesADamagedPluginFileWhereItIs)
{
    TemporaryFolder folder;
    const std::string user = folder / "User";
    UserDataLock first;
    ASSERT_TRUE(first.Acquire(user));
    UserDataLock second;
    {
        ConsoleCapture console;
        ASSERT_FALSE(second.Acquire(user));
    }
    ScopedPluginFolders plugins(user, user + "/Documents");
    QueuedMessageRecorder recorder;

    const struct
    {
        const char* file;
        std::function<void(const std::string& path)> start;
    } files[] = {
        {"GameService.json", [](const std::string& path) { GameServiceStandIn service(path); }},
        {"DialogPlugin.json",
         [](const std::string&)
         {
             DialogStandIn dialog;
             dialog.Start();
         }},
    };
    const struct
    {
        const char* what;
        std::function<void(const std::string& path)> make;
    } damages[] = {
        {"not JSON", [](const std::string& path) { std::ofstream(path) << "{ broken"; }},
        {"a folder", [](const std::string& path) { fs::create_directories(path + "/inside"); }},
    };
    for (const auto& file : files)
        for (const auto& damage : damages)
        {
            SCOPED_TRACE(std::string(file.file) + ", " + damage.what);
            const std::string path = user + "/" + file.file;
            damage.make(path);
            const bool regular = fs::is_regular_file(path);
            const std::string inUse = UserDataWriteRefusal(path);
            ASSERT_NE(inUse, "");
            {
                ConsoleCapture console;
                file.start(path);
                EXPECT_TRUE(console.Contains(path)) << console.Text();
                EXPECT_TRUE(console.Contains("cannot be moved aside (" + inUse + ")")) << console.Text();
                EXPECT_FALSE(console.Contains("kept as")) << console.Text();
            }
            std::string text;
            EXPECT_EQ(ReadStringFromFile(&text, path), regular);
            EXPECT_EQ(text, regular ? "{ broken" : "");
            EXPECT_TRUE(regular ? fs::is_regular_file(path) : fs::is_directory(path + "/inside"));
            for (const fs::directory_entry& entry : fs::directory_iterator(user))
                EXPECT_EQ(entry.path().filename().string().find(".damaged"), std::string::npos)
                    << entry.path();
            fs::remove_all(path);
        }
}
} // namespace
