// The level's screens, run by the player on the fixture levels and driven by
// touches: what each screen state draws and answers, the pause button shown
// and hidden by taps on the screen, the pause menu's and the level-complete
// panel's buttons, the arrows to the neighbouring levels (and a level whose
// scene cannot be loaded), the application going to the background and
// back, and golden images of the screens at both scales.

#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Threads/Semaphore.h"
#include "Tests/Game/Scripts/LevelRun.h"
#include "Tests/Game/Scripts/PictureRegions.h"
#include "Tests/Game/Scripts/TouchInput.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PngImage.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>

namespace InLevelScreenTest
{
using namespace GameLevelTest;

// Places on the screen in points (the layout is in points at either scale).
struct ScreenPoint
{
    int x, y;
};
// The k-th button of the panels' column.
ScreenPoint PanelRow(int k)
{
    return {370, 80 + 45 * k};
}
constexpr ScreenPoint kOpenScreen = {100, 250};
constexpr ScreenPoint kPauseButton = {416, 136};
constexpr ScreenPoint kPreviousArrow = {315, 295};
constexpr ScreenPoint kNextArrow = {425, 295};

MonoBoolean AsBool(bool value)
{
    return value ? 1 : 0;
}

bool FieldIs(MonoObject* ball, const char* field)
{
    return GetField<MonoBoolean>(ball, field) != 0;
}

std::string StatusText(MonoObject* ball)
{
    MonoString* text = GetField<MonoString*>(ball, "statusText");
    return text != nullptr ? MonoStringToStd(text) : "";
}

// The levels the run plays as: the scene number of each level index, with
// no best time or rating yet and a par time of 8 s each.
void UseLevels(const std::vector<int>& scenes)
{
    const size_t count = scenes.size();
    SetStatic("BallController", "levelOrder", NewArray(mono_get_int32_class(), scenes));
    SetStatic("MainMenu", "bestTimes", NewArray(mono_get_single_class(), std::vector<float>(count, 0.0f)));
    SetStatic("MainMenu", "ratings", NewArray(mono_get_int32_class(), std::vector<int>(count, 0)));
    SetStatic("MainMenu", "parTimes", NewArray(mono_get_single_class(), std::vector<float>(count, 8.0f)));
}

// The ball of the scene loaded now (a reload makes a new one).
int BallID()
{
    GameObject* ball = FindGameObject("Ball");
    return ball != nullptr ? ball->GetInstanceID() : 0;
}

// The ball's script of the scene loaded now: checks after a tap that loads
// a scene find the new ball, not the one the run started with.
MonoObject* CurrentBall()
{
    MonoBehaviour* script = FindScript(FindGameObject("Ball"), "BallController");
    EXPECT_NE(script, nullptr);
    return script != nullptr ? script->GetInstance() : nullptr;
}

// A level load that stays in flight until let go: the loading state is the
// engine's, so the ball's screen keeps it only while a load runs.
class HeldLevelLoad : public PreloadManagerOperation
{
public:
    void Perform() override
    {
        m_Gate.Wait();
        SetProgress(1.0f);
        SetDone();
    }
    void LetGo() { m_Gate.Post(); }

private:
    Semaphore m_Gate;
};

// What a level run does at given frames of the level: the test's actions
// and taps (down in one frame, up in the next), which go into the run's
// input. The run ends after the last frame that has something to do.
class ScreenScript
{
public:
    void At(int frame, std::function<void(LevelRun&)> action) { m_Steps.emplace(frame, std::move(action)); }
    void Tap(int frame, ScreenPoint at) { m_Input += GameTouchInput::Tap(frame, at.x, at.y); }
    const std::string& Input() const { return m_Input; }
    void Run(LevelRun& run)
    {
        const int last = m_Steps.empty() ? 1 : m_Steps.rbegin()->first;
        run.Play(
            [&](LevelRun& level, int frame)
            {
                const auto [from, to] = m_Steps.equal_range(frame);
                for (auto step = from; step != to; ++step)
                    step->second(level);
                return frame < last;
            });
    }

private:
    std::multimap<int, std::function<void(LevelRun&)>> m_Steps;
    std::string m_Input;
};

// A tap is answered two frames after it starts: the press in the next
// frame, the release in the one after. A scene it asks for is loaded in the
// frame after that.
constexpr int kAnswered = 2;

// Each screen state draws its own controls: a tap on the first button of the
// panels' column shows the pause button while playing, does nothing while
// loading or over the options, resumes from the pause menu and retries from
// the level-complete panel. The status line names the state. A load that
// ends with the scene still there (the engine refused the level) brings the
// panel back, the level in play current again.
TEST(InLevelScreens, TheScreenStateTable)
{
    InOwnProcess(
        []
        {
            enum Answer
            {
                kNone,
                kShowsPauseButton,
                kResumes,
                kRetries,
            };
            struct Row
            {
                const char* state;
                bool paused, loading, finished, showOptions;
                int level;
                const char* status; // "=" unchanged
                bool tap;
                Answer answer;
            };
            const Row rows[] = {
                {"playing", false, false, false, false, 0, "=", true, kShowsPauseButton},
                {"loading", true, true, false, false, 0, "=", true, kNone},
                {"loading when finished", true, true, true, false, 1, "=", true, kNone},
                {"options", true, false, false, true, 1, "Options", true, kNone},
                {"pause menu", true, false, false, false, 1, "Level 2 paused", true, kResumes},
                {"last level complete", true, false, true, false, 2, "All levels complete!", false, kNone},
                {"level complete", true, false, true, false, 0, "Level 1 complete!", true, kRetries},
            };
            ScreenScript script;
            int ball = 0;
            script.At(1,
                      [&](LevelRun&)
                      {
                          UseLevels({1, 2, 1});
                          ball = BallID();
                      });
            int frame = 5;
            HeldLevelLoad* load = nullptr;
            for (const Row& row : rows)
            {
                script.At(frame,
                          [&row, &load](LevelRun& level)
                          {
                              MonoObject* ballScript = CurrentBall();
                              if (row.loading)
                              {
                                  load = new HeldLevelLoad();
                                  GetPreloadManager().AddToQueue(load);
                                  // The level asked for, in place of the one in play.
                                  SetField(ballScript, "levelInPlay", row.level);
                                  SetStatic("BallController", "currentLevel", row.level + 1);
                              }
                              else
                                  SetStatic("BallController", "currentLevel", row.level);
                              SetField(ballScript, "paused", AsBool(row.paused));
                              SetField(ballScript, "loading", AsBool(row.loading));
                              SetField(ballScript, "finished", AsBool(row.finished));
                              SetField(ballScript, "showOptions", AsBool(row.showOptions));
                              SetField(ballScript, "pauseButtonVisible", AsBool(false));
                              SetField(ballScript, "statusText", mono_string_new_wrapper("="));
                          });
                if (row.tap)
                    script.Tap(frame + 2, PanelRow(0));
                script.At(
                    frame + 2 + kAnswered,
                    [&row, &ball](LevelRun& level)
                    {
                        SCOPED_TRACE(row.state);
                        MonoObject* ballScript = CurrentBall();
                        EXPECT_EQ(StatusText(ballScript), row.status);
                        EXPECT_EQ(FieldIs(ballScript, "pauseButtonVisible"), row.answer == kShowsPauseButton);
                        EXPECT_EQ(FieldIs(ballScript, "paused"), row.paused && row.answer != kResumes);
                        EXPECT_EQ(FieldIs(ballScript, "loading"), row.loading || row.answer == kRetries);
                        EXPECT_EQ(FieldIs(ballScript, "showOptions"), row.showOptions);
                        EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"),
                                  row.loading ? row.level + 1 : row.level);
                        EXPECT_EQ(BallID(), ball) << "the scene stays";
                    });
                if (row.loading)
                {
                    // The load ends without a new scene.
                    script.At(frame + 3 + kAnswered,
                              [&load](LevelRun&)
                              {
                                  load->LetGo();
                                  GetPreloadManager().WaitForAllAsyncOperationsToComplete();
                                  load->Release();
                                  load = nullptr;
                              });
                    script.At(frame + 5 + kAnswered,
                              [&row](LevelRun&)
                              {
                                  SCOPED_TRACE(row.state);
                                  MonoObject* ballScript = CurrentBall();
                                  EXPECT_FALSE(FieldIs(ballScript, "loading"));
                                  EXPECT_TRUE(FieldIs(ballScript, "paused"));
                                  EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), row.level);
                                  EXPECT_NE(StatusText(ballScript), "=") << "the panel is drawn again";
                              });
                }
                frame += 12;
            }
            // The retry reloads the level's scene.
            script.At(frame + 10,
                      [&](LevelRun&)
                      {
                          EXPECT_EQ(GetLoadedLevelName(), "1");
                          EXPECT_NE(BallID(), ball);
                      });
            LevelRun run("1", script.Input());
            script.Run(run);
        });
}

