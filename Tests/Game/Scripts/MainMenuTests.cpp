// The menu's start: the saved values loaded into the global statics (first
// launch, damaged and out-of-range values, a reload on each return to the
// menu), the ball style choice, the rating prompt once a run, the styles,
// and the statics' tables from the level order.

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/GameService/GameServiceStandIn.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Game/Scripts/GameScriptTest.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

namespace
{
class MainMenuTest : public GameScriptTest
{
protected:
    void SetUp() override
    {
        GameScriptTest::SetUp();
        // The small reference layout, as the startup scene leaves it.
        SetStatic<int>("MainMenu", "guiScale", 1);
        SetStatic<int>("MainMenu", "screenHeight", 320);
        SetStaticString("MainMenu", "resourcePrefix", "");
        // The rating prompt is not the subject here.
        SetStatic<MonoBoolean>("MainMenu", "reviewPromptShown", 1);
    }

    // A new menu scene's script, started.
    MonoObject* StartMenu()
    {
        MonoBehaviour* menu = MakeBehaviour("MainMenu");
        Frame();
        return menu->GetInstance();
    }

    static int LevelCount() { return GetStatic<int>("MainMenu", "levelCount"); }

    // The stored entries first, then the default (0) up to the level count.
    template <typename T> static std::vector<T> PerLevel(std::vector<T> values)
    {
        values.resize(static_cast<size_t>(LevelCount()), T(0));
        return values;
    }

