// The taps with which the measures of level 1 open it from the baked game's
// menu (Tests/TestSupport/LevelOneTaps.h) open it on the screen they are
// made for: a window at either scale, whose touches are in its pixels, and a
// run without a window, whose touches are in the layout's points; and the
// measures' check sees a run that stayed on the menu. A script's tilt after
// them rolls the ball to level 1's goal in a window as it does headless.

#include "Game/GameLiterals.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/LevelOneTaps.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

TEST(PlayerProcess, TheMeasuresTapsOpenLevelOneOnTheScreenTheyAreFor)
{
    const struct
    {
        const char* scale;
        bool window;
        const char* taps; // the screen the taps are made for
        bool opens;
    } cases[] = {
        {"1", true, "1", true},         {"2", true, "2", true},
        {"2", true, "1", false}, // a window's scale-1 positions miss the menu's buttons at scale 2
        {"1", false, "headless", true}, {"2", false, "headless", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.window ? "window" : "headless") << " at scale " << c.scale
                                          << ", taps for " << c.taps);
        std::string taps, err;
        const std::vector<std::string> command = LevelOneTapsCommand(c.taps);
        ASSERT_EQ(RunChildProcess(command[0], {command.begin() + 1, command.end()}, &taps, &err), 0) << err;
        TemporaryFolder folder;
        std::ofstream(folder / "input.txt") << taps;
        std::vector<std::string> arguments = {
            TestBuildPath("Data"), "--fixed-step", "--frames",    "120",     "--input",
            folder / "input.txt",  "--user-data",  folder.Path(), "--scale", c.scale};
        std::unique_ptr<VirtualDisplay> display;
        if (c.window)
        {
            display = std::make_unique<VirtualDisplay>("1280x1024x24");
            ASSERT_TRUE(display->IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
        }
        else
        {
            arguments.push_back("--headless");
        }
        std::string out;
        ASSERT_EQ(RunChildProcess(TestBuildPath("QueltPlayer"), arguments, &out, &err), 0) << out << err;
        EXPECT_EQ(ShowsLevelOneLoaded(out), c.opens) << out;
    }
}

// Level 1 is one corridor from the start to the goal on the right: the taps
// open it, one tilt towards the right edge holds until the ball is there. In
// a window the window's own tilt (flat, sent every pass) used to replace the
// script's after one pass, and the ball stayed at the start.
TEST(PlayerProcess, AScriptsTiltFinishesLevelOneInAWindowAsHeadless)
{
    const struct
    {
        const char* name;
        bool window;
        const char* taps;
    } cases[] = {{"headless", false, "headless"}, {"window", true, "1"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string taps, err;
        const std::vector<std::string> command = LevelOneTapsCommand(c.taps);
        ASSERT_EQ(RunChildProcess(command[0], {command.begin() + 1, command.end()}, &taps, &err), 0) << err;
        TemporaryFolder folder;
        std::ofstream(folder / "input.txt") << taps << "130 tilt 0.6 0\n";
        std::vector<std::string> arguments = {
            TestBuildPath("Data"), "--fixed-step", "--frames",    "400",     "--input",
            folder / "input.txt",  "--user-data",  folder.Path(), "--scale", "1"};
        std::unique_ptr<VirtualDisplay> display;
        if (c.window)
        {
            display = std::make_unique<VirtualDisplay>("1280x1024x24");
            ASSERT_TRUE(display->IsRunning()) << "set-up: no X server of the test's own (Xvfb, which "
                                                 "tools/setup.sh installs)";
        }
        else
        {
            arguments.push_back("--headless");
        }
        std::string out;
        ASSERT_EQ(RunChildProcess(TestBuildPath("QueltPlayer"), arguments, &out, &err), 0) << out << err;
        ASSERT_TRUE(ShowsLevelOneLoaded(out)) << out;
        // The goal unlocks the next level, saved at the quit.
        const PreferenceFileStore saved(folder / "Preferences.txt");
        std::string unlocked;
        saved.GetText(GameLiteral::HighestUnlockedKey, unlocked);
        EXPECT_EQ(unlocked, "1") << "level 1 was not finished\n" << out;
    }
}