// A tap on the screen shows the pause button and a second one within 2 s
// hides it; a third shows it again and starts the 2 s anew, after which it
// hides by itself. The pause button opens the pause menu with a click:
// time stands still and the screen may dim.
TEST(InLevelScreens, TapsShowAndHideThePauseButtonWhichPauses)
{
    InOwnProcess(
        []
        {
            ScreenScript script;
            auto visible = [](LevelRun& level) { return FieldIs(CurrentBall(), "pauseButtonVisible"); };
            script.Tap(10, kOpenScreen);
            script.At(10 + kAnswered, [&](LevelRun& level) { EXPECT_TRUE(visible(level)); });
            script.Tap(30, kOpenScreen);
            script.At(30 + kAnswered, [&](LevelRun& level) { EXPECT_FALSE(visible(level)); });
            script.Tap(50, kOpenScreen);
            script.At(50 + kAnswered, [&](LevelRun& level) { EXPECT_TRUE(visible(level)); });
            // The first tap's 2 s ran out at about frame 131: the third tap started them anew.
            script.At(160, [&](LevelRun& level) { EXPECT_TRUE(visible(level)); });
            script.At(180, [&](LevelRun& level) { EXPECT_FALSE(visible(level)); });

            size_t shots = 0;
            script.Tap(190, kOpenScreen);
            script.At(199,
                      [&](LevelRun& level)
                      {
                          EXPECT_TRUE(visible(level));
                          EXPECT_FALSE(GetScreenCanDarken());
                          shots = level.BallSource().GetOneShots().size();
                      });
            script.Tap(200, kPauseButton);
            script.At(200 + kAnswered,
                      [&](LevelRun& level)
                      {
                          MonoObject* ball = CurrentBall();
                          EXPECT_TRUE(FieldIs(ball, "paused"));
                          EXPECT_FALSE(FieldIs(ball, "finished"));
                          EXPECT_EQ(GetTimeManager().GetTimeScale(), 0.0f);
                          EXPECT_TRUE(GetScreenCanDarken());
                          EXPECT_EQ(level.BallSource().GetOneShots().size(), shots + 1) << "the click";
                          EXPECT_EQ(StatusText(ball), "Level 1 paused");
                      });
            LevelRun run("1", script.Input());
            script.Run(run);
        });
}