    // The level order's lines: scene number and par time.
    static void ReadLevelOrder(std::vector<int>& scenes, std::vector<float>& parTimes)
    {
        std::string text;
        ASSERT_TRUE(ReadStringFromFile(&text, TestSourcePath("Game/Levels/order.txt")));
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
        {
            if (line.empty() || line[0] == '#')
                continue;
            std::istringstream fields(line);
            int scene = 0;
            float par = 0.0f;
            fields >> scene >> par;
            scenes.push_back(scene);
            parTimes.push_back(par);
        }
    }
};

TEST_F(MainMenuTest, TheStaticTablesFollowTheLevelOrder)
{
    std::vector<int> scenes;
    std::vector<float> parTimes;
    ReadLevelOrder(scenes, parTimes);
    ASSERT_FALSE(scenes.empty());
    EXPECT_EQ(LevelCount(), static_cast<int>(scenes.size()));
    EXPECT_EQ(StaticArray<int>("BallController", "levelOrder"), scenes);
    EXPECT_EQ(StaticArray<float>("MainMenu", "parTimes"), parTimes);
}

TEST_F(MainMenuTest, AFreshStoreGivesTheFirstLaunchValues)
{
    LogEntryCapture log;
    MonoObject* menu = StartMenu();
    ASSERT_NE(menu, nullptr);
    const int levels = LevelCount();

    EXPECT_EQ(GetStatic<int>("MainMenu", "highestUnlocked"), 0) << "only the first level is open";
    EXPECT_EQ(GetStatic<int>("BallController", "ballStyle"), 2);
    EXPECT_EQ(MonoStringToStd(GetField<MonoString*>(menu, "ballStyleName")), GameLiteral::BallStyleName2);
    const Vector2f calibration = GetStatic<Vector2f>("MainMenu", "calibration");
    EXPECT_EQ(calibration.x, 0.0f);
    EXPECT_EQ(calibration.y, 0.0f);
    EXPECT_EQ(GetStatic<float>("MainMenu", "sensitivity"), 1.0f);
    EXPECT_NE(GetStatic<MonoBoolean>("MainMenu", "soundOn"), 0);
    EXPECT_EQ(StaticArray<float>("MainMenu", "bestTimes"), std::vector<float>(levels, 0.0f));
    EXPECT_EQ(StaticArray<int>("MainMenu", "ratings"), std::vector<int>(levels, 0));
    for (const char* counter : {"fallCount", "pickupCount", "playSeconds"})
        EXPECT_EQ(GetStatic<int>("MainMenu", counter), 0) << counter;
    EXPECT_EQ(GetField<int>(menu, "page"), 0);

    // The layout numbers of the small screen.
    EXPECT_EQ(GetStatic<int>("MainMenu", "menuButtonWidth"), 180);
    EXPECT_EQ(GetStatic<int>("MainMenu", "menuButtonSpacing"), 45);
    const Rectf back = GetStatic<Rectf>("MainMenu", "backButtonRect");
    EXPECT_EQ(back, Rectf(5.0f, 265.0f, 50.0f, 50.0f));

    // The start writes the ball style choice back, and only that.
    EXPECT_EQ(m_Store->GetValues().size(), 1u);
    EXPECT_EQ(PlayerPrefs::GetInt(GameLiteral::BallStyleKey, -1), 2);
    EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
}

TEST_F(MainMenuTest, SavedValuesAreReloadedOnEachReturnToTheMenu)
{
    PlayerPrefs::SetInt(GameLiteral::HighestUnlockedKey, 1);
    PlayerPrefs::SetInt(GameLiteral::BallStyleKey, 3);
    PlayerPrefs::SetFloat(GameLiteral::CalibrationXKey, 0.25f);
    PlayerPrefs::SetFloat(GameLiteral::CalibrationYKey, -0.5f);
    PlayerPrefs::SetFloat(GameLiteral::SensitivityKey, 1.25f);
    PlayerPrefs::SetInt(GameLiteral::SoundOnKey, 0);
    PlayerPrefs::SetString(GameLiteral::BestTimesKey, "8.5;12.25");
    PlayerPrefs::SetString(GameLiteral::RatingsKey, "3;1");
    PlayerPrefs::SetInt(GameLiteral::FallsKey, 12);
    PlayerPrefs::SetInt(GameLiteral::PlaySecondsKey, 3725);
    PlayerPrefs::SetInt(GameLiteral::PickupsKey, 30);
    ASSERT_TRUE(PlayerPrefs::Sync());
    ReopenStore();

    auto expectSaved = []()
    {
        EXPECT_EQ(GetStatic<int>("MainMenu", "highestUnlocked"), 1);
        EXPECT_EQ(GetStatic<int>("BallController", "ballStyle"), 3);
        const Vector2f calibration = GetStatic<Vector2f>("MainMenu", "calibration");
        EXPECT_EQ(calibration.x, 0.25f);
        EXPECT_EQ(calibration.y, -0.5f);
        EXPECT_EQ(GetStatic<float>("MainMenu", "sensitivity"), 1.25f);
        EXPECT_EQ(GetStatic<MonoBoolean>("MainMenu", "soundOn"), 0);
        EXPECT_EQ(StaticArray<float>("MainMenu", "bestTimes"), PerLevel<float>({8.5f, 12.25f}));
        EXPECT_EQ(StaticArray<int>("MainMenu", "ratings"), PerLevel<int>({3, 1}));
        EXPECT_EQ(GetStatic<int>("MainMenu", "fallCount"), 12);
        EXPECT_EQ(GetStatic<int>("MainMenu", "playSeconds"), 3725);
        EXPECT_EQ(GetStatic<int>("MainMenu", "pickupCount"), 30);
    };
    StartMenu();
    expectSaved();

    // A level changed the statics without saving; the menu comes back.
    SetStatic<int>("MainMenu", "highestUnlocked", 0);
    SetStatic<int>("MainMenu", "fallCount", 99);
    SetStatic<float>("MainMenu", "sensitivity", 0.3f);
    SetStatic<int>("BallController", "ballStyle", 0);
    SetStatic<MonoArray*>("MainMenu", "ratings", nullptr);
    StartMenu();
    expectSaved();
}

TEST_F(MainMenuTest, DamagedAndOutOfRangeValuesAreBroughtInsideWithAWarning)
{
    struct Case
    {
        const char* ratings;
        int highestUnlocked;
        const char* bestTimes; // none stored when null
        std::vector<int> expectedRatings;
        int expectedHighest;
        std::vector<float> expectedBestTimes;
        int warnings;
    };
    const int levels = LevelCount();
    const float most = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"7;-1", 0, "8.5", {3, 0}, 0, {8.5f}, 2},          // a rating of 7 would index past the four marks
        {"x;2", 1, "8.5;y", {0, 2}, 1, {8.5f}, 2},         // damaged pieces
        {"1;3", 99, nullptr, {1, 3}, levels, {}, 1},       // more levels open than there are
        {"2", -4, "12.25", {2, 0}, 0, {12.25f}, 1},        // fewer entries than levels: the default
        {"1", 0, "-4;9", {1}, 0, {0.0f, 9.0f}, 1},         // a best time below none could never be beaten
        {"1", 0, "NaN;Infinity", {1}, 0, {0.0f, most}, 2}, // neither is a time
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.ratings << " " << (c.bestTimes ? c.bestTimes : "no times"));
        PlayerPrefs::SetString(GameLiteral::RatingsKey, c.ratings);
        PlayerPrefs::SetInt(GameLiteral::HighestUnlockedKey, c.highestUnlocked);
        if (c.bestTimes != nullptr)
            PlayerPrefs::SetString(GameLiteral::BestTimesKey, c.bestTimes);
        else
            m_Store->DeleteKey(GameLiteral::BestTimesKey);
        LogEntryCapture log;
        MonoObject* menu = StartMenu();
        EXPECT_EQ(StaticArray<int>("MainMenu", "ratings"), PerLevel(c.expectedRatings));
        EXPECT_EQ(GetStatic<int>("MainMenu", "highestUnlocked"), c.expectedHighest);
        EXPECT_EQ(StaticArray<float>("MainMenu", "bestTimes"), PerLevel(c.expectedBestTimes));
        // The page of the highest open level, the last page when all are open.
        EXPECT_EQ(GetField<int>(menu, "page"), std::min(c.expectedHighest, levels - 1) / 10);
        int warnings = 0;
        for (const CapturedLogEntry& entry : log.Entries())
        {
            EXPECT_EQ(LogTypeForMode(entry.mode), kLogTypeWarning) << entry.message;
            ++warnings;
        }
        EXPECT_EQ(warnings, c.warnings);
        // The start went on past the damage: the later values loaded.
        EXPECT_EQ(GetStatic<int>("BallController", "ballStyle"), 2);
    }
}

