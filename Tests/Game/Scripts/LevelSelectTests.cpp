// The menu's level select: the page it opens on for the stored progress,
// the pages turned by the arrows and by swipes of touch 0, the locked
// levels, a chosen level loading the scene of its level-order entry, and the
// screen at both scales against golden images. The game has fifty levels;
// the runs give the menu that level count whatever the data holds, so that
// they do not depend on how many levels are baked.

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Tests/Game/Scripts/GameScriptTest.h"
#include "Tests/Game/Scripts/LevelRun.h"
#include "Tests/Game/Scripts/PictureRegions.h"
#include "Tests/Game/Scripts/TouchInput.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PngImage.h"

namespace
{
constexpr int kFullGameLevelCount = 50;

class LevelSelectStartTest : public GameScriptTest
{
protected:
    void SetUp() override
    {
        GameScriptTest::SetUp();
        m_LevelCount = GetStatic<int>("MainMenu", "levelCount");
        SetStatic<int>("MainMenu", "levelCount", kFullGameLevelCount);
        SetStatic<int>("MainMenu", "guiScale", 1);
        SetStatic<int>("MainMenu", "screenHeight", 320);
        SetStaticString("MainMenu", "resourcePrefix", "");
        SetStatic<MonoBoolean>("MainMenu", "reviewPromptShown", 1);
    }

    void TearDown() override
    {
        SetStatic<int>("MainMenu", "levelCount", m_LevelCount);
        GameScriptTest::TearDown();
    }