// Resume goes back to playing with the pause button hidden; options opens
// the options panel, which hides the arrows, and once the panel lets go
// (its back button clears showOptions) the pause menu is back.
TEST(InLevelScreens, ThePauseMenuResumesAndOpensTheOptions)
{
    InOwnProcess(
        []
        {
            ScreenScript script;
            int ball = 0;
            script.At(1,
                      [&](LevelRun& level)
                      {
                          UseLevels({1, 2, 1});
                          SetStatic("BallController", "currentLevel", 1);
                          SetStatic("MainMenu", "highestUnlocked", 2);
                          SetField(CurrentBall(), "pauseButtonVisible", AsBool(true));
                          Call(CurrentBall(), "ShowPauseMenu");
                          ball = BallID();
                      });
            script.Tap(5, PanelRow(0));
            script.At(5 + kAnswered,
                      [](LevelRun& level)
                      {
                          MonoObject* ball = CurrentBall();
                          EXPECT_FALSE(FieldIs(ball, "paused"));
                          EXPECT_FALSE(FieldIs(ball, "pauseButtonVisible"));
                          EXPECT_EQ(GetTimeManager().GetTimeScale(), 1.0f);
                          EXPECT_FALSE(GetScreenCanDarken());
                          Call(ball, "ShowPauseMenu");
                      });
            script.Tap(15, PanelRow(1));
            script.At(15 + kAnswered,
                      [](LevelRun& level)
                      {
                          EXPECT_TRUE(FieldIs(CurrentBall(), "showOptions"));
                          EXPECT_EQ(StatusText(CurrentBall()), "Options");
                      });
            // No arrows over the options.
            script.Tap(25, kPreviousArrow);
            script.Tap(35, kNextArrow);
            script.At(35 + kAnswered,
                      [&](LevelRun& level)
                      {
                          EXPECT_FALSE(FieldIs(CurrentBall(), "loading"));
                          EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), 1);
                          SetField(CurrentBall(), "showOptions", AsBool(false));
                      });
            script.At(45,
                      [](LevelRun& level)
                      {
                          EXPECT_EQ(StatusText(CurrentBall()), "Level 2 paused");
                          EXPECT_TRUE(FieldIs(CurrentBall(), "paused"));
                      });
            script.Tap(46, PanelRow(0));
            script.At(46 + kAnswered,
                      [&](LevelRun& level)
                      {
                          EXPECT_FALSE(FieldIs(CurrentBall(), "paused")) << "the pause menu answers again";
                          EXPECT_EQ(BallID(), ball);
                      });
            LevelRun run("1", script.Input());
            script.Run(run);
        });
}