TEST_F(MainMenuTest, TheSavedSensitivityIsBroughtIntoTheSlidersRange)
{
    struct Case
    {
        float saved;
        float expected;
        bool warned;
    };
    const Case cases[] = {
        {0.1f, 0.3f, true},  {2.0f, 1.5f, true},
        {0.8f, 0.8f, false}, {0.3f, 0.3f, false}, // the ends of the range are kept
        {1.5f, 1.5f, false}, {std::numeric_limits<float>::quiet_NaN(), 0.3f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.saved);
        PlayerPrefs::SetFloat(GameLiteral::SensitivityKey, c.saved);
        LogEntryCapture log;
        StartMenu();
        EXPECT_EQ(GetStatic<float>("MainMenu", "sensitivity"), c.expected);
        if (c.warned)
        {
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(LogTypeForMode(log.Entries()[0].mode), kLogTypeWarning);
            EXPECT_NE(log.Entries()[0].message.find(GameLiteral::SensitivityKey), std::string::npos)
                << log.Entries()[0].message;
        }
        else
        {
            EXPECT_TRUE(log.Entries().empty()) << log.Entries().front().message;
        }
        // Only the start's own write-back is stored: the saved value stays as it was.
        const float stored = PlayerPrefs::GetFloat(GameLiteral::SensitivityKey, -1.0f);
        if (std::isnan(c.saved))
            EXPECT_TRUE(std::isnan(stored));
        else
            EXPECT_EQ(stored, c.saved);
    }
}

TEST_F(MainMenuTest, BallStyleChoices)
{
    MonoObject* menu = StartMenu();
    struct Case
    {
        int choice;
        int style;
        float markerX;
        float markerY;
        const char* name;
    };
    // A choice outside 0 to 3 changes nothing but is stored as it is.
    const Case cases[] = {
        {0, 1, 16.0f, 130.0f, GameLiteral::BallStyleName0},
        {1, 0, 68.0f, 130.0f, GameLiteral::BallStyleName1},
        {2, 2, 16.0f, 180.0f, GameLiteral::BallStyleName2},
        {3, 3, 68.0f, 180.0f, GameLiteral::BallStyleName3},
        {4, 3, 68.0f, 180.0f, GameLiteral::BallStyleName3},
        {-1, 3, 68.0f, 180.0f, GameLiteral::BallStyleName3},
    };
    MonoMethod* select = mono_class_get_method_from_name(mono_object_get_class(menu), "SelectBallStyle", 1);
    ASSERT_NE(select, nullptr);
    for (const Case& c : cases)
    {
        int choice = c.choice;
        void* arguments[] = {&choice};
        MonoObject* exception = nullptr;
        mono_runtime_invoke(select, menu, arguments, &exception);
        ASSERT_EQ(exception, nullptr);
        EXPECT_EQ(GetStatic<int>("BallController", "ballStyle"), c.style) << c.choice;
        EXPECT_EQ(GetField<float>(menu, "markerTargetX"), c.markerX) << c.choice;
        EXPECT_EQ(GetField<float>(menu, "markerTargetY"), c.markerY) << c.choice;
        EXPECT_EQ(MonoStringToStd(GetField<MonoString*>(menu, "ballStyleName")), c.name) << c.choice;
        EXPECT_EQ(PlayerPrefs::GetInt(GameLiteral::BallStyleKey, -100), c.choice);
    }
    // A stored choice outside the range is written back unchanged at the next start.
    StartMenu();
    EXPECT_EQ(PlayerPrefs::GetInt(GameLiteral::BallStyleKey, -100), -1);
    EXPECT_EQ(GetStatic<int>("BallController", "ballStyle"), 3);
}

