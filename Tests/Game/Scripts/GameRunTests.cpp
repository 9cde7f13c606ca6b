// The baked game run by the player headless: the startup scene's script
// signs in and loads the menu, whose start saves the ball style choice and
// asks for the rating prompt; what a frame saved is on disk before the
// player quits, so it survives the player being killed. The main screen at
// both scales, with and without the game service, matches its golden image
// and its buttons answer taps.

#include "Game/GameLiterals.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Game/Scripts/TouchInput.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
std::vector<std::string> HeadlessArguments(const std::string& userFolder, const std::string& frames)
{
    return {TestBuildPath("Data"), "--headless", "--fixed-step", "--frames", frames,
            "--user-data",         userFolder};
}

double LaunchesCounted(const std::string& userFolder)
{
    std::string text;
    if (!ReadStringFromFile(&text, userFolder + "/DialogPlugin.json"))
        return 0;
    return nlohmann::json::parse(text, nullptr, false).value("launchCount", 0.0);
}

TEST(GameRun, EachRunStartsTheMenuOnceWithTheFirstLaunchValues)
{
    TemporaryFolder user;
    for (int run = 1; run <= 2; ++run)
    {
        std::string out, err;
        ASSERT_EQ(
            RunChildProcess(TestBuildPath("QueltPlayer"), HeadlessArguments(user.Path(), "30"), &out, &err),
            0)
            << out << err;
        EXPECT_NE(out.find("Game service: signed in as"), std::string::npos) << out;
        EXPECT_EQ(out.find("Exception"), std::string::npos) << out;
        EXPECT_EQ(LaunchesCounted(user.Path()), run) << "the rating prompt is asked for once a run";
    }
    PreferenceFileStore saved(user / "Preferences.txt");
    EXPECT_EQ(saved.GetLoadState(), PreferenceFileStore::kLoaded);
    std::string choice;
    ASSERT_TRUE(saved.GetText("ballStyle", choice));
    EXPECT_EQ(choice, "2");
}

TEST(GameRun, WhatAFrameSavedSurvivesThePlayerBeingKilled)
{
    TemporaryFolder user;
    ChildProcess player;
    ASSERT_TRUE(player.Start(TestBuildPath("QueltPlayer"), HeadlessArguments(user.Path(), "100000")));
    // The menu's start saves the ball style choice; wait for it on disk
    // (a guard against a hang, not a timing check).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string text;
    while (
        std::chrono::steady_clock::now() < giveUp &&
        !(ReadStringFromFile(&text, user / "Preferences.txt") && text.find("ballStyle") != std::string::npos))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.Signal(SIGKILL);
    EXPECT_EQ(player.Wait(), 128 + SIGKILL) << player.Output();
    EXPECT_EQ(player.Output().find("-> applicationWillTerminate()"), std::string::npos) << "no quit ran";

    PreferenceFileStore saved(user / "Preferences.txt");
    EXPECT_EQ(saved.GetLoadState(), PreferenceFileStore::kLoaded) << "the file is whole";
    std::string choice;
    ASSERT_TRUE(saved.GetText("ballStyle", choice)) << text;
    EXPECT_EQ(choice, "2");
}

using GameTouchInput::Tap;

// The middle of a menu row.
std::string TapRow(int frame, int row)
{
    return Tap(frame, 370, 80 + 45 * row);
}

// A headless run of the baked game with an input script, at a scale, with the
// game service there or not; the console output and the last frame.
struct MenuRun
{
    std::string output;
    RGBAImage screen;
};

void RunMenu(const std::string& input, int scale, bool serviceAvailable, const char* frames, MenuRun& run)
{
    TemporaryFolder user;
    if (!serviceAvailable)
        std::ofstream(user / "GameService.json") << R"({"available": false})";
    std::ofstream(user / "input.txt") << input;
    std::vector<std::string> arguments = HeadlessArguments(user.Path(), frames);
    arguments.insert(arguments.end(), {"--input", user / "input.txt", "--screenshot", user / "screen.png",
                                       "--scale", std::to_string(scale)});
    std::string err;
    ASSERT_EQ(RunChildProcess(TestBuildPath("QueltPlayer"), arguments, &run.output, &err), 0)
        << run.output << err;
    EXPECT_EQ(run.output.find("Exception"), std::string::npos) << run.output;
    ASSERT_TRUE(ReadPng(user / "screen.png", run.screen));
}

TEST(GameRun, TheMainScreenShowsItsButtonsAtBothScalesWithAndWithoutTheGameService)
{
    struct Case
    {
        int scale;
        bool serviceAvailable;
        const char* golden;
        // What a tap on each of rows 2 to 4 does; null where the row has no button.
        const char* rowAnswers[3];
    };
    const char* leaderboards = "Game service: leaderboard";
    const char* achievements = "Game service: achievements";
    const std::string web = std::string("Open URL: ") + GameLiteral::WebPage;
    const Case cases[] = {
        {1, true, "MainScreen.png", {leaderboards, achievements, web.c_str()}},
        {1, false, "MainScreenWithoutService.png", {web.c_str(), nullptr, nullptr}},
        {2, true, "MainScreenHD.png", {leaderboards, achievements, web.c_str()}},
        {2, false, "MainScreenWithoutServiceHD.png", {web.c_str(), nullptr, nullptr}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.golden);
        // The taps come once the title has slid in; the screenshot long after.
        MenuRun run;
        RunMenu(TapRow(40, 2) + TapRow(44, 3) + TapRow(48, 4), c.scale, c.serviceAvailable, "90", run);
        const std::string& out = run.output;
        EXPECT_EQ(out.find("signed in as") != std::string::npos, c.serviceAvailable) << out;
        EXPECT_EQ(out.find("game service configuration"), std::string::npos)
            << "the service reads the configuration baked beside the data\n"
            << out;

        std::size_t from = 0;
        for (const char* answer : c.rowAnswers)
        {
            if (answer == nullptr)
                continue;
            const std::size_t at = out.find(answer, from);
            EXPECT_NE(at, std::string::npos) << answer << " in order in\n" << out;
            from = at == std::string::npos ? from : at + 1;
        }
        if (!c.serviceAvailable)
        {
            EXPECT_EQ(out.find(leaderboards), std::string::npos) << out;
            EXPECT_EQ(out.find(web), out.rfind(web)) << "the web button is tapped once\n" << out;
        }

        EXPECT_EQ(run.screen.width, 480 * c.scale);
        EXPECT_EQ(run.screen.height, 320 * c.scale);
        EXPECT_EQ(MatchGolden(std::string("Game/Scripts/Goldens/") + c.golden, run.screen, 2), "");
    }
}

TEST(GameRun, PlayAndInfoSlideTheTitleOutAndTheStatisticsKeepIt)
{
    struct Case
    {
        const char* button;
        int x, y;
        bool titleStays;
    };
    const Case cases[] = {
        {"play", 370, 80, false},
        {"info", 40, 280, false},
        {"statistics", 115, 280, true},
    };
    // Inside the title, and the background beside it on the same line: the
    // title's gold and brown are far redder than the background's blue-green
    // (whose shade changes across the screen).
    const int titleX = 84, backgroundX = 200, y = 36;
    const auto redder = [](const std::uint8_t* a, const std::uint8_t* b) { return a[0] > b[0] + 60; };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        MenuRun run;
        RunMenu(Tap(40, c.x, c.y), 1, true, "120", run);
        ASSERT_EQ(run.screen.width, 480);
        const bool titleShown = redder(run.screen.At(titleX, y), run.screen.At(backgroundX, y));
        EXPECT_EQ(titleShown, c.titleStays);
    }
}
} // namespace