// The buttons that leave the level: restart and menu of the pause menu add
// the level's play time; retry and menu of the level-complete panel do not
// (the goal added it). Each shows the loading text and loads its scene.
TEST(InLevelScreens, RestartRetryAndMenuLoadTheirScenes)
{
    struct Case
    {
        const char* button;
        bool finished;
        int row;
        const char* scene;
        bool addsPlayTime;
    };
    const Case cases[] = {
        {"restart", false, 2, "1", true},
        {"pause menu's menu", false, 3, "Menu", true},
        {"retry", true, 0, "1", false},
        {"level complete's menu", true, 1, "Menu", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        InOwnProcess(
            [&c]
            {
                ScreenScript script;
                int ball = 0;
                int playSeconds = 0;
                script.At(1,
                          [&](LevelRun&)
                          {
                              UseLevels({1, 2});
                              SetStatic("BallController", "currentLevel", 0);
                              ball = BallID();
                          });
                // A second and a half into the level.
                script.At(90,
                          [&](LevelRun& level)
                          {
                              SetStatic("MainMenu", "playSeconds", 100);
                              if (c.finished)
                              {
                                  float seconds = 9.0f;
                                  Call(CurrentBall(), "FinishLevel", {&seconds});
                              }
                              else
                              {
                                  Call(CurrentBall(), "ShowPauseMenu");
                              }
                              playSeconds = GetStatic<int>("MainMenu", "playSeconds");
                          });
                script.Tap(92, PanelRow(c.row));
                script.At(92 + kAnswered,
                          [&](LevelRun& level)
                          {
                              EXPECT_TRUE(FieldIs(CurrentBall(), "loading"));
                              EXPECT_EQ(GetStatic<int>("MainMenu", "playSeconds"),
                                        playSeconds + (c.addsPlayTime ? 1 : 0));
                          });
                script.At(92 + kAnswered + 10,
                          [&](LevelRun&)
                          {
                              EXPECT_EQ(GetLoadedLevelName(), c.scene);
                              if (std::string(c.scene) == "1")
                              {
                                  EXPECT_NE(BallID(), ball) << "the level starts again";
                              }
                          });
                LevelRun run("1", script.Input());
                script.Run(run);
            });
    }
}

// A leave whose level cannot be read (its file damaged after the level
// started), pressed three times while paused: the first press's load is
// refused by the loading thread, the others at once. The play time is added
// once (the pause menu's restart and menu), or not at all (the next-level
// arrow); each press names the file once, never as a level outside the build;
// the paused level stays current and its panel usable.
TEST(InLevelScreens, ARefusedLeaveAddsThePlayTimeOnce)
{
    struct Case
    {
        const char* way;
        ScreenPoint button;
        const char* scene; // whose file is damaged
        int addedSeconds;
    };
    const Case cases[] = {
        {"restart", PanelRow(2), "1", 1},
        {"menu", PanelRow(3), GameLiteral::MenuScene, 1},
        {"next-level arrow", kNextArrow, "2", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.way);
        InOwnProcess(
            [&c]
            {
                TemporaryFolder copy;
                const std::filesystem::path data = copy / "Data";
                std::filesystem::copy(TestBuildPath("Tests/Game/Scripts/LevelData/Data"), data,
                                      std::filesystem::copy_options::recursive);
                LogEntryCapture log;
                ScreenScript script;
                std::string damaged;
                int ball = 0;
                script.At(1,
                          [&](LevelRun&)
                          {
                              UseLevels({1, 2});
                              SetStatic("BallController", "currentLevel", 0);
                              SetStatic("MainMenu", "highestUnlocked", 1);
                              SetStatic("MainMenu", "playSeconds", 100);
                              ball = BallID();
                              damaged = CutLevelFile(data, c.scene);
                          });
                // A second and a half into the level; time stands still from here.
                script.At(90, [](LevelRun&) { Call(CurrentBall(), "ShowPauseMenu"); });
                const int presses[] = {92, 112, 132};
                for (int press : presses)
                    script.Tap(press, c.button);
                script.At(presses[0] + kAnswered, [](LevelRun&)
                          { EXPECT_TRUE(FieldIs(CurrentBall(), "loading")) << "the first load runs"; });
                script.At(150,
                          [&](LevelRun&)
                          {
                              MonoObject* ballScript = CurrentBall();
                              EXPECT_EQ(BallID(), ball) << "the level stays";
                              EXPECT_FALSE(FieldIs(ballScript, "loading"));
                              EXPECT_TRUE(FieldIs(ballScript, "paused"));
                              EXPECT_EQ(StatusText(ballScript), "Level 1 paused");
                              EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), 0);
                              EXPECT_EQ(GetStatic<int>("MainMenu", "playSeconds"), 100 + c.addedSeconds);
                              // Saved as it was added (the arrow saves none).
                              EXPECT_EQ(PlayerPrefs::GetInt("playSeconds", 100), 100 + c.addedSeconds);
                          });
                LevelRun run("1", script.Input());
                run.Options().dataFolder = data.string();
                script.Run(run);

                ASSERT_FALSE(damaged.empty());
                EXPECT_EQ(LinesNamingLevelFile(log, damaged), std::size(presses));
            });
    }
}

