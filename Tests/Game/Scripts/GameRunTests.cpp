// The baked game run by the player headless: the startup scene's script
// signs in and loads the menu, whose start saves the ball style choice and
// asks for the rating prompt; what a frame saved is on disk before the
// player quits, so it survives the player being killed.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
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
} // namespace