    int m_LevelCount = 0;
};

TEST_F(LevelSelectStartTest, TheMenuOpensOnThePageOfTheHighestOpenLevel)
{
    struct Case
    {
        int stored;
        int highestUnlocked;
        int page;
    };
    // Every level done (50) or a stored value past it (brought back to 50)
    // would open the sixth page of five: the last one instead.
    const Case cases[] = {
        {0, 0, 0}, {9, 9, 0}, {10, 10, 1}, {49, 49, 4}, {50, 50, 4}, {51, 50, 4}, {55, 50, 4}, {59, 50, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        PlayerPrefs::SetInt(GameLiteral::HighestUnlockedKey, c.stored);
        MonoBehaviour* menu = MakeBehaviour("MainMenu");
        Frame();
        ASSERT_NE(menu->GetInstance(), nullptr);
        EXPECT_EQ(GetField<int>(menu->GetInstance(), "pageCount"), 5);
        EXPECT_EQ(GetStatic<int>("MainMenu", "highestUnlocked"), c.highestUnlocked);
        EXPECT_EQ(GetField<int>(menu->GetInstance(), "page"), c.page);
        EXPECT_EQ(StaticArray<int>("MainMenu", "ratings").size(), static_cast<size_t>(kFullGameLevelCount));
    }
}

using GameTouchInput::Tap;
using GameTouchInput::Touch;

// Touch 0 put down at x and moved by distance (negative: to the left) in
// steps of at most step points a frame, then lifted.
std::string PageDrag(int frame, int x, int distance, int step)
{
    const int y = 80; // between the title and the grid
    std::string script = Touch(frame, "began", x, y);
    int moved = 0;
    while (moved != distance)
    {
        const int left = distance - moved;
        moved += std::abs(left) <= step ? left : (left < 0 ? -step : step);
        script += Touch(++frame, "moved", x + moved, y);
    }
    return script + Touch(frame + 1, "ended", x + distance, y);
}

// The Play button of the main screen, which opens the level select.
std::string OpenLevelSelect(int frame)
{
    return Tap(frame, 370, 80);
}

// The middle of a level's button on its page (index 0 to 9), small screen.
std::string TapLevelButton(int frame, int indexOnPage)
{
    return Tap(frame, 80 + 70 * (indexOnPage % 5) + 25, 105 + 70 * (indexOnPage / 5) + 20);
}

const int kPreviousPageArrowX = 25, kNextPageArrowX = 455, kPageArrowY = 160;

// A menu run on the baked game at a scale (1 or 2), from a user folder with
// stored progress. Once the first menu has started, the menu gets the game's
// level count (and the scenes of order for the level indices, when given)
// and the menu scene loads again; the test's frames begin with the new
// menu's, whose last frame goes into MenuScreenshot(run).
void PrepareMenuRun(GameLevelTest::LevelRun& run, int scale, int highestUnlocked, const std::string& ratings,
                    std::vector<int> order = {})
{
    PreferenceFileStore store(run.UserFolder() + "/Preferences.txt");
    store.SetInt(GameLiteral::HighestUnlockedKey, highestUnlocked);
    store.SetString(GameLiteral::RatingsKey, ratings);
    EXPECT_TRUE(store.Synchronize());
    run.Options().dataFolder = TestBuildPath("Data");
    run.Options().headlessScale = scale;
    run.Options().screenshot = run.UserFolder() + "/screen.png";
    run.ReloadMenuAfter(
        [order]
        {
            GameLevelTest::SetStatic<int>("MainMenu", "levelCount", kFullGameLevelCount);
            if (!order.empty())
                GameLevelTest::SetStatic<MonoArray*>(
                    "BallController", "levelOrder",
                    GameLevelTest::NewArray<int>(mono_get_int32_class(), order));
        });
}

RGBAImage MenuScreenshot(GameLevelTest::LevelRun& run)
{
    RGBAImage screen;
    EXPECT_TRUE(ReadPng(run.Options().screenshot, screen));
    return screen;
}

int MenuPage()
{
    return GameLevelTest::GetField<int>(GameLevelTest::LevelRun::CurrentMenu(), "page");
}
int MenuScreen()
{
    return GameLevelTest::GetField<int>(GameLevelTest::LevelRun::CurrentMenu(), "screen");
}

TEST(LevelSelect, ArrowsAndSwipesTurnOnePageAtATimeAndStopAtBothEnds)
{
    InOwnProcess(
        []
        {
            struct Turn
            {
                const char* what;
                std::string input; // from the turn's first frame
                int page;          // once the turn is over
            };
            // Swipes are in pixels, the same as points on the small screen.
            // Each turn has 30 frames, the first after the level select opened.
            const int kOpen = 1, kFirstTurn = 10, kTurnFrames = 30;
            const auto at = [&](int turn) { return kFirstTurn + turn * kTurnFrames; };
            const Turn turns[] = {
                {"the left arrow on the first page", Tap(at(0), kPreviousPageArrowX, kPageArrowY), 0},
                {"a drag of 59 to the left", PageDrag(at(1), 400, -59, 59), 0},
                {"a drag of 60 to the left", PageDrag(at(2), 400, -60, 60), 1},
                {"a slow drag of 130 to the left", PageDrag(at(3), 400, -130, 10), 3},
                {"the right arrow", Tap(at(4), kNextPageArrowX, kPageArrowY), 4},
                {"the right arrow on the last page", Tap(at(5), kNextPageArrowX, kPageArrowY), 4},
                {"a drag of 130 to the left on the last page", PageDrag(at(6), 400, -130, 10), 4},
                {"a drag of 60 to the right", PageDrag(at(7), 100, 60, 60), 3},
                {"the left arrow", Tap(at(8), kPreviousPageArrowX, kPageArrowY), 2},
            };
            const int turnCount = static_cast<int>(std::size(turns));
            std::string input = OpenLevelSelect(kOpen);
            for (const Turn& turn : turns)
                input += turn.input;

            GameLevelTest::LevelRun run(GameLiteral::MenuScene, input);
            PrepareMenuRun(run, 1, 0, "");
            run.Play(
                [&](GameLevelTest::LevelRun&, int frame)
                {
                    if (frame == kFirstTurn)
                    {
                        EXPECT_EQ(GameLevelTest::GetField<int>(run.Menu(), "pageCount"),
                                  kFullGameLevelCount / 10);
                        EXPECT_EQ(MenuScreen(), 2) << "the level select is open";
                        EXPECT_EQ(MenuPage(), 0);
                    }
                    // The page at the last frame of each turn.
                    for (int i = 0; i < turnCount; ++i)
                        if (frame == at(i + 1) - 1)
                        {
                            EXPECT_EQ(MenuPage(), turns[i].page) << "after " << turns[i].what;
                        }
                    return frame < at(turnCount);
                });
        });
}

TEST(LevelSelect, LockedLevelsRefuseTapsAndAChosenLevelLoadsTheSceneOfItsOrderEntry)
{
    InOwnProcess(
        []
        {
            using namespace GameLevelTest;
            // Levels 1 to 3 are open. Level 1 plays scene 2 and level 2 scene 1,
            // so that the scene comes from the order, not from the level's
            // number; level 3's scene is not in the data.
            std::vector<int> order(kFullGameLevelCount);
            for (int i = 0; i < kFullGameLevelCount; ++i)
                order[i] = i + 1;
            order[0] = 2;
            order[1] = 1;
            order[2] = 999;
            const int kLocked = 10, kMissing = 20, kChosen = 30;
            LevelRun run(GameLiteral::MenuScene, OpenLevelSelect(1) + TapLevelButton(kLocked, 3) +
                                                     TapLevelButton(kMissing, 2) +
                                                     TapLevelButton(kChosen, 0));
            PrepareMenuRun(run, 1, 2, "3;1", order);
            LogEntryCapture log;
            int choseAt = 0;
            run.Play(
                [&](LevelRun&, int frame)
                {
                    if (frame == 1)
                        SetStatic<int>("BallController", "currentLevel", 7);
                    if (frame == kMissing - 1 || frame == kChosen - 1)
                    {
                        EXPECT_EQ(MenuScreen(), 2) << frame;
                        EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), 7) << frame;
                    }
                    if (frame == kChosen - 1)
                    {
                        const CapturedLogEntry* refused = log.Find("scene \"999\" is not in the game's data");
                        EXPECT_TRUE(refused != nullptr && LogTypeForMode(refused->mode) == kLogTypeError);
                    }
                    if (choseAt == 0 && frame > kChosen && LevelRun::CurrentMenu() != nullptr &&
                        MenuScreen() == 1)
                    {
                        // The loading screen is up and the level set before its scene loads.
                        choseAt = frame;
                        EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), 0);
                        EXPECT_EQ(GetLoadedLevelName(), GameLiteral::MenuScene);
                    }
                    if (choseAt != 0 && GetLoadedLevelName() == "2" &&
                        FindScript(FindGameObject(GameLiteral::Ball), "BallController") != nullptr)
                    {
                        EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), 0);
                        return false;
                    }
                    EXPECT_LT(frame, kChosen + 100) << "the chosen level did not load";
                    return frame < kChosen + 100;
                });
            EXPECT_NE(choseAt, 0);
        });
}