// The previous arrow is there from the second level on; the next one up to
// the level before the last, and only up to the highest unlocked level. A
// tap on a missing arrow does nothing; an arrow loads the scene of its
// level's level-order entry and makes that level current.
TEST(InLevelScreens, TheArrowTable)
{
    enum Arrow
    {
        kPrevious,
        kNext,
    };
    struct Case
    {
        int level, highestUnlocked;
        std::vector<Arrow> missing;
        Arrow tapped;
        int levelAfter;
        const char* scene;
    };
    // Three levels: scenes 1, 2, 1.
    const Case cases[] = {
        {0, 5, {kPrevious}, kNext, 1, "2"},
        {2, 5, {kNext}, kPrevious, 1, "2"},
        {1, 1, {kNext}, kPrevious, 0, "1"},
        {1, 2, {}, kNext, 2, "1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", highest unlocked " << c.highestUnlocked);
        InOwnProcess(
            [&c]
            {
                const ScreenPoint arrows[] = {kPreviousArrow, kNextArrow};
                ScreenScript script;
                script.At(1,
                          [&](LevelRun& level)
                          {
                              UseLevels({1, 2, 1});
                              SetStatic("BallController", "currentLevel", c.level);
                              SetStatic("MainMenu", "highestUnlocked", c.highestUnlocked);
                              Call(CurrentBall(), "ShowPauseMenu");
                          });
                int frame = 5;
                for (Arrow missing : c.missing)
                {
                    script.Tap(frame, arrows[missing]);
                    frame += 10;
                }
                script.At(frame,
                          [&](LevelRun& level)
                          {
                              EXPECT_FALSE(FieldIs(CurrentBall(), "loading"));
                              EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), c.level);
                          });
                script.Tap(frame, arrows[c.tapped]);
                script.At(frame + kAnswered,
                          [&](LevelRun& level)
                          {
                              EXPECT_TRUE(FieldIs(CurrentBall(), "loading"));
                              EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), c.levelAfter);
                          });
                script.At(frame + kAnswered + 10,
                          [&](LevelRun&) { EXPECT_EQ(GetLoadedLevelName(), c.scene); });
                LevelRun run("2", script.Input());
                script.Run(run);
            });
    }
}