TEST_F(MainMenuTest, TheLayoutDoublesOnTheLargeScreen)
{
    SetStatic<int>("MainMenu", "guiScale", 2);
    SetStatic<int>("MainMenu", "screenHeight", 640);
    MonoObject* menu = StartMenu();
    EXPECT_EQ(GetStatic<int>("MainMenu", "menuButtonX"), 560);
    EXPECT_EQ(GetStatic<int>("MainMenu", "menuButtonY"), 120);
    EXPECT_EQ(GetStatic<Rectf>("MainMenu", "backButtonRect"), Rectf(10.0f, 530.0f, 100.0f, 100.0f));
    const Vector2f rest = GetStatic<Vector2f>("MainMenu", "bubbleRest");
    EXPECT_EQ(rest.x, 475.0f);
    EXPECT_EQ(rest.y, 225.0f);
    EXPECT_EQ(GetField<float>(menu, "titleShownX"), 40.0f);
    EXPECT_EQ(GetField<int>(menu, "pageIndicatorY"), 590);
}

TEST_F(MainMenuTest, TheSharedStylesAreMadeOnceARunAndTheMenusOwnOnEveryStart)
{
    SetStatic<int>("MainMenu", "guiScale", 2);
    SetStatic<int>("MainMenu", "screenHeight", 640);
    MonoObject* first = StartMenu();
    MonoObject* second = StartMenu();
    for (const char* shared :
         {"labelStyle", "textStyle", "menuButtonStyle", "backButtonStyle", "unopenedLevelStyle"})
    {
        MonoObject* style = GetStatic<MonoObject*>("MainMenu", shared);
        EXPECT_NE(style, nullptr) << shared;
    }
    for (const char* own : {"pageNumberStyle", "levelButtonStyle", "nextPageButtonStyle",
                            "previousPageButtonStyle", "infoButtonStyle", "statisticsButtonStyle"})
    {
        EXPECT_NE(GetField<MonoObject*>(first, own), nullptr) << own;
        EXPECT_NE(GetField<MonoObject*>(first, own), GetField<MonoObject*>(second, own)) << own;
    }

    // Alignment and text colours (normal, pressed) of the text styles.
    struct Case
    {
        MonoObject* style;
        const char* name;
        int alignment;
        ColorRGBAf text;
    };
    const ColorRGBAf black(0, 0, 0, 1), white(1, 1, 1, 1);
    const Case cases[] = {
        {GetStatic<MonoObject*>("MainMenu", "labelStyle"), "label", 5, black},
        {GetStatic<MonoObject*>("MainMenu", "textStyle"), "text", 4, black},
        {GetStatic<MonoObject*>("MainMenu", "menuButtonStyle"), "menu button", 3, black},
        {GetField<MonoObject*>(second, "pageNumberStyle"), "page number", 4, black},
        {GetField<MonoObject*>(second, "levelButtonStyle"), "level button", 4, white},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.style, nullptr) << c.name;
        EXPECT_EQ(GetField<int>(c.style, "m_Alignment"), c.alignment) << c.name;
        EXPECT_EQ(GetField<ColorRGBAf>(GetField<MonoObject*>(c.style, "m_Normal"), "m_TextColor"), c.text)
            << c.name;
    }
    MonoObject* menuButton = GetStatic<MonoObject*>("MainMenu", "menuButtonStyle");
    EXPECT_EQ(GetField<ColorRGBAf>(GetField<MonoObject*>(menuButton, "m_Active"), "m_TextColor"), white);
    MonoObject* padding = GetField<MonoObject*>(menuButton, "m_Padding");
    EXPECT_EQ(GetField<int>(padding, "m_Top"), 10);
    EXPECT_EQ(GetField<int>(padding, "m_Left"), 20);
}

TEST_F(MainMenuTest, FormatTimeShowsOnlyTheFieldsThatAreNotZero)
{
    const std::string h = GameLiteral::HoursSuffix, m = GameLiteral::MinutesSuffix,
                      s = GameLiteral::SecondsSuffix;
    const std::pair<int, std::string> cases[] = {
        {0, ""},
        {59, "59" + s},
        {60, "1" + m},
        {3600, "1" + h},
        {3725, "1" + h + "2" + m + "5" + s},
        {86399, "23" + h + "59" + m + "59" + s},
    };
    for (const auto& [seconds, text] : cases)
    {
        int value = seconds;
        EXPECT_EQ(
            MonoStringToStd(reinterpret_cast<MonoString*>(CallStatic("MainMenu", "FormatTime", {&value}))),
            text)
            << seconds;
    }
}