// A level whose data cannot be read, chosen three times: each try is refused
// with the file named once, never as a level outside the build. The level
// select is on screen in the frame that finds the refusal (the same as the
// frame after it), says that the level could not be opened and differs from
// the screen before the choice by that line alone; the level current before
// the choice stays current. The next choice, refused for another reason,
// names its own level.
TEST(LevelSelect, AnUnreadableLevelIsRefusedOnEachTryWithTheLevelSelectSayingSo)
{
    InOwnProcess(
        []
        {
            using namespace GameLevelTest;
            using PictureRegions::Box;
            using PictureRegions::DifferenceBox;
            std::vector<int> order(kFullGameLevelCount);
            for (int i = 0; i < kFullGameLevelCount; ++i)
                order[i] = i + 1;
            order[1] = 999; // not in the data
            const int kFirstTry = 100, kSecondTry = 140, kThirdTry = 160, kOtherLevel = 180, kEnd = 190;
            TemporaryFolder copy;
            const std::filesystem::path data = copy / "Data";
            std::filesystem::copy(TestBuildPath("Data"), data, std::filesystem::copy_options::recursive);
            LevelRun run(GameLiteral::MenuScene,
                         OpenLevelSelect(1) + TapLevelButton(kFirstTry, 0) + TapLevelButton(kSecondTry, 0) +
                             TapLevelButton(kThirdTry, 0) + TapLevelButton(kOtherLevel, 1));
            PrepareMenuRun(run, 1, 3, "", order);
            run.Options().dataFolder = data.string();
            const std::string shotPath = run.UserFolder() + "/frame.png";
            auto shot = [&]
            {
                RGBAImage image;
                EXPECT_TRUE(CaptureScreenshotNow(shotPath));
                EXPECT_TRUE(ReadPng(shotPath, image));
                return image;
            };
            auto unopened = [] { return GetField<int>(LevelRun::CurrentMenu(), "unopenedLevel"); };
            LogEntryCapture log;
            std::string damaged;
            RGBAImage before, refusal, after;
            int lastScreen = 2, refusedAt = 0;
            run.Play(
                [&](LevelRun&, int frame)
                {
                    if (frame == 1)
                    {
                        SetStatic<int>("BallController", "currentLevel", 7);
                        damaged = CutLevelFile(data, "1");
                        if (damaged.empty())
                            return false;
                    }
                    if (frame == kFirstTry - 1)
                    {
                        EXPECT_EQ(unopened(), -1);
                        before = shot();
                    }
                    const int screen = MenuScreen();
                    if (refusedAt != 0 && frame == refusedAt + 1)
                        after = shot();
                    if (refusedAt == 0 && lastScreen == 1 && screen != 1)
                    {
                        refusedAt = frame;
                        refusal = shot();
                    }
                    lastScreen = screen;
                    for (int tried : {kSecondTry, kThirdTry, kOtherLevel, kEnd})
                        if (frame == tried - 1)
                        {
                            SCOPED_TRACE(frame);
                            EXPECT_EQ(screen, 2) << "the level select";
                            EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), 7);
                            EXPECT_EQ(unopened(), tried == kEnd ? 1 : 0);
                        }
                    return frame < kEnd;
                });
            ASSERT_NE(refusedAt, 0) << "the first try never showed the loading screen";
            ASSERT_FALSE(damaged.empty());

            // Three tries, each naming the file once; none as outside the build.
            EXPECT_EQ(LinesNamingLevelFile(log, damaged), 3u);

            EXPECT_TRUE(DifferenceBox(refusal, after).Empty())
                << "the refusal's frame differs from the next in " << DifferenceBox(refusal, after);
            const Box line = DifferenceBox(before, after);
            EXPECT_FALSE(line.Empty()) << "the line is drawn";
            EXPECT_TRUE((Box{40, 55, 440, 95}.Contains(line))) << line;
        });
}