// An arrow whose level's scene is not in the build changes nothing and says
// why; the level-complete panel stays usable and its retry still works.
TEST(InLevelScreens, ARefusedLevelKeepsThePanelUsable)
{
    InOwnProcess(
        []
        {
            LogEntryCapture log;
            ScreenScript script;
            int ball = 0;
            script.At(1,
                      [&](LevelRun& level)
                      {
                          // Neither neighbour of level 2 has its scene.
                          UseLevels({98, 1, 99});
                          SetStatic("BallController", "currentLevel", 1);
                          SetStatic("MainMenu", "highestUnlocked", 2);
                          float seconds = 9.0f;
                          Call(CurrentBall(), "FinishLevel", {&seconds});
                          ball = BallID();
                      });
            script.Tap(5, kNextArrow);
            script.Tap(15, kPreviousArrow);
            script.At(
                25,
                [&](LevelRun& level)
                {
                    MonoObject* ballScript = CurrentBall();
                    EXPECT_FALSE(FieldIs(ballScript, "loading"));
                    EXPECT_TRUE(FieldIs(ballScript, "finished"));
                    EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), 1);
                    EXPECT_EQ(StatusText(ballScript), "Level 2 complete!");
                    EXPECT_NE(log.Find("Level 3 cannot be loaded: the build has no scene \"99\""), nullptr);
                    EXPECT_NE(log.Find("Level 1 cannot be loaded: the build has no scene \"98\""), nullptr);
                });
            script.Tap(26, PanelRow(0));
            script.At(26 + kAnswered + 10,
                      [&](LevelRun&)
                      {
                          EXPECT_EQ(GetLoadedLevelName(), "1");
                          EXPECT_NE(BallID(), ball) << "retried";
                      });
            LevelRun run("1", script.Input());
            script.Run(run);
        });
}

// A level chosen by an arrow whose file cannot be read (damaged after the
// level started) leaves the screen it was chosen on as it was but for one
// line under the status line, "Level N could not be opened", drawn from the
// frame that finds the refusal on; it stays until the next choice: another
// refused arrow names its own level, a resume takes it away.
TEST(InLevelScreens, AnUnreadableLevelFromAnArrowIsSaidOnTheScreenUntilTheNextChoice)
{
    struct Case
    {
        const char* screen;
        std::vector<int> scenes; // 99: not in the build
        int level;
        bool finished;
        ScreenPoint arrow;
        const char* damaged; // the arrow's level's scene
        int unopened;
        ScreenPoint next; // the next choice
        int unopenedAfterNext;
    };
    const Case cases[] = {
        {"pause-panel", {1, 2}, 0, false, kNextArrow, "2", 1, PanelRow(0), -1},
        {"level-complete-panel", {1, 2, 99}, 1, true, kPreviousArrow, "1", 0, kNextArrow, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.screen);
        InOwnProcess(
            [&c]
            {
                using PictureRegions::Box;
                using PictureRegions::DifferenceBox;
                TemporaryFolder copy;
                const std::filesystem::path data = copy / "Data";
                std::filesystem::copy(TestBuildPath("Tests/Game/Scripts/LevelData/Data"), data,
                                      std::filesystem::copy_options::recursive);
                const std::string shotPath = copy / "frame.png";
                auto shot = [&]
                {
                    RGBAImage image;
                    EXPECT_TRUE(CaptureScreenshotNow(shotPath));
                    EXPECT_TRUE(ReadPng(shotPath, image));
                    return image;
                };
                auto unopened = [] { return GetField<int>(CurrentBall(), "unopenedLevel"); };
                const int kTap = 30, kNext = 70, kEnd = 90;
                ScreenScript script;
                std::string damaged;
                RGBAImage before, refusal, after;
                int refusedAt = 0;
                bool wasLoading = false;
                script.At(1,
                          [&](LevelRun&)
                          {
                              UseLevels(c.scenes);
                              SetStatic("BallController", "currentLevel", c.level);
                              SetStatic("MainMenu", "highestUnlocked", 2);
                              if (c.finished)
                              {
                                  float seconds = 7.5f;
                                  Call(CurrentBall(), "FinishLevel", {&seconds});
                              }
                              else
                                  Call(CurrentBall(), "ShowPauseMenu");
                              damaged = CutLevelFile(data, c.damaged);
                          });
                for (int frame = 2; frame <= kEnd; ++frame)
                    script.At(frame,
                              [&, frame](LevelRun&)
                              {
                                  const bool loading = FieldIs(CurrentBall(), "loading");
                                  if (frame == kTap - 1)
                                  {
                                      EXPECT_EQ(unopened(), -1);
                                      before = shot();
                                  }
                                  if (refusedAt != 0 && frame == refusedAt + 1)
                                      after = shot();
                                  if (refusedAt == 0 && wasLoading && !loading)
                                  {
                                      refusedAt = frame;
                                      refusal = shot();
                                  }
                                  wasLoading = loading;
                                  if (frame == kNext - 1)
                                  {
                                      EXPECT_EQ(unopened(), c.unopened);
                                      EXPECT_EQ(GetStatic<int>("BallController", "currentLevel"), c.level);
                                  }
                              });
                script.Tap(kTap, c.arrow);
                script.Tap(kNext, c.next);
                script.At(kEnd,
                          [&](LevelRun&)
                          {
                              EXPECT_EQ(unopened(), c.unopenedAfterNext) << "the next choice";
                              EXPECT_EQ(FieldIs(CurrentBall(), "paused"), c.unopenedAfterNext >= 0);
                          });
                LevelRun run("1", script.Input());
                run.Options().dataFolder = data.string();
                script.Run(run);

                ASSERT_FALSE(damaged.empty());
                ASSERT_NE(refusedAt, 0) << "the arrow's load never ran";
                const std::string shots = TestBuildPath("unopened-level");
                std::filesystem::create_directories(shots);
                WritePng(shots + "/" + c.screen + ".png", after);
                EXPECT_TRUE(DifferenceBox(refusal, after).Empty())
                    << "the refusal's frame differs from the next in " << DifferenceBox(refusal, after);
                const Box line = DifferenceBox(before, after);
                EXPECT_FALSE(line.Empty()) << "the line is drawn";
                EXPECT_TRUE((Box{18, 50, 278, 90}.Contains(line))) << line;
            });
    }
}

