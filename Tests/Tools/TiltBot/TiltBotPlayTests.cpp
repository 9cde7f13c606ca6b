// The tilt bot playing the baked game: the first level of the level order
// played from a fresh store is rated, unlocks the next and is still there
// after a restart; every level loads and draws a frame with no error
// logged; the result lines; and the program. Each player run is a process
// of its own (InOwnProcess).

#include "Game/GameLiterals.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Game/Scripts/ManagedValues.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/Tools/TiltBot/TiltBotTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace TiltBotTest;

namespace
{
std::string SavedText(const std::string& userFolder, const std::string& key)
{
    PreferenceFileStore saved(userFolder + "/Preferences.txt");
    std::string text;
    saved.GetText(key, text);
    return text;
}

MonoClass* GameClass(const char* name)
{
    return GetMonoManager().GetMonoClassInAssembly(name, "", "Assembly-CSharp.dll");
}

template <typename T> T Element(const char* className, const char* field, uintptr_t index)
{
    MonoArray* array = ManagedValues::GetStatic<MonoArray*>(GameClass(className), field);
    EXPECT_NE(array, nullptr) << field;
    return array != nullptr ? mono_array_get(array, T, index) : T{};
}
} // namespace

// The first level of the order from an empty store: the goal rates it and
// unlocks the next; a restart loads both and the best time.
TEST(TiltBotPlaythrough, TheFirstLevelIsRatedUnlocksTheNextAndStaysAfterARestart)
{
    const std::vector<LevelOrderEntry> order = LevelOrder();
    ASSERT_GE(order.size(), 2u);
    const std::string first = std::to_string(order[0].sceneNumber);
    const OwnProcessFolder user("tiltbot-playthrough");
    InOwnProcess(
        [&]
        {
            const std::vector<TiltBotResult> results =
                RunTiltBot(Options(user.Path()), {{first, TiltRouteKind::kGoal, 1, kNoise}});
            ASSERT_EQ(results.size(), 1u);
            const TiltBotResult& r = results.front();
            EXPECT_TRUE(r.finished) << FormatTiltBotResult(r);
            EXPECT_GE(r.rating, 1);
            EXPECT_LE(r.rating, 3);
            EXPECT_EQ(r.unlocked, 1);
        });

    // What the goal saved, as the next run reads it.
    const std::string best = SavedText(user.Path(), GameLiteral::BestTimesKey);
    const std::string ratings = SavedText(user.Path(), GameLiteral::RatingsKey);
    ASSERT_FALSE(best.empty());
    ASSERT_FALSE(ratings.empty());
    const float bestTime = std::stof(best.substr(0, best.find(GameLiteral::Separator)));
    const int rating = std::stoi(ratings.substr(0, ratings.find(GameLiteral::Separator)));
    EXPECT_GT(bestTime, 0.0f);
    EXPECT_LE(bestTime, order[0].parSeconds + kTiltBotParMargin);
    EXPECT_EQ(rating, bestTime < order[0].parSeconds ? 3 : 2);
    EXPECT_EQ(SavedText(user.Path(), GameLiteral::HighestUnlockedKey), "1");

    // A restart: the menu loads the progress; the next level is open.
    InOwnProcess(
        [&]
        {
            bool looked = false;
            TiltBotOptions options = Options(user.Path());
            options.onFrame = [&](const TiltBotJob&, int frame)
            {
                if (frame != 1)
                    return;
                looked = true;
                EXPECT_FLOAT_EQ(Element<float>("MainMenu", "bestTimes", 0), bestTime);
                EXPECT_EQ(Element<int>("MainMenu", "ratings", 0), rating);
                EXPECT_EQ(ManagedValues::GetStatic<int>(GameClass("MainMenu"), "highestUnlocked"), 1);
            };
            TiltBotJob look{std::to_string(order[1].sceneNumber), TiltRouteKind::kHoldStill, 1, 0.0f, 0.1};
            const std::vector<TiltBotResult> results = RunTiltBot(options, {look});
            EXPECT_TRUE(looked);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results.front().error, "");
        });
}