TEST(LevelSelect, TheScreenMatchesItsGoldenImagesAtBothScales)
{
    struct Case
    {
        const char* golden;
        int scale;
        int highestUnlocked;
        const char* ratings;
    };
    // The first page: levels 1 to 4 open, three of them rated, the rest
    // locked. A middle page (the third), opened on for level 25.
    const char* firstRatings = "3;1;2";
    const char* middleRatings = "3;3;3;3;3;3;3;3;3;3;3;3;3;3;3;3;3;3;3;3;2;1;3;1";
    const Case cases[] = {
        {"LevelSelectFirstPage.png", 1, 3, firstRatings},
        {"LevelSelectFirstPageHD.png", 2, 3, firstRatings},
        {"LevelSelectMiddlePage.png", 1, 24, middleRatings},
        {"LevelSelectMiddlePageHD.png", 2, 24, middleRatings},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.golden);
        InOwnProcess(
            [&]
            {
                // Long enough for the title to slide out and the marker to settle.
                GameLevelTest::LevelRun run(GameLiteral::MenuScene, OpenLevelSelect(1));
                PrepareMenuRun(run, c.scale, c.highestUnlocked, c.ratings);
                run.Play([](GameLevelTest::LevelRun&, int frame) { return frame < 150; });
                const RGBAImage screen = MenuScreenshot(run);
                EXPECT_EQ(screen.width, 480 * c.scale);
                EXPECT_EQ(screen.height, 320 * c.scale);
                EXPECT_EQ(MatchGolden(std::string("Game/Scripts/Goldens/") + c.golden, screen, 2), "");
            });
    }
}
} // namespace