// Going to the background saves the statistics; coming back while playing
// opens the pause menu, while the level-complete panel is up it stays.
TEST(InLevelScreens, TheApplicationGoingAwayAndComingBack)
{
    InOwnProcess(
        []
        {
            ScreenScript script;
            script.At(1,
                      [](LevelRun&)
                      {
                          UseLevels({1, 2});
                          SetStatic("MainMenu", "fallCount", 7);
                          SetStatic("MainMenu", "pickupCount", 3);
                      });
            script.At(5, [](LevelRun& level) { level.Send("resign"); });
            script.At(10,
                      [](LevelRun& level)
                      {
                          EXPECT_EQ(PlayerPrefs::GetInt("falls", -1), 7);
                          EXPECT_EQ(PlayerPrefs::GetInt("pickups", -1), 3);
                          EXPECT_FALSE(FieldIs(CurrentBall(), "paused"));
                          level.Send("become");
                      });
            script.At(15,
                      [](LevelRun& level)
                      {
                          MonoObject* ball = CurrentBall();
                          EXPECT_TRUE(FieldIs(ball, "paused"));
                          EXPECT_FALSE(FieldIs(ball, "finished"));
                          EXPECT_EQ(GetTimeManager().GetTimeScale(), 0.0f);
                          EXPECT_EQ(StatusText(ball), "Level 1 paused");
                          // Played on and finished: the level-complete panel up, time going on.
                          SetField(ball, "paused", AsBool(false));
                          GetTimeManager().SetTimeScale(1.0f);
                          SetStatic("BallController", "currentLevel", 0);
                          float seconds = 9.0f;
                          Call(ball, "FinishLevel", {&seconds});
                          SetStatic("MainMenu", "fallCount", 8);
                          level.Send("resign");
                      });
            script.At(20,
                      [](LevelRun& level)
                      {
                          EXPECT_EQ(PlayerPrefs::GetInt("falls", -1), 8);
                          level.Send("become");
                      });
            script.At(25,
                      [](LevelRun& level)
                      {
                          MonoObject* ball = CurrentBall();
                          EXPECT_TRUE(FieldIs(ball, "finished"));
                          EXPECT_TRUE(FieldIs(ball, "paused"));
                          EXPECT_EQ(GetTimeManager().GetTimeScale(), 1.0f);
                          EXPECT_EQ(StatusText(ball), "Level 1 complete!");
                      });
            LevelRun run("1", script.Input());
            script.Run(run);
        });
}

