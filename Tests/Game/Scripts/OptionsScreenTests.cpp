// The options screens, played by taps and accelerometer samples: the menu's
// (its ball style marker, and the controls it shares with the level's
// panel: the spirit level with calibrate and reset, the sensitivity slider
// stored only by the back button, the sound switch) and the level's panel
// over the paused screen, with golden images of both at both scales.

#include "Game/GameLiterals.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Math/Vector2.h"
#include "Tests/Game/Scripts/LevelRun.h"
#include "Tests/Game/Scripts/PictureRegions.h"

namespace
{
using GameLevelTest::CaptureScreen;
using GameLevelTest::GetField;
using GameLevelTest::GetStatic;
using GameLevelTest::LengthenMenuClick;
using GameLevelTest::LevelRun;
using GameLevelTest::OneShotWatch;
using GameLevelTest::SetStatic;

// Points of the 480 x 320 layout.
constexpr float kOptionsRow[] = {370.0f, 125.0f}; // the main screen's options button
constexpr float kCalibrate[] = {343.0f, 125.0f};
constexpr float kReset[] = {436.0f, 125.0f};
constexpr float kBack[] = {30.0f, 290.0f};
constexpr float kSliderY = 192.0f; // the slider spans x 225 to 455
// The sound picture is 120 wide at x 225; the switch takes its right half.
constexpr float kSoundY = 243.0f;
// The frame by which the options screen is up.
constexpr int kOptionsOpen = 5;

void OpenOptions(std::vector<LevelRun::Cue>& cues)
{
    LevelRun::AddTap(cues, 1, kOptionsRow[0], kOptionsRow[1]);
}

float SavedFloat(const char* key)
{
    return PlayerPrefs::GetFloat(key, -1.0f);
}

// The paused level with its options panel up, as the pause menu's options
// button leaves it.
void OpenLevelOptions(LevelRun& level)
{
    GameLevelTest::Call(level.Ball(), "ShowPauseMenu");
    GameLevelTest::SetField(level.Ball(), "showOptions", MonoBoolean(1));
}

TEST(OptionsScreen, AFreshStoreGlidesTheMarkerFromTheFirstChoiceToTheThird)
{
    InOwnProcess(
        []
        {
            LevelRun run("Menu");
            std::vector<float> heights;
            std::vector<LevelRun::Cue> cues;
            cues.push_back({1, [](LevelRun& menu)
                            {
                                MonoObject* m = menu.Menu();
                                EXPECT_EQ(MonoStringToStd(GetField<MonoString*>(m, "ballStyleName")),
                                          GameLiteral::BallStyleName2);
                                EXPECT_EQ(GetField<float>(m, "markerTargetX"), 16.0f);
                                EXPECT_EQ(GetField<float>(m, "markerTargetY"), 180.0f);
                            }});
            OpenOptions(cues);
            // The marker stays at the first choice until the screen opens.
            for (int frame = 1; frame <= 90; ++frame)
                cues.push_back({frame, [&heights](LevelRun& menu)
                                { heights.push_back(GetField<float>(menu.Menu(), "markerY")); }});
            run.PlayCues(cues);

            ASSERT_EQ(heights.size(), 90u);
            EXPECT_EQ(heights[0], 130.0f);
            EXPECT_EQ(heights[1], 130.0f) << "the main screen leaves the marker";
            for (size_t i = 1; i < heights.size(); ++i)
            {
                EXPECT_GE(heights[i], heights[i - 1]) << "frame " << i + 1;
                EXPECT_LE(heights[i], 180.0f) << "frame " << i + 1;
            }
            EXPECT_GT(heights[kOptionsOpen], 130.0f) << "the marker moves once the options show";
            EXPECT_NEAR(heights.back(), 180.0f, 0.5f);
        });
}

// Dragging the slider past either end gives the end of its range; the value
// applies at once but only the back button stores it, with a click.
TEST(OptionsScreen, TheSliderEndsAndTheBackButtonStoringTheSensitivity)
{
    InOwnProcess(
        []
        {
            struct Case
            {
                float toX;
                float sensitivity;
            };
            const Case cases[] = {{100.0f, 0.3f}, {470.0f, 1.5f}, {150.0f, 0.3f}};
            LevelRun run("Menu");
            OneShotWatch clicks;
            std::vector<LevelRun::Cue> cues;
            cues.push_back({1, [](LevelRun&) { LengthenMenuClick(); }});
            OpenOptions(cues);
            int frame = 10;
            for (const Case& c : cases)
            {
                LevelRun::AddDrag(cues, frame, 340.0f, kSliderY, c.toX, kSliderY);
                cues.push_back({frame + 4, [c](LevelRun&)
                                {
                                    EXPECT_EQ(GetStatic<float>("MainMenu", "sensitivity"), c.sensitivity)
                                        << "drag to " << c.toX;
                                    EXPECT_EQ(SavedFloat(GameLiteral::SensitivityKey), -1.0f)
                                        << "the slider alone stores nothing";
                                }});
                frame += 10;
            }
            LevelRun::AddDrag(cues, frame, 340.0f, kSliderY, 470.0f, kSliderY);
            cues.push_back({frame + 9, [&clicks](LevelRun& menu) { clicks.TakeStarted(); }});
            LevelRun::AddTap(cues, frame + 10, kBack[0], kBack[1]);
            cues.push_back({frame + 13, [&clicks](LevelRun& menu)
                            {
                                EXPECT_EQ(SavedFloat(GameLiteral::SensitivityKey), 1.5f);
                                EXPECT_EQ(GetField<int>(menu.Menu(), "screen"), 0);
                                EXPECT_EQ(clicks.TakeStarted(), 1) << "the back button clicks";
                            }});
            run.PlayCues(cues, [&clicks](LevelRun& menu) { clicks.Look(menu.MenuSource()); });
        });
}

TEST(OptionsScreen, CalibrateAndResetStoreTheCalibrationAtOnceWithoutAClick)
{
    InOwnProcess(
        []
        {
            LevelRun run("Menu");
            OneShotWatch clicks;
            std::vector<LevelRun::Cue> cues;
            cues.push_back({1, [](LevelRun&) { LengthenMenuClick(); }});
            OpenOptions(cues);
            cues.push_back({20, [&clicks](LevelRun& menu)
                            {
                                menu.Tilt("accel 0.25 -0.5 -0.8");
                                clicks.TakeStarted();
                            }});
            LevelRun::AddTap(cues, 30, kCalibrate[0], kCalibrate[1]);
            cues.push_back({33, [&clicks](LevelRun& menu)
                            {
                                const Vector2f calibration = GetStatic<Vector2f>("MainMenu", "calibration");
                                EXPECT_EQ(calibration.x, 0.25f);
                                EXPECT_EQ(calibration.y, -0.5f);
                                EXPECT_EQ(SavedFloat(GameLiteral::CalibrationXKey), 0.25f);
                                EXPECT_EQ(SavedFloat(GameLiteral::CalibrationYKey), -0.5f);
                                EXPECT_EQ(clicks.TakeStarted(), 0);
                            }});
            LevelRun::AddTap(cues, 40, kReset[0], kReset[1]);
            cues.push_back({43, [&clicks](LevelRun& menu)
                            {
                                const Vector2f calibration = GetStatic<Vector2f>("MainMenu", "calibration");
                                EXPECT_EQ(calibration.x, 0.0f);
                                EXPECT_EQ(calibration.y, 0.0f);
                                EXPECT_EQ(SavedFloat(GameLiteral::CalibrationXKey), 0.0f);
                                EXPECT_EQ(SavedFloat(GameLiteral::CalibrationYKey), 0.0f);
                                EXPECT_EQ(clicks.TakeStarted(), 0);
                            }});
            run.PlayCues(cues, [&clicks](LevelRun& menu) { clicks.Look(menu.MenuSource()); });
        });
}

TEST(OptionsScreen, TheSoundSwitchAnswersOnlyOnTheRightHalfOfItsPicture)
{
    InOwnProcess(
        []
        {
            struct Case
            {
                float x;
                bool soundOn;
            };
            // Each tap after the one before: left half, right half, past the
            // picture, right half again.
            const Case cases[] = {{255.0f, true}, {315.0f, false}, {350.0f, false}, {340.0f, true}};
            LevelRun run("Menu");
            OneShotWatch clicks;
            std::vector<LevelRun::Cue> cues;
            cues.push_back({1, [](LevelRun&) { LengthenMenuClick(); }});
            OpenOptions(cues);
            int frame = 10;
            for (const Case& c : cases)
            {
                cues.push_back({frame - 1, [&clicks](LevelRun& menu) { clicks.TakeStarted(); }});
                LevelRun::AddTap(cues, frame, c.x, kSoundY);
                cues.push_back({frame + 3, [c, &clicks](LevelRun& menu)
                                {
                                    EXPECT_EQ(GetStatic<MonoBoolean>("MainMenu", "soundOn") != 0, c.soundOn)
                                        << "tap at " << c.x;
                                    EXPECT_EQ(clicks.TakeStarted(), 0);
                                }});
                frame += 10;
            }
            cues.push_back({frame, [](LevelRun&) {
                                EXPECT_EQ(PlayerPrefs::GetInt(GameLiteral::SoundOnKey, -1), 1)
                                    << "stored each time";
                            }});
            run.PlayCues(cues, [&clicks](LevelRun& menu) { clicks.Look(menu.MenuSource()); });
        });
}

// Held as calibrated the bubble rests centred; it moves 60 a g of tilt from
// the calibration (the device's y across, its x down), at most 11.5 from the
// centre whichever way: the bubble, 25 across, stays on the dial's face, 48
// across about the dial's centre.
TEST(OptionsScreen, TheBubbleFollowsTheTiltFromTheCalibrationWithinItsReach)
{
    InOwnProcess(
        []
        {
            struct Case
            {
                const char* sample;
                Vector2f offset; // from rest
            };
            const Case cases[] = {
                {"accel 0.1 0.2 -1", {0.0f, 0.0f}},        // as calibrated
                {"accel 0.2 0.3 -1", {6.0f, 6.0f}},        // a tenth of a g each way
                {"accel 0.1 0.6 -1", {11.5f, 0.0f}},       // past the reach across
                {"accel -0.5 0.2 -1", {0.0f, -11.5f}},     // and upwards
                {"accel 0.6 0.7 -1", {8.132f, 8.132f}},    // full tilt down and across
                {"accel -1.9 -1.8 0", {-8.132f, -8.132f}}, // far past full tilt
            };
            LevelRun run("Menu");
            std::vector<LevelRun::Cue> cues;
            cues.push_back(
                {1, [](LevelRun&) { SetStatic("MainMenu", "calibration", Vector2f(0.1f, 0.2f)); }});
            OpenOptions(cues);
            int frame = 10;
            for (const Case& c : cases)
            {
                cues.push_back({frame, [c](LevelRun& menu) { menu.Tilt(c.sample); }});
                // A tenth of the way a pass: long enough to settle.
                cues.push_back({frame + 100, [c](LevelRun&)
                                {
                                    const Vector2f rest = GetStatic<Vector2f>("MainMenu", "bubbleRest");
                                    const Vector2f at = GetStatic<Vector2f>("MainMenu", "bubblePosition");
                                    EXPECT_NEAR(at.x - rest.x, c.offset.x, 0.05f) << c.sample;
                                    EXPECT_NEAR(at.y - rest.y, c.offset.y, 0.05f) << c.sample;
                                    const Vector2f dial = GetStatic<Vector2f>("MainMenu", "indicatorCentre");
                                    const Vector2f bubble = at + Vector2f(12.5f, 12.5f);
                                    EXPECT_LE(Magnitude(bubble - dial) + 12.5f, 24.0f + 0.01f) << c.sample;
                                }});
                frame += 101;
            }
            run.PlayCues(cues);
        });
}

// A pixel of the spirit level's bubble: green, its red and green over its
// blue (the screen's teal background has little red, the buttons' faces are
// grey, the dial's face pale).
namespace
{
bool IsBubblePixel(const uint8_t* p)
{
    return p[1] > p[2] + 40 && p[0] + 30 > p[2] && p[1] < 250;
}
} // namespace

// The options screen tilted full ways (the HD layout): the bubble shows on
// the dial, and no pixel of it past the dial's edge.
TEST(OptionsScreen, TheBubbleStaysInsideItsDialAtAnyTilt)
{
    const struct
    {
        const char* name;
        const char* sample;
    } tilts[] = {
        {"BubbleDownRight.png", "accel 0.7 0.7 -0.1"},
        {"BubbleUpLeft.png", "accel -0.7 -0.7 -0.1"},
        {"BubbleRight.png", "accel 0 1 0"},
        {"BubbleUp.png", "accel -1 0 0"},
    };
    constexpr int kScale = 2;
    const float cx = 250.0f * kScale, cy = 125.0f * kScale;
    const float edge = 26.5f * kScale + 1.0f; // the dial's outline and its smoothed edge
    for (const auto& tilt : tilts)
    {
        SCOPED_TRACE(tilt.name);
        std::vector<LevelRun::Cue> cues;
        OpenOptions(cues);
        cues.push_back({10, [&tilt](LevelRun& menu) { menu.Tilt(tilt.sample); }});
        cues.push_back({120, [](LevelRun&) {}});
        RGBAImage screen;
        CaptureScreen("Menu", kScale, cues, tilt.name, screen);
        ASSERT_EQ(screen.width, 480 * kScale);
        int inside = 0, outside = 0;
        for (int y = static_cast<int>(cy - 2 * edge); y <= cy + 2 * edge; ++y)
            for (int x = static_cast<int>(cx - 2 * edge); x <= cx + 2 * edge; ++x)
                if (IsBubblePixel(screen.At(x, y)))
                    ++(std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= edge ? inside : outside);
        EXPECT_GT(inside, 200) << "the bubble shows";
        EXPECT_EQ(outside, 0) << "pixels of the bubble past the dial's edge";
    }
}

// The menu's options screen, its marker settled on the saved style and the
// slider at its right end.
TEST(OptionsScreen, TheMenuScreenMatchesItsGoldenImagesAtBothScales)
{
    std::vector<LevelRun::Cue> cues;
    OpenOptions(cues);
    LevelRun::AddDrag(cues, 10, 340.0f, kSliderY, 470.0f, kSliderY);
    cues.push_back({120, [](LevelRun&) {}});
    for (const std::pair<int, const char*>& c :
         {std::pair{1, "OptionsScreen.png"}, std::pair{2, "OptionsScreenHD.png"}})
    {
        SCOPED_TRACE(c.second);
        RGBAImage screen;
        CaptureScreen("Menu", c.first, cues, c.second, screen);
        EXPECT_EQ(MatchGolden(std::string("Game/Scripts/Goldens/") + c.second, screen, 2), "");
    }
}

// A source picture of the game, SD or HD.
RGBAImage SourcePicture(const std::string& path, int scale)
{
    RGBAImage picture;
    const std::string file = TestSourcePath("Game/Resources/" + std::string(scale == 2 ? "hd/" : "") + path);
    EXPECT_TRUE(ReadPng(file, picture)) << file;
    return picture;
}

// The options screen with the marker settled on a choice; blank, the
// style's name is not drawn.
void CaptureSettledOptions(int scale, int choice, bool blank, RGBAImage& screen)
{
    std::vector<LevelRun::Cue> cues;
    OpenOptions(cues);
    cues.push_back({3, [choice](LevelRun& menu)
                    {
                        int chosen = choice;
                        GameLevelTest::Call(menu.Menu(), "SelectBallStyle", {&chosen});
                    }});
    cues.push_back({150, [blank](LevelRun& menu)
                    {
                        if (blank)
                            GameLevelTest::SetField<MonoString*>(menu.Menu(), "ballStyleName",
                                                                 mono_string_new(mono_domain_get(), ""));
                    }});
    cues.push_back({152, [](LevelRun&) {}});
    const std::string name = "OptionsChoice" + std::to_string(choice) + (blank ? "Blank" : "") + "x" +
                             std::to_string(scale) + ".png";
    CaptureScreen("Menu", scale, cues, name, screen);
}

// The marker's ring sits centred on the chosen ball, around it, and the
// style's name under it touches neither the ring nor any ball, at both
// scales (the ring and the balls from their pictures where the screen puts
// them, the name from the pixels it changes).
TEST(OptionsScreen, TheRingIsCentredOnTheChosenBallAndTheNameClearOfRingAndBalls)
{
    using PictureRegions::Box;
    for (const int s : {1, 2})
    {
        const std::vector<Box> balls =
            PictureRegions::OpaqueBlobs(SourcePicture("Options/ballstyles.png", s));
        const std::vector<Box> rings =
            PictureRegions::OpaqueBlobs(SourcePicture("Options/ballstylemarker.png", s));
        ASSERT_EQ(balls.size(), 4u) << "scale " << s;
        ASSERT_EQ(rings.size(), 1u) << "scale " << s;
        for (int choice = 0; choice < 4; ++choice)
        {
            SCOPED_TRACE("scale " + std::to_string(s) + ", choice " + std::to_string(choice));
            // The balls' picture at (0, H - 190); the settled marker at the
            // choice's column and row.
            const Box ball = balls[choice].Moved(0, (320 - 190) * s);
            const Box ring =
                rings[0].Moved((choice % 2 == 0 ? 16 : 68) * s, (choice / 2 == 0 ? 130 : 180) * s);
            EXPECT_LE(std::abs(ring.CentreX2() - ball.CentreX2()), 2) << ring << " around " << ball;
            EXPECT_LE(std::abs(ring.CentreY2() - ball.CentreY2()), 2) << ring << " around " << ball;
            EXPECT_TRUE(ring.Contains(ball)) << ring << " around " << ball;

            // The name's place: the first and the last choice cover both
            // columns and both rows.
            if (choice != 0 && choice != 3)
                continue;
            RGBAImage named, blank;
            CaptureSettledOptions(s, choice, false, named);
            CaptureSettledOptions(s, choice, true, blank);
            const Box text = PictureRegions::DifferenceBox(named, blank);
            ASSERT_FALSE(text.Empty());
            EXPECT_FALSE(text.Overlaps(ring)) << "name " << text << ", ring " << ring;
            for (const Box& other : balls)
                EXPECT_FALSE(text.Overlaps(other.Moved(0, (320 - 190) * s)))
                    << "name " << text << ", ball " << other.Moved(0, (320 - 190) * s);
        }
    }
}

// The sensitivity's caption and value stay clear of the track under them
// (the track from the pixels it changes, the texts from their dark pixels).
TEST(OptionsScreen, TheSliderCaptionAndValueStandClearOfTheTrack)
{
    using PictureRegions::Box;
    for (const int s : {1, 2})
    {
        SCOPED_TRACE("scale " + std::to_string(s));
        RGBAImage screens[2];
        for (const bool withTrack : {true, false})
        {
            std::vector<LevelRun::Cue> cues;
            OpenOptions(cues);
            cues.push_back({3, [withTrack](LevelRun&)
                            {
                                if (!withTrack)
                                    SetStatic<MonoObject*>("MainMenu", "sliderTrackTexture", nullptr);
                            }});
            cues.push_back({10, [](LevelRun&) {}});
            CaptureScreen("Menu", s, cues,
                          std::string("OptionsTrack") + (withTrack ? "" : "Hidden") + "x" +
                              std::to_string(s) + ".png",
                          screens[withTrack ? 0 : 1]);
        }
        const Box track = PictureRegions::DifferenceBox(screens[0], screens[1]);
        ASSERT_FALSE(track.Empty());
        // The caption at (225, 166, 130, 20), the value at (357, 166, 100, 20).
        const Box caption = PictureRegions::DarkBox(screens[1], Box{225 * s, 166 * s, 355 * s, 186 * s});
        const Box value = PictureRegions::DarkBox(screens[1], Box{357 * s, 166 * s, 457 * s, 186 * s});
        ASSERT_FALSE(caption.Empty());
        ASSERT_FALSE(value.Empty());
        EXPECT_LT(caption.bottom, track.top) << "caption " << caption << ", track " << track;
        EXPECT_LT(value.bottom, track.top) << "value " << value << ", track " << track;
    }
}

// The level's panel, opened from the pause menu, runs the same controls; its
// back button goes back to the pause menu, storing the sensitivity, with the
// ball's click.
TEST(OptionsScreen, TheLevelPanelStoresTheSensitivityOnlyByItsBackButton)
{
    InOwnProcess(
        []
        {
            LevelRun run("1");
            OneShotWatch clicks;
            std::vector<LevelRun::Cue> cues;
            cues.push_back({1, [](LevelRun&) { LengthenMenuClick(); }});
            cues.push_back({1, OpenLevelOptions});
            LevelRun::AddDrag(cues, 5, 340.0f, kSliderY, 100.0f, kSliderY);
            cues.push_back({9, [&clicks](LevelRun&)
                            {
                                EXPECT_EQ(GetStatic<float>("MainMenu", "sensitivity"), 0.3f);
                                EXPECT_EQ(SavedFloat(GameLiteral::SensitivityKey), -1.0f)
                                    << "leaving the game now keeps the saved value";
                                clicks.TakeStarted();
                            }});
            LevelRun::AddTap(cues, 10, kBack[0], kBack[1]);
            cues.push_back({13, [&clicks](LevelRun& level)
                            {
                                EXPECT_EQ(SavedFloat(GameLiteral::SensitivityKey), 0.3f);
                                EXPECT_EQ(GetField<MonoBoolean>(level.Ball(), "showOptions"), 0);
                                EXPECT_NE(GetField<MonoBoolean>(level.Ball(), "paused"), 0)
                                    << "the pause menu is back";
                                EXPECT_EQ(clicks.TakeStarted(), 1);
                            }});
            run.PlayCues(cues, [&clicks](LevelRun& level) { clicks.Look(level.BallSource()); });
        });
}

// The level's panel over the paused screen, the slider at its left end.
TEST(OptionsScreen, TheLevelPanelMatchesItsGoldenImagesAtBothScales)
{
    std::vector<LevelRun::Cue> cues;
    cues.push_back({1, OpenLevelOptions});
    LevelRun::AddDrag(cues, 5, 340.0f, kSliderY, 100.0f, kSliderY);
    cues.push_back({100, [](LevelRun&) {}});
    for (const std::pair<int, const char*>& c :
         {std::pair{1, "LevelOptionsPanel.png"}, std::pair{2, "LevelOptionsPanelHD.png"}})
    {
        SCOPED_TRACE(c.second);
        RGBAImage screen;
        CaptureScreen("1", c.first, cues, c.second, screen);
        EXPECT_EQ(MatchGolden(std::string("Game/Scripts/Goldens/") + c.second, screen, 2), "");
    }
}
} // namespace