// A play time reads one way wherever the player reads it: the Statistics
// screen's label and the game service's play-time board.
TEST_F(MainMenuTest, APlayTimeReadsTheSameOnTheStatisticsScreenAndTheLeaderboard)
{
    const std::pair<int, const char*> cases[] = {
        {0, "0s"},          {1, "1s"},           {59, "59s"},          {60, "1min "},
        {982, "16min 22s"}, {1138, "18min 58s"}, {3725, "1h 2min 5s"}, {90000, "25h "},
    };
    // The service's boards as the game's data has them.
    GameServiceConfiguration service;
    std::string baked;
    ASSERT_TRUE(ReadStringFromFile(&baked, TestBuildPath("Data") + "/" + kGameServiceConfigurationFile));
    ASSERT_EQ(service.Read(baked), "");
    for (const auto& [seconds, text] : cases)
    {
        SCOPED_TRACE(seconds);
        int value = seconds;
        // The label's text, as the Statistics screen chooses it.
        const std::string statistics = seconds < 1 ? std::string(GameLiteral::ZeroTimeText)
                                                   : MonoStringToStd(reinterpret_cast<MonoString*>(
                                                         CallStatic("MainMenu", "FormatTime", {&value})));
        EXPECT_EQ(statistics, text);
        EXPECT_EQ(FormatPlayTime(seconds), text);
        EXPECT_EQ(service.FormatScore(GameLiteral::PlayTimeBoard, seconds), text);
    }
}

// The slider's value as a whole percentage, rounded: its far right, which
// may stop a hair below 1.5, reads 150.
TEST_F(MainMenuTest, TheSensitivityReadsAsTheNearestWholePercentage)
{
    const std::string percent = GameLiteral::PercentSuffix;
    const std::pair<float, std::string> cases[] = {
        {0.3f, "30"}, {1.0f, "100"}, {1.4999f, "150"}, {1.5f, "150"}, {0.994f, "99"}, {0.996f, "100"},
    };
    for (const auto& [sensitivity, text] : cases)
    {
        float value = sensitivity;
        EXPECT_EQ(MonoStringToStd(
                      reinterpret_cast<MonoString*>(CallStatic("MainMenu", "SensitivityText", {&value}))),
                  text + percent)
            << sensitivity;
    }
}

TEST_F(MainMenuTest, TheRatingPromptIsAskedForOnceARun)
{
    SetStatic<MonoBoolean>("MainMenu", "reviewPromptShown", 0);
    StartMenu();
    StartMenu();
    EXPECT_NE(GetStatic<MonoBoolean>("MainMenu", "reviewPromptShown"), 0);

    // The dialog plugin counts each time it is asked.
    FlushBackgroundFileWriters();
    std::string text;
    ASSERT_TRUE(ReadStringFromFile(&text, m_Folder / "Plugins/DialogPlugin.json"));
    const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(state.is_object()) << text;
    EXPECT_EQ(state.value("launchCount", 0.0), 1.0);
}

// Keeps the dialogs it is asked to show.
class ShownDialogs : public DialogPresenter
{
public:
    int ChooseButton(const std::string& title, const std::string& message,
                     const std::vector<std::string>& buttons) override
    {
        shown.push_back({title, message});
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> shown;
};

// Launched an hour after the first launch, the prompt comes with the game's
// title and the plugin's own message (the game passes none).
TEST_F(MainMenuTest, TheRatingPromptHasTheGamesTitleAndThePluginsMessage)
{
    SetStatic<MonoBoolean>("MainMenu", "reviewPromptShown", 0);
    ASSERT_TRUE(WriteFileAtomically(m_Folder / "Plugins/DialogPlugin.json",
                                    R"({"launchCount": 1, "firstLaunchTime": 0})"));
    ShownDialogs dialogs;
    ScopedService<DialogPresenter> installed(&dialogs);
    StartMenu();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].first, GameLiteral::RatingPromptTitle);
    EXPECT_EQ(dialogs.shown[0].second, DialogStandIn::kRatingPromptMessage);
    // The state is written in the background: on disk before the folder goes.
    FlushBackgroundFileWriters();
}
} // namespace