// The level-complete panel's game-service button sends the three scores:
// the level reached times 1000, the play time and the pickups. (Each run
// checks what it wrote inside its own process: its folders are its own.)
TEST(InLevelScreens, TheGameServiceButtonReportsTheScores)
{
    InOwnProcess(
        []
        {
            ScreenScript script;
            script.At(1,
                      [](LevelRun& level)
                      {
                          UseLevels({1, 2, 1});
                          SetStatic("BallController", "currentLevel", 2);
                          SetStatic("MainMenu", "playSeconds", 321);
                          SetStatic("MainMenu", "pickupCount", 17);
                          float seconds = 9.5f;
                          Call(level.Ball(), "FinishLevel", {&seconds});
                      });
            script.Tap(5, PanelRow(2));
            script.At(15, [](LevelRun&) {});
            LevelRun run("1", script.Input());
            script.Run(run);

            std::string text;
            ASSERT_TRUE(ReadStringFromFile(&text, run.UserFolder() + "/GameService.json"));
            const nlohmann::json state = nlohmann::json::parse(text, nullptr, false);
            const std::map<std::string, int> reported = {
                {"quelt.levels", 3000}, {"quelt.playtime", 330}, {"quelt.pickups", 17}};
            for (const auto& [board, value] : reported)
            {
                ASSERT_TRUE(state.contains("scores") && state["scores"].contains(board))
                    << board << " in " << text;
                const nlohmann::json& scores = state["scores"][board];
                ASSERT_EQ(scores.size(), 1u) << board;
                EXPECT_EQ(scores[0].value("value", -1), value) << board;
            }
        });
}

// The screens at both scales against their golden images: playing with the
// pause button, the pause menu between both arrows, and the level-complete
// panel with and without the game service (and its button).
TEST(InLevelScreens, TheScreensMatchTheirGoldenImages)
{
    enum Screen
    {
        kPlaying,
        kPauseMenu,
        kLevelComplete,
    };
    struct Case
    {
        const char* golden;
        Screen screen;
        int scale;
        bool serviceAvailable;
    };
    const Case cases[] = {
        {"PlayingScreen.png", kPlaying, 1, true},
        {"PlayingScreenHD.png", kPlaying, 2, true},
        {"PauseMenu.png", kPauseMenu, 1, true},
        {"PauseMenuHD.png", kPauseMenu, 2, true},
        {"LevelComplete.png", kLevelComplete, 1, true},
        {"LevelCompleteHD.png", kLevelComplete, 2, true},
        {"LevelCompleteWithoutService.png", kLevelComplete, 1, false},
        {"LevelCompleteWithoutServiceHD.png", kLevelComplete, 2, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.golden);
        InOwnProcess(
            [&]
            {
                TemporaryFolder user;
                if (!c.serviceAvailable)
                    std::ofstream(user / "GameService.json") << R"({"available": false})";
                const std::string screenshot = user / "screen.png";
                ScreenScript script;
                script.At(1,
                          [&](LevelRun& level)
                          {
                              // The second of three levels, both neighbours open; a best
                              // time rated 2.
                              UseLevels({1, 2, 1});
                              SetStatic("BallController", "currentLevel", 1);
                              SetStatic("MainMenu", "highestUnlocked", 2);
                              Element<float>(GetStatic<MonoArray*>("MainMenu", "bestTimes"), 1) = 12.34f;
                              Element<int>(GetStatic<MonoArray*>("MainMenu", "ratings"), 1) = 2;
                              if (c.screen == kPauseMenu)
                                  Call(CurrentBall(), "ShowPauseMenu");
                              if (c.screen == kLevelComplete)
                              {
                                  float seconds = 7.5f;
                                  Call(CurrentBall(), "FinishLevel", {&seconds});
                              }
                          });
                if (c.screen == kPlaying)
                    script.Tap(5, kOpenScreen);
                script.At(40, [](LevelRun&) {});
                LevelRun run("1", script.Input(), user.Path());
                run.Options().headlessScale = c.scale;
                run.Options().screenshot = screenshot;
                script.Run(run);

                RGBAImage image;
                ASSERT_TRUE(ReadPng(screenshot, image));
                EXPECT_EQ(image.width, 480 * c.scale);
                EXPECT_EQ(image.height, 320 * c.scale);
                EXPECT_EQ(MatchGolden(std::string("Game/Scripts/Goldens/") + c.golden, image, 2), "");
            });
    }
}
} // namespace InLevelScreenTest