// Every level of the game loads headless and draws its first frames with
// nothing logged as an error, an assertion or an exception from the first
// load on.
TEST(TiltBotPlaythrough, EveryLevelLoadsAndDrawsAFrameWithNoErrorLogged)
{
    const std::vector<std::string> scenes = EveryLevel();
    ASSERT_FALSE(scenes.empty());
    const OwnProcessFolder shots("tiltbot-shots");
    InOwnProcess(
        [&]
        {
            LogEntryCapture log;
            bool started = false;
            size_t fromEntry = 0;
            TemporaryFolder user;
            TiltBotOptions options = Options(user.Path());
            // From the first level load on: the player's start is not the levels'.
            options.onLoad = [&](const TiltBotJob&)
            {
                if (!started)
                    fromEntry = log.Entries().size();
                started = true;
            };
            options.onFrame = [&](const TiltBotJob& job, int frame)
            {
                if (frame == 2)
                {
                    EXPECT_TRUE(CaptureScreenshotNow(shots / (job.scene + ".png"))) << job.scene;
                }
            };
            std::vector<TiltBotJob> jobs;
            for (const std::string& scene : scenes)
                jobs.push_back({scene, TiltRouteKind::kHoldStill, 1, 0.0f, 0.1});
            const std::vector<TiltBotResult> results = RunTiltBot(options, jobs);
            for (const TiltBotResult& r : results)
                EXPECT_EQ(r.error, "") << r.scene;
            EXPECT_TRUE(started);
            for (size_t i = fromEntry; i < log.Entries().size(); ++i)
            {
                const CapturedLogEntry& entry = log.Entries()[i];
                const LogType type = LogTypeForMode(entry.mode);
                EXPECT_TRUE(type != kLogTypeError && type != kLogTypeAssert && type != kLogTypeException)
                    << entry.message;
            }
        });
    // Each frame shows the level: a screen not all cleared, in a few colours.
    for (const std::string& scene : scenes)
    {
        RGBAImage image;
        ASSERT_TRUE(ReadPng(shots / (scene + ".png"), image)) << scene;
        EXPECT_EQ(image.width, 480) << scene;
        std::set<std::uint32_t> colours;
        size_t drawn = 0;
        const uint8_t* cleared = image.At(0, 0);
        for (size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        {
            const uint8_t* pixel = &image.pixels[i];
            colours.insert(static_cast<std::uint32_t>(pixel[0]) << 16 |
                           static_cast<std::uint32_t>(pixel[1]) << 8 | pixel[2]);
            if (pixel[0] != cleared[0] || pixel[1] != cleared[1] || pixel[2] != cleared[2])
                ++drawn;
        }
        EXPECT_GE(colours.size(), 4u) << scene;
        EXPECT_GT(drawn, image.pixels.size() / 4 / 50) << scene;
    }
}

TEST(TiltBotLine, ALineReadsBackAsWritten)
{
    TiltBotResult done;
    done.scene = "12";
    done.route = TiltRouteKind::kPlannedFall;
    done.seed = 4000000000u;
    done.noise = 0.025f;
    done.budgetSeconds = 19.5;
    done.finished = true;
    done.time = 14.37f;
    done.frames = 863;
    done.pickups = 2;
    done.pickupsInLevel = 3;
    done.checkpoints = 1;
    done.checkpointsInLevel = 2;
    done.falls = 1;
    done.respawn = "ok";
    done.rating = 3;
    done.unlocked = 7;
    TiltBotResult failed;
    failed.scene = "9";
    failed.error = "no level source 9.level";

    for (const TiltBotResult& r : {done, failed})
    {
        const std::string line = FormatTiltBotResult(r);
        TiltBotResult read;
        ASSERT_TRUE(ParseTiltBotResult(line, read)) << line;
        EXPECT_EQ(FormatTiltBotResult(read), line);
    }
    EXPECT_NE(FormatTiltBotResult(failed).find(" error=no_level_source_9.level"), std::string::npos);

    const std::string line = FormatTiltBotResult(done);
    auto without = [&](const std::string& field)
    {
        const size_t at = line.find(" " + field + "=");
        return line.substr(0, at) + line.substr(line.find(' ', at + 1));
    };
    TiltBotResult read;
    for (const std::string& bad :
         {std::string("Tilt bot: ") + line, "tiltbots" + line.substr(7), without("time"), without("respawn"),
          line + " stray", std::string("tiltbot")})
        EXPECT_FALSE(ParseTiltBotResult(bad, read)) << bad;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"pickups=2/3", "pickups=2"}, {"route=fall", "route=fly"}})
    {
        std::string bad = line;
        bad.replace(bad.find(from), from.size(), to);
        EXPECT_FALSE(ParseTiltBotResult(bad, read)) << bad;
    }
}

// The program: one line a run on its output and in the output file, the
// status 0 when every run finished; a bad command line gets the usage.
TEST(TiltBotProgram, PrintsALineARunAndTellsWhetherAllFinished)
{
    const std::vector<LevelOrderEntry> order = LevelOrder();
    ASSERT_FALSE(order.empty());
    const std::string scene = std::to_string(order[0].sceneNumber);
    TemporaryFolder folder;
    const std::string lines = folder / "lines.txt";
    std::string out, err;
    ASSERT_EQ(RunChildProcess(TestBuildPath("TiltBot"),
                              {"--data", TestBuildPath("Data"), "--levels", LevelsFolder(), "--scene", scene,
                               "--seeds", "1,2", "--output", lines},
                              &out, &err),
              0)
        << out << err;
    std::string written;
    ASSERT_TRUE(ReadStringFromFile(&written, lines));
    std::istringstream text(written);
    std::string line;
    std::vector<TiltBotResult> read;
    while (std::getline(text, line))
    {
        TiltBotResult r;
        ASSERT_TRUE(ParseTiltBotResult(line, r)) << line;
        EXPECT_NE(out.find(line), std::string::npos) << "printed too";
        read.push_back(r);
    }
    ASSERT_EQ(read.size(), 2u) << written;
    EXPECT_EQ(read[0].seed, 1u);
    EXPECT_EQ(read[1].seed, 2u);
    EXPECT_FLOAT_EQ(static_cast<float>(read[0].budgetSeconds), order[0].parSeconds + 5.0f);
    for (const TiltBotResult& r : read)
        EXPECT_TRUE(r.finished && r.scene == scene && r.route == TiltRouteKind::kGoal);

    // A budget too short to finish: a line, and the status says so.
    EXPECT_EQ(RunChildProcess(TestBuildPath("TiltBot"),
                              {"--data", TestBuildPath("Data"), "--levels", LevelsFolder(), "--scene", scene,
                               "--budget", "0.2"},
                              &out, &err),
              1);
    EXPECT_NE(out.find("tiltbot scene=" + scene + " route=goal"), std::string::npos) << out;

    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--scene", "x"},
                                                {"--route", "fly", "--scene", "1"},
                                                {"--seeds", "1,,2"},
                                                {"--noise"},
                                                {"--scale", "3"},
                                                {}})
    {
        EXPECT_EQ(RunChildProcess(TestBuildPath("TiltBot"), bad, &out, &err), 2) << out;
        EXPECT_NE(err.find("Usage: TiltBot"), std::string::npos) << err;
    }
}
