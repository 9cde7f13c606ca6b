// The tilt bot playing the baked game: the first level of the level order
// played from a fresh store is rated, unlocks the next and is still there
// after a restart; every level loads and draws a frame with no error
// logged; the result lines; and the program. Each player run is a process
// of its own (InOwnProcess).

#include "Game/GameLiterals.h"
#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Renderer.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Game/Scripts/ManagedValues.h"
#include "Tests/PlatformDependent/Linux/VirtualDisplay.h"
#include "Tests/TestSupport/ChildProcess.h"
#include "Tests/TestSupport/InOwnProcess.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PngImage.h"
#include "Tests/TestSupport/TemporaryFolder.h"
#include "Tests/Tools/TiltBot/TiltBotTestSupport.h"
#include "Tools/PlayerDataBaker/BakedScene.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/TiltBot/SceneQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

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

namespace
{
// How far a drawn pixel may be from its surface's colour, per channel.
constexpr int kSurfaceColourTolerance = 12;

// A level's grid, for the tests that look at its cells.
LevelGrid LevelGridOf(const std::string& scene)
{
    std::string text;
    LevelGrid grid;
    EXPECT_TRUE(ReadStringFromFile(&text, LevelsFolder() + "/" + scene + ".level")) << scene;
    EXPECT_TRUE(ParseLevelGrid(text, grid, nullptr)) << scene;
    return grid;
}

// A point to look at: a world place and the surface drawn there.
struct SurfacePoint
{
    const char* what;
    Vector3f world;
    std::string surface;
};

// Whether nothing drawn of the level (floors, walls, pits) lies between the
// camera and the place.
bool SeenFromCamera(const std::vector<LevelSurfaceQuads>& drawn, const Vector3f& camera,
                    const Vector3f& place)
{
    return !LevelGeometryHides(drawn, camera, place);
}

// Whether the place and the places around it (within the few pixels a
// place may land off by) are all seen from the camera.
bool ClearlySeen(const std::vector<LevelSurfaceQuads>& drawn, const Vector3f& camera, const Vector3f& place)
{
    for (const Vector3f& off :
         {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.06f, 0.0f, 0.0f), Vector3f(-0.06f, 0.0f, 0.0f),
          Vector3f(0.0f, 0.06f, 0.0f), Vector3f(0.0f, -0.06f, 0.0f), Vector3f(0.0f, 0.0f, 0.06f),
          Vector3f(0.0f, 0.0f, -0.06f)})
        if (!SeenFromCamera(drawn, camera, place + off))
            return false;
    return true;
}

// The places of a level to look at: the goal (where no wall in front hides
// it), the top of a wall, the side of a wall that faces the camera over a
// floor in front of it, and a floor cell with nothing standing on it, all
// seen from the camera. (The ball shows its style's picture,
// EachBallStyleLooksLikeItsPicture.)
std::vector<SurfacePoint> SurfacePointsOf(const LevelGrid& grid, const Vector3f& camera)
{
    std::vector<SurfacePoint> points;
    const std::vector<LevelSurfaceQuads> drawn = BuildLevelGeometry(grid);
    const Vector3f far(0.0f, 0.0f, 0.25f);
    bool floorFound = false, wallFound = false, sideFound = false;
    for (int r = grid.rows - 1; r >= 0; --r)
        for (int c = 0; c < grid.columns; ++c)
        {
            const LevelGridCell& cell = grid.At(r, c);
            const float top = static_cast<float>(cell.height) * kLevelHeightStep;
            if (cell.kind == LevelCell::kGoal)
            {
                Vector3f goal = LevelCellPosition(grid, r, c, top + 0.1f) + far;
                for (const Vector3f& off : {Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, -0.25f),
                                            Vector3f(-0.2f, 0.0f, -0.1f), Vector3f(0.2f, 0.0f, -0.1f)})
                    if (ClearlySeen(drawn, camera, goal + off))
                    {
                        goal = goal + off;
                        break;
                    }
                points.push_back({"goal", goal, "Goal"});
            }
            // A wall as drawn: its top, and its side's own colour from its
            // foot (or a little below its top) up.
            const bool wall = cell.kind == LevelCell::kWall;
            const float wallDrawn = wall ? LevelDrawnTop(grid, r, c) : top;
            const float wallFoot = wall ? LevelDrawnWallFoot(grid, r, c) : top;
            const Vector3f wallTop = LevelCellPosition(grid, r, c, wallDrawn);
            if (wall && !wallFound && SeenFromCamera(drawn, camera, wallTop))
            {
                wallFound = true;
                points.push_back({"wall", wallTop, "Wall"});
            }
            const Vector3f side = LevelCellPosition(grid, r, c, 0.5f * (wallFoot + wallDrawn)) +
                                  Vector3f(0.0f, 0.0f, -0.5f * kLevelCellSize);
            if (wall && !sideFound && r + 1 < grid.rows && grid.At(r + 1, c).kind == LevelCell::kFloor &&
                grid.At(r + 1, c).height <= cell.height && Normalize(camera - side).z < -0.15f &&
                ClearlySeen(drawn, camera, side + Vector3f(0.0f, 0.0f, -0.08f)))
            {
                sideFound = true;
                points.push_back({"wall side", side, std::string("Wall ") + kLevelShadeFront});
            }
            const Vector3f floor = LevelCellPosition(grid, r, c, top);
            if (cell.kind == LevelCell::kFloor && !floorFound && SeenFromCamera(drawn, camera, floor))
            {
                floorFound = true;
                points.push_back({"floor", floor, LevelFloorSurface(cell.height)});
            }
        }
    return points;
}
// Plays every level held still in a process of its own and hands the
// screenshot of each level's second frame to look at, with the level's
// camera and its place.
void LookAtEveryLevel(const char* folder,
                      const std::function<void(const std::string& scene, const RGBAImage& image,
                                               const Camera& camera, const Vector3f& eye)>& look)
{
    const std::vector<std::string> scenes = EveryLevel();
    ASSERT_FALSE(scenes.empty());
    const OwnProcessFolder shots(folder);
    InOwnProcess(
        [&]
        {
            TemporaryFolder user;
            TiltBotOptions options = Options(user.Path());
            options.onFrame = [&](const TiltBotJob& job, int frame)
            {
                if (frame != 2)
                    return;
                const std::string shot = shots / (job.scene + ".png");
                ASSERT_TRUE(CaptureScreenshotNow(shot)) << job.scene;
                RGBAImage image;
                ASSERT_TRUE(ReadPng(shot, image)) << job.scene;
                ASSERT_EQ(image.width, 480) << job.scene;
                const std::vector<GameObject*> cameras = GameObjectsNamed("Main Camera");
                ASSERT_EQ(cameras.size(), 1u) << job.scene;
                const Camera* camera = cameras.front()->QueryComponent<Camera>();
                ASSERT_NE(camera, nullptr);
                look(job.scene, image, *camera, cameras.front()->QueryComponent<Transform>()->GetPosition());
            };
            std::vector<TiltBotJob> jobs;
            for (const std::string& scene : scenes)
                jobs.push_back({scene, TiltRouteKind::kHoldStill, 1, 0.0f, 0.05});
            for (const TiltBotResult& r : RunTiltBot(options, jobs))
                EXPECT_EQ(r.error, "") << r.scene;
        });
}

// How far apart two colours are for a player: their largest difference in a
// channel (0 to 1).
float ColoursApart(const ColorRGBAf& a, const ColorRGBAf& b)
{
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}
// Colours a player tells apart are at least this far apart.
constexpr float kColoursApart = 0.2f;
// A ball on the floor: a ball's mean colour against a floor's (a ball is lit
// and shaded, so its mean is less free than a surface's colour).
constexpr float kBallApartFromFloor = 0.16f;
} // namespace

// Each level is drawn in its surfaces' colours: the pixels of the goal, a
// wall top, a wall's side and a floor (found by projecting their
// places with the level's camera) are each near their surface's colour; and
// the colours the player tells apart (a wall's top and its side too) are far
// from each other.
TEST(TiltBotPlaythrough, EveryLevelShowsItsSurfacesInTheirColours)
{
    LookAtEveryLevel(
        "tiltbot-colours",
        [](const std::string& scene, const RGBAImage& image, const Camera& camera, const Vector3f& eye)
        {
            const std::vector<SurfacePoint> points = SurfacePointsOf(LevelGridOf(scene), eye);
            EXPECT_EQ(points.size(), 4u) << scene;
            for (const SurfacePoint& point : points)
            {
                bool ok = false;
                const Vector3f screen = camera.WorldToScreenPoint(point.world, &ok);
                const int x = static_cast<int>(screen.x);
                const int y = image.height - 1 - static_cast<int>(screen.y);
                ASSERT_TRUE(ok && x >= 0 && x < image.width && y >= 0 && y < image.height)
                    << scene << ": the " << point.what << " is off the screen";
                const ColorRGBAf want = LevelSurfaceColor(point.surface);
                const float wanted[3] = {want.r, want.g, want.b};
                const uint8_t* got = image.At(x, y);
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(got[channel], std::lround(wanted[channel] * 255.0f), kSurfaceColourTolerance)
                        << scene << ": the " << point.what << " at (" << x << ", " << y << "), channel "
                        << channel;
            }
        });

    // The surfaces a player must tell apart, and the background.
    std::vector<std::pair<std::string, ColorRGBAf>> palette = {{"background", kBakedClearColor}};
    for (const std::string surface :
         {"Wall", "Pit", "Goal", "Pickup", "Flag", kLevelFlagPoleSurface, "Marker"})
        palette.push_back({surface, LevelSurfaceColor(surface)});
    palette.push_back({"Wall side", LevelSurfaceColor(std::string("Wall ") + kLevelShadeFront)});
    for (int height = 0; height <= 9; height += 9)
        palette.push_back({LevelFloorSurface(height), LevelSurfaceColor(LevelFloorSurface(height))});
    for (size_t i = 0; i < palette.size(); ++i)
        for (size_t j = i + 1; j < palette.size(); ++j)
        {
            if (palette[i].first.rfind("Floor", 0) == 0 && palette[j].first.rfind("Floor", 0) == 0)
                continue;
            EXPECT_GT(ColoursApart(palette[i].second, palette[j].second), kColoursApart)
                << palette[i].first << " and " << palette[j].first;
        }
}

namespace
{
float Luminance(float r, float g, float b)
{
    return 0.299f * r + 0.587f * g + 0.114f * b;
}

// Whether a pixel shows one of the things that stand on the cells (a flag, a
// pickup, a marker, the goal): its hue is theirs, whatever its light.
bool ShowsAThingOnTheCells(const uint8_t* pixel)
{
    const float sum = static_cast<float>(pixel[0] + pixel[1] + pixel[2]);
    if (sum <= 0.0f)
        return false;
    for (const char* surface : {"Flag", kLevelFlagPoleSurface, "Pickup", "Marker", "Goal"})
    {
        const ColorRGBAf want = LevelSurfaceColor(surface);
        const float wantSum = want.r + want.g + want.b;
        const float wanted[3] = {want.r / wantSum, want.g / wantSum, want.b / wantSum};
        bool near = true;
        for (int channel = 0; channel < 3; ++channel)
            near = near && std::fabs(static_cast<float>(pixel[channel]) / sum - wanted[channel]) < 0.06f;
        if (near)
            return true;
    }
    return false;
}
} // namespace

// Every hole of every level reads as a hole from the level's camera: of the
// pixels of its opening (places at the floor's height over the hole,
// projected with the camera) that no floor, wall or thing on a cell in front
// covers, nine in ten are much darker than the floor around it, and each hole
// shows a few of them on the 480 x 320 screen.
TEST(TiltBotPlaythrough, EveryHoleShowsDarkFromTheCamera)
{
    LookAtEveryLevel(
        "tiltbot-holes",
        [](const std::string& scene, const RGBAImage& image, const Camera& camera, const Vector3f& eye)
        {
            const LevelGrid grid = LevelGridOf(scene);
            const std::vector<LevelSurfaceQuads> drawn = BuildLevelGeometry(grid);
            constexpr int kSteps = 24;
            for (int r = 0; r < grid.rows; ++r)
                for (int c = 0; c < grid.columns; ++c)
                {
                    const LevelGridCell& cell = grid.At(r, c);
                    if (cell.kind != LevelCell::kHole)
                        continue;
                    const ColorRGBAf floor = LevelSurfaceColor(LevelFloorSurface(cell.height));
                    const float floorLight = Luminance(floor.r, floor.g, floor.b);
                    const Vector3f middle =
                        LevelCellPosition(grid, r, c, static_cast<float>(cell.height) * kLevelHeightStep);
                    std::set<std::pair<int, int>> seen, dark;
                    for (int i = 0; i < kSteps; ++i)
                        for (int j = 0; j < kSteps; ++j)
                        {
                            // Inside the opening's edges.
                            const auto at = [&](int k)
                            { return (0.04f + 0.92f * (static_cast<float>(k) + 0.5f) / kSteps - 0.5f); };
                            const Vector3f place = middle + Vector3f(at(i), 0.0f, at(j)) * kLevelCellSize;
                            if (!SeenFromCamera(drawn, eye, place))
                                continue;
                            bool ok = false;
                            const Vector3f screen = camera.WorldToScreenPoint(place, &ok);
                            const int x = static_cast<int>(screen.x);
                            const int y = image.height - 1 - static_cast<int>(screen.y);
                            if (!ok || x < 0 || x >= image.width || y < 0 || y >= image.height)
                                continue;
                            const uint8_t* got = image.At(x, y);
                            const bool isDark = Luminance(got[0] / 255.0f, got[1] / 255.0f, got[2] / 255.0f) <
                                                0.5f * floorLight;
                            if (!isDark && ShowsAThingOnTheCells(got))
                                continue;
                            seen.insert({x, y});
                            if (isDark)
                                dark.insert({x, y});
                        }
                    const std::string where =
                        scene + ".level, row " + std::to_string(r) + ", column " + std::to_string(c);
                    EXPECT_GE(seen.size(), 6u)
                        << where << ": the hole is hidden (" << seen.size() << " pixels show)";
                    EXPECT_GE(dark.size() * 10, seen.size() * 9)
                        << where << ": " << dark.size() << " of " << seen.size() << " pixels dark";
                }
        });
}

namespace
{
// A point's pixel on the screenshot (top row first), and whether it is on it.
bool PixelOf(const Camera& camera, const RGBAImage& image, const Vector3f& world, int& x, int& y)
{
    bool ok = false;
    const Vector3f screen = camera.WorldToScreenPoint(world, &ok);
    x = static_cast<int>(std::floor(screen.x));
    y = image.height - 1 - static_cast<int>(std::floor(screen.y));
    return ok && x >= 0 && x < image.width && y >= 0 && y < image.height;
}

// The width in pixels of a ball resting with its foot at a place, across the
// screen (the level's camera only looks down: its right is +x).
float BallDiameterInPixels(const Camera& camera, const Vector3f& foot)
{
    const Vector3f centre = foot + Vector3f(0.0f, kLevelBallRadius, 0.0f);
    const Vector3f a = camera.WorldToScreenPoint(centre - Vector3f(kLevelBallRadius, 0.0f, 0.0f));
    const Vector3f b = camera.WorldToScreenPoint(centre + Vector3f(kLevelBallRadius, 0.0f, 0.0f));
    return std::hypot(b.x - a.x, b.y - a.y);
}

// The mean colour of pixels and how far their light strays from its mean
// (standard deviation, 0 to 255).
struct PixelStats
{
    double mean[3] = {0.0, 0.0, 0.0};
    double lightSpread = 0.0;
    size_t count = 0;
};

PixelStats StatsOf(const std::vector<const uint8_t*>& pixels)
{
    PixelStats stats;
    stats.count = pixels.size();
    if (pixels.empty())
        return stats;
    double light = 0.0, lightSquares = 0.0;
    for (const uint8_t* p : pixels)
    {
        for (int channel = 0; channel < 3; ++channel)
            stats.mean[channel] += p[channel];
        const double l = Luminance(p[0], p[1], p[2]);
        light += l;
        lightSquares += l * l;
    }
    const double n = static_cast<double>(pixels.size());
    for (double& channel : stats.mean)
        channel /= n;
    stats.lightSpread = std::sqrt(std::max(0.0, lightSquares / n - (light / n) * (light / n)));
    return stats;
}

// The ball styles as the options screen offers them: the choice (0 to 3:
// the top-left, top-right, bottom-left and bottom-right ball of its
// picture) and the ball style it sets.
struct BallStyleLook
{
    const char* name;
    int choice;
    int style;
};
constexpr BallStyleLook kBallStyleLooks[] = {
    {"Marble", 0, 1}, {"Steel", 1, 0}, {"Glass", 2, 2}, {"Stone", 3, 3}};
// How far the mean of each channel of a ball in a level may be from its
// picture's, of 255.
constexpr double kBallColourTolerance = 12.0;
// A ball that reads as a ball, not a flat disc: the light of its pixels
// strays at least this far from their mean.
constexpr double kBallLightSpread = 10.0;
// A ball without stripes or bands its picture lacks: the light of its
// pixels differs from their eight neighbours' mean by at most this on the
// whole (of 255). The pictures' balls have about 1, the balls in play 1.5
// (glass), 6 (the stone's grains) and 7 (the marble's veins); a pattern of
// fine rings and dark grooves showed as stripes and a cross band at 13.
constexpr double kBallFineDetail = 9.0;

// The pixels of a style's ball in the options screen's picture.
std::vector<const uint8_t*> PicturedBall(const RGBAImage& picture, int choice)
{
    std::vector<const uint8_t*> pixels;
    const int left = choice % 2 == 0 ? 0 : picture.width / 2;
    const int top = choice < 2 ? 0 : picture.height / 2;
    for (int y = top; y < top + picture.height / 2; ++y)
        for (int x = left; x < left + picture.width / 2; ++x)
            if (picture.At(x, y)[3] == 255)
                pixels.push_back(picture.At(x, y));
    return pixels;
}

// A ball's centre and radius on a screenshot, in pixels.
struct BallOnScreen
{
    int cx = 0, cy = 0;
    float radius = 0.0f;
};

// How far the light of the ball's pixels (those of its disc well inside its
// edge) differs from that of their eight neighbours, on the whole.
double FineDetailOf(const RGBAImage& image, const BallOnScreen& ball)
{
    const auto light = [&](int x, int y)
    {
        const uint8_t* p = image.At(x, y);
        return Luminance(p[0], p[1], p[2]);
    };
    const float radius = ball.radius - 1.5f;
    double total = 0.0;
    int count = 0;
    for (int y = ball.cy - static_cast<int>(radius); y <= ball.cy + radius; ++y)
        for (int x = ball.cx - static_cast<int>(radius); x <= ball.cx + radius; ++x)
        {
            if (std::hypot(x - ball.cx, y - ball.cy) > radius || x < 1 || y < 1 || x + 1 >= image.width ||
                y + 1 >= image.height)
                continue;
            double around = 0.0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dx != 0 || dy != 0)
                        around += light(x + dx, y + dy);
            total += std::fabs(light(x, y) - around / 8.0);
            ++count;
        }
    return count > 0 ? total / count : 0.0;
}

// The first level held still once for each ball style. After the first frame
// and after each looked at, turn(look, i) may change the scene for the next
// (i from 0); the screenshots of the `frames` frames from the second on go to
// see(look, i, image, ball).
void LookAtEachBallStyle(
    const char* folder, int frames, const std::function<void(const BallStyleLook&, int)>& turn,
    const std::function<void(const BallStyleLook&, int, const RGBAImage&, const BallOnScreen&)>& see)
{
    const OwnProcessFolder shots(folder);
    InOwnProcess(
        [&]
        {
            TemporaryFolder user;
            TiltBotOptions options = Options(user.Path());
            size_t loads = 0, seen = 0;
            options.onLoad = [&](const TiltBotJob&) {
                ManagedValues::SetStatic<int>(GameClass("BallController"), "ballStyle",
                                              kBallStyleLooks[loads++].style);
            };
            options.onFrame = [&](const TiltBotJob&, int frame)
            {
                if (frame < 1 || frame > frames + 1)
                    return;
                const BallStyleLook& look = kBallStyleLooks[loads - 1];
                if (frame >= 2)
                {
                    const std::string shot =
                        shots / (std::string(look.name) + "-" + std::to_string(frame - 2) + ".png");
                    ASSERT_TRUE(CaptureScreenshotNow(shot)) << look.name;
                    RGBAImage image;
                    ASSERT_TRUE(ReadPng(shot, image)) << look.name;
                    const std::vector<GameObject*> cameras = GameObjectsNamed("Main Camera");
                    const std::vector<GameObject*> balls = GameObjectsNamed(GameLiteral::Ball);
                    ASSERT_EQ(cameras.size(), 1u);
                    ASSERT_EQ(balls.size(), 1u);
                    const Camera& camera = *cameras.front()->QueryComponent<Camera>();
                    const Vector3f centre = balls.front()->QueryComponent<Transform>()->GetPosition();
                    BallOnScreen ball;
                    ASSERT_TRUE(PixelOf(camera, image, centre, ball.cx, ball.cy)) << look.name;
                    ball.radius =
                        0.5f * BallDiameterInPixels(camera, centre - Vector3f(0.0f, kLevelBallRadius, 0.0f));
                    see(look, frame - 2, image, ball);
                    ++seen;
                }
                if (frame <= frames)
                    turn(look, frame - 1);
            };
            std::vector<TiltBotJob> jobs;
            for (size_t i = 0; i < std::size(kBallStyleLooks); ++i)
                jobs.push_back({"1", TiltRouteKind::kHoldStill, 1, 0.0f, 0.02 * (frames + 3)});
            for (const TiltBotResult& r : RunTiltBot(options, jobs))
                EXPECT_EQ(r.error, "") << r.scene;
            EXPECT_EQ(seen, std::size(kBallStyleLooks) * static_cast<size_t>(frames));
        });
}

// The camera turned to look straight at the ball, where it stays.
void LookStraightAtTheBall()
{
    const std::vector<GameObject*> cameras = GameObjectsNamed("Main Camera");
    const std::vector<GameObject*> balls = GameObjectsNamed(GameLiteral::Ball);
    ASSERT_EQ(cameras.size(), 1u);
    ASSERT_EQ(balls.size(), 1u);
    Transform& camera = *cameras.front()->QueryComponent<Transform>();
    const Vector3f to =
        Normalize(balls.front()->QueryComponent<Transform>()->GetPosition() - camera.GetPosition());
    camera.SetRotation(EulerToQuaternion(std::asin(-to.y), std::atan2(to.x, to.z), 0.0f));
}

// Each drawn ball of the level (the rolling one and the glass one), shown
// with a plain pattern: the glass ball's, so that only its light and its edge
// differ along its rim.
void ShowThePlainPattern()
{
    std::vector<GameObject*> rolling = GameObjectsNamed(GameLiteral::BallVisual);
    const std::vector<GameObject*> glass = GameObjectsNamed(GameLiteral::AltBallVisual);
    ASSERT_EQ(rolling.size(), 1u);
    ASSERT_EQ(glass.size(), 1u);
    const FastPropertyName pattern("_MainTex");
    Material* glassMaterial = glass.front()->QueryComponent<Renderer>()->GetMaterial(0);
    ASSERT_NE(glassMaterial, nullptr);
    Texture* plain = glassMaterial->GetTexture(pattern);
    ASSERT_NE(plain, nullptr);
    Material* rollingMaterial = rolling.front()->QueryComponent<Renderer>()->GetMaterial(0);
    ASSERT_NE(rollingMaterial, nullptr);
    rollingMaterial->SetTexture(pattern, plain);
}

// The rolling ball turned the i-th of a few ways, as it may be while it rolls.
void TurnTheRollingBall(int i)
{
    const std::vector<GameObject*> rolling = GameObjectsNamed(GameLiteral::BallVisual);
    ASSERT_EQ(rolling.size(), 1u);
    const float f = static_cast<float>(i);
    rolling.front()->QueryComponent<Transform>()->SetRotation(
        EulerToQuaternion(0.61f * f, 1.07f * f, 0.29f * f));
}

// A ball's rim on a screenshot: the pixels of the ball (those within its
// radius and a little of its centre that differ from the floor around it)
// that touch one that is not, in order round the centre, and the light of
// each.
struct RimPixel
{
    int x = 0, y = 0;
    double light = 0.0;
};

std::vector<RimPixel> RimOf(const RGBAImage& image, const BallOnScreen& ball)
{
    const int reach = static_cast<int>(std::ceil(ball.radius)) + 2;
    const auto inside = [&](int x, int y)
    {
        return x >= 0 && y >= 0 && x < image.width && y < image.height &&
               std::hypot(x - ball.cx, y - ball.cy) <= ball.radius + 1.5f;
    };
    // The floor: the commonest colour of the ring just outside the ball.
    std::map<std::array<uint8_t, 3>, int> ring;
    for (int y = ball.cy - reach - 3; y <= ball.cy + reach + 3; ++y)
        for (int x = ball.cx - reach - 3; x <= ball.cx + reach + 3; ++x)
        {
            const double d = std::hypot(x - ball.cx, y - ball.cy);
            if (x >= 0 && y >= 0 && x < image.width && y < image.height && d > ball.radius + 2.0f &&
                d <= ball.radius + 5.0f)
                ++ring[{image.At(x, y)[0], image.At(x, y)[1], image.At(x, y)[2]}];
        }
    std::array<uint8_t, 3> floor{};
    int most = 0;
    for (const auto& [colour, count] : ring)
        if (count > most)
            floor = colour, most = count;
    const auto isBall = [&](int x, int y)
    {
        if (!inside(x, y))
            return false;
        const uint8_t* p = image.At(x, y);
        return std::abs(p[0] - floor[0]) + std::abs(p[1] - floor[1]) + std::abs(p[2] - floor[2]) > 12;
    };
    std::vector<RimPixel> rim;
    for (int y = ball.cy - reach; y <= ball.cy + reach; ++y)
        for (int x = ball.cx - reach; x <= ball.cx + reach; ++x)
            if (isBall(x, y) &&
                (!isBall(x + 1, y) || !isBall(x - 1, y) || !isBall(x, y + 1) || !isBall(x, y - 1)))
            {
                const uint8_t* p = image.At(x, y);
                rim.push_back({x, y, Luminance(p[0], p[1], p[2])});
            }
    const auto angle = [&](const RimPixel& p) { return std::atan2(p.y - ball.cy, p.x - ball.cx); };
    std::sort(rim.begin(), rim.end(),
              [&](const RimPixel& a, const RimPixel& b) { return angle(a) < angle(b); });
    return rim;
}

// A rim pixel lighter or darker than both its neighbours along the rim by
// more than this (of 255) breaks the rim's line. Where the light's highlight
// nears the rim, a pixel of the rim's staircase one step further in is up to
// 18 lighter; the floor darkened past the ball's edge, or the ball unlit past
// it, stood out by 26 to 180.
constexpr double kRimStep = 22.0;
} // namespace

// Each ball style at the first level's start, from the level's camera as the
// player sees it (the ball about 27 degrees off the screen's middle, showing
// more of its side away from the light) and from the camera turned to look
// straight at the ball: the ball's pixels have the mean colour of the style's
// ball in the options screen's picture (each channel within
// kBallColourTolerance), are lit and shaded, not one flat colour, and show
// no finer detail than kBallFineDetail (stripes or bands their pictures lack).
TEST(TiltBotPlaythrough, EachBallStyleLooksLikeItsPicture)
{
    RGBAImage picture;
    ASSERT_TRUE(ReadPng(TestSourcePath("Game/Resources/Options/ballstyles.png"), picture));
    struct View
    {
        const char* name;
        const char* folder;
        void (*turn)();
        // Whether the ball is towards the screen's side (more than a quarter
        // of its width from the middle) or in its middle.
        bool aside;
    };
    const View views[] = {{"as the player sees it", "tiltbot-balls", [] {}, true},
                          {"straight on", "tiltbot-balls-straight", LookStraightAtTheBall, false}};
    for (const View& view : views)
        LookAtEachBallStyle(
            view.folder, 1, [&](const BallStyleLook&, int) { view.turn(); },
            [&](const BallStyleLook& look, int, const RGBAImage& image, const BallOnScreen& ball)
            {
                const std::string what = std::string(look.name) + " " + view.name;
                EXPECT_EQ(std::abs(ball.cx - image.width / 2) > image.width / 4, view.aside) << what;
                // Its disc, less the pixels of its edge.
                const float radius = ball.radius - 1.0f;
                std::vector<const uint8_t*> disc;
                for (int y = ball.cy - static_cast<int>(radius) - 1; y <= ball.cy + radius + 1; ++y)
                    for (int x = ball.cx - static_cast<int>(radius) - 1; x <= ball.cx + radius + 1; ++x)
                        if (std::hypot(x - ball.cx, y - ball.cy) <= radius && x >= 0 && y >= 0 &&
                            x < image.width && y < image.height)
                            disc.push_back(image.At(x, y));
                const PixelStats level = StatsOf(disc);
                const PixelStats pictured = StatsOf(PicturedBall(picture, look.choice));
                ASSERT_GT(level.count, 100u) << what;
                ASSERT_GT(pictured.count, 100u) << what;
                for (int channel = 0; channel < 3; ++channel)
                    EXPECT_NEAR(level.mean[channel], pictured.mean[channel], kBallColourTolerance)
                        << what << ", channel " << channel;
                EXPECT_GE(level.lightSpread, kBallLightSpread) << what;
                EXPECT_LE(FineDetailOf(image, ball), kBallFineDetail) << what;
            });
}

// Each ball style at the first level's start, the rolling ball turned a few
// ways and shown with a plain pattern: along its rim no pixel is lighter or
// darker than both its neighbours by more than kRimStep. (A light drawn over
// the ball by a mesh of its own darkened the floor past the ball's edge and
// let the rolling ball's corners show unlit past its own.)
TEST(TiltBotPlaythrough, EachBallsRimRunsWithoutBreaks)
{
    LookAtEachBallStyle(
        "tiltbot-rims", 6,
        [](const BallStyleLook&, int i)
        {
            if (i == 0)
                ShowThePlainPattern();
            TurnTheRollingBall(i);
        },
        [](const BallStyleLook& look, int i, const RGBAImage& image, const BallOnScreen& ball)
        {
            const std::vector<RimPixel> rim = RimOf(image, ball);
            const std::string what = std::string(look.name) + ", turn " + std::to_string(i);
            ASSERT_GE(static_cast<float>(rim.size()), 4.0f * ball.radius) << what;
            std::ostringstream breaks;
            int broken = 0;
            double largest = 0.0;
            for (size_t k = 0; k < rim.size(); ++k)
            {
                const double before = rim[(k + rim.size() - 1) % rim.size()].light;
                const double after = rim[(k + 1) % rim.size()].light;
                const double light = rim[k].light;
                const double step =
                    std::max(std::min(before, after) - light, light - std::max(before, after));
                largest = std::max(largest, step);
                if (step > kRimStep)
                {
                    ++broken;
                    breaks << " (" << rim[k].x << ", " << rim[k].y << "): " << light << " between " << before
                           << " and " << after << ";";
                }
            }
            EXPECT_EQ(broken, 0) << what << ", of " << rim.size() << " rim pixels (largest step " << largest
                                 << "):" << breaks.str();
        });
}

// Each ball style's picture (whose mean colour the ball in a level has)
// stands apart from the floor of every height a level uses, by the largest
// difference of a channel, as the surfaces a player tells apart do.
TEST(TiltBotPlaythrough, EachBallStyleStandsApartFromEveryFloor)
{
    RGBAImage picture;
    ASSERT_TRUE(ReadPng(TestSourcePath("Game/Resources/Options/ballstyles.png"), picture));
    std::set<int> heights;
    for (const std::string& scene : EveryLevel())
    {
        const LevelGrid grid = LevelGridOf(scene);
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c)
                if (grid.At(r, c).kind != LevelCell::kVoid && grid.At(r, c).kind != LevelCell::kWall &&
                    grid.At(r, c).kind != LevelCell::kHole)
                    heights.insert(grid.At(r, c).height);
    }
    ASSERT_GE(heights.size(), 2u);
    for (const BallStyleLook& look : kBallStyleLooks)
    {
        const PixelStats ball = StatsOf(PicturedBall(picture, look.choice));
        ASSERT_GT(ball.count, 100u) << look.name;
        const ColorRGBAf mean(static_cast<float>(ball.mean[0] / 255.0),
                              static_cast<float>(ball.mean[1] / 255.0),
                              static_cast<float>(ball.mean[2] / 255.0), 1.0f);
        for (const int height : heights)
            EXPECT_GT(ColoursApart(mean, LevelSurfaceColor(LevelFloorSurface(height))), kBallApartFromFloor)
                << look.name << " (" << ball.mean[0] << ", " << ball.mean[1] << ", " << ball.mean[2]
                << ") on the floor of height " << height;
    }
}

namespace
{
// Whether a pixel has a surface's hue (its colour whatever its light).
bool HasHueOf(const uint8_t* pixel, const std::string& surface)
{
    const float sum = static_cast<float>(pixel[0] + pixel[1] + pixel[2]);
    const ColorRGBAf want = LevelSurfaceColor(surface);
    const float wantSum = want.r + want.g + want.b;
    if (sum < 30.0f)
        return false;
    return std::fabs(pixel[0] / sum - want.r / wantSum) < 0.04f &&
           std::fabs(pixel[1] / sum - want.g / wantSum) < 0.04f &&
           std::fabs(pixel[2] / sum - want.b / wantSum) < 0.04f;
}
} // namespace

// Every checkpoint's flag of every level stands up from the level's camera:
// its highest pixel (cloth or pole) is at least a ball's diameter above its
// foot, and its cloth shows two shades at least 16 levels of red apart,
// each on a few pixels.
TEST(TiltBotPlaythrough, EveryFlagStandsUpAndShowsTwoShades)
{
    LookAtEveryLevel(
        "tiltbot-flags",
        [](const std::string& scene, const RGBAImage& image, const Camera& camera, const Vector3f&)
        {
            const LevelGrid grid = LevelGridOf(scene);
            for (int r = 0; r < grid.rows; ++r)
                for (int c = 0; c < grid.columns; ++c)
                {
                    const LevelGridCell& cell = grid.At(r, c);
                    if (cell.kind != LevelCell::kCheckpoint)
                        continue;
                    const std::string name = GameLiteral::FlagPrefix + std::to_string(cell.checkpointNumber);
                    const std::string where = scene + ".level, " + name;
                    const std::vector<GameObject*> flags = GameObjectsNamed(name);
                    ASSERT_EQ(flags.size(), 1u) << where;
                    const Vector3f foot = flags.front()->QueryComponent<Transform>()->GetPosition();
                    int fx = 0, fy = 0;
                    ASSERT_TRUE(PixelOf(camera, image, foot, fx, fy)) << where;
                    const float ball = BallDiameterInPixels(camera, foot);
                    const int reach = static_cast<int>(std::ceil(3.0f * ball));
                    int top = fy;
                    std::map<int, int> clothReds; // red level -> pixels
                    for (int y = std::max(0, fy - reach); y <= std::min(image.height - 1, fy + reach / 3);
                         ++y)
                        for (int x = std::max(0, fx - reach); x <= std::min(image.width - 1, fx + reach); ++x)
                        {
                            const uint8_t* p = image.At(x, y);
                            const bool cloth = HasHueOf(p, "Flag");
                            if (cloth)
                                ++clothReds[p[0]];
                            if (cloth || HasHueOf(p, kLevelFlagPoleSurface))
                                top = std::min(top, y);
                        }
                    EXPECT_GE(static_cast<float>(fy - top), ball)
                        << where << ": drawn " << fy - top << " pixels high, a ball is " << ball;
                    // The two most common shades of the cloth at least 16 apart.
                    int first = -1, second = -1;
                    for (const auto& [red, count] : clothReds)
                        if (first < 0 || count > clothReds[first])
                            first = red;
                    for (const auto& [red, count] : clothReds)
                        if (std::abs(red - first) >= 16 && (second < 0 || count > clothReds[second]))
                            second = red;
                    EXPECT_GE(first >= 0 ? clothReds[first] : 0, 3) << where << ": no cloth";
                    EXPECT_GE(second >= 0 ? clothReds[second] : 0, 3)
                        << where << ": the cloth shows one shade";
                }
        });
}

// The levels whose drops once left open space under a higher floor, played
// from many seeds with strong sensor noise: the ball never ends up below its
// level's base; a run either finishes or falls into a hole (the catch volume
// under the level is one).
TEST(TiltBotPlaythrough, NoisyRunsNeverLeaveTheLevel)
{
    const std::vector<std::string> scenes = {"14", "15", "18", "21", "27", "31", "32", "36", "43", "45"};
    InOwnProcess(
        [&]
        {
            TemporaryFolder user;
            TiltBotOptions options = Options(user.Path());
            std::string scene;
            float base = 0.0f;
            float lowest = 0.0f;
            options.onLoad = [&](const TiltBotJob& job)
            {
                scene = job.scene;
                base = LevelBaseHeight(LevelGridOf(job.scene));
                lowest = 1000.0f;
            };
            options.onFrame = [&](const TiltBotJob& job, int frame)
            {
                const std::vector<GameObject*> balls = GameObjectsNamed("Ball");
                if (balls.empty())
                    return;
                const float y = balls.front()->QueryComponent<Transform>()->GetPosition().y;
                if (y < base && lowest >= base)
                {
                    ADD_FAILURE() << "scene " << scene << ", seed " << job.seed << ": the ball is at y " << y
                                  << ", below the level's base " << base << " (frame " << frame << ")";
                }
                lowest = std::min(lowest, y);
            };
            std::vector<TiltBotJob> jobs;
            for (const std::string& s : scenes)
                for (std::uint32_t seed = 1; seed <= 6; ++seed)
                    jobs.push_back({s, TiltRouteKind::kGoal, seed, 0.08f});
            for (const TiltBotResult& r : RunTiltBot(options, jobs))
                EXPECT_EQ(r.error, "") << FormatTiltBotResult(r);
        });
}

// The last level of the order, whose lanes run between holes, at the default
// sensitivity with the direction keys alone (--keys), their tilt rising and
// falling as in the window.
TEST(TiltBotPlaythrough, TheLastLevelIsFinishedWithTheKeysAlone)
{
    InOwnProcess(
        []
        {
            TemporaryFolder user;
            TiltBotOptions options = Options(user.Path());
            options.keys = true;
            const std::vector<TiltBotResult> results =
                RunTiltBot(options, {{"50", TiltRouteKind::kGoal, 1, 0.0f}});
            ASSERT_EQ(results.size(), 1u);
            EXPECT_TRUE(results[0].finished) << FormatTiltBotResult(results[0]);
            EXPECT_EQ(results[0].error, "");
        });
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
    TiltBotResult interrupted = done;
    interrupted.finished = false;
    interrupted.interrupted = true;

    for (const TiltBotResult& r : {done, failed, interrupted})
    {
        const std::string line = FormatTiltBotResult(r);
        TiltBotResult read;
        ASSERT_TRUE(ParseTiltBotResult(line, read)) << line;
        EXPECT_EQ(FormatTiltBotResult(read), line);
    }
    EXPECT_NE(FormatTiltBotResult(failed).find(" error=no_level_source_9.level"), std::string::npos);
    EXPECT_NE(FormatTiltBotResult(interrupted).find(" finished=0 "), std::string::npos);
    EXPECT_NE(FormatTiltBotResult(interrupted).find(" unlocked=7 interrupted=1"), std::string::npos);
    EXPECT_EQ(FormatTiltBotResult(done).find("interrupted"), std::string::npos) << "only when it was";

    const std::string line = FormatTiltBotResult(done);
    auto without = [&](const std::string& field)
    {
        const size_t at = line.find(" " + field + "=");
        return line.substr(0, at) + line.substr(line.find(' ', at + 1));
    };
    TiltBotResult read;
    for (const std::string& bad :
         {std::string("Tilt bot: ") + line, "tiltbots" + line.substr(7), without("time"), without("respawn"),
          line + " stray", std::string("tiltbot"), line + " interrupted=0"})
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

// A result line is in the output file, then on the output, as soon as it is
// written: the bot flushes the output itself (the engine's console lines,
// which flush it too, come after every line but the last, and no line may
// wait for them). A file that does not take the line says so, and the
// output still gets it.
TEST(TiltBotProgram, AResultLineIsInTheFileAndOnTheOutputOnceWritten)
{
    TemporaryFolder folder;
    const std::string lines = folder / "lines.txt";
    const int file = open(lines.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
    std::FILE* out = fdopen(pipeFds[1], "w"); // fully buffered, as the output on a pipe
    ASSERT_NE(out, nullptr);
    const auto printed = [&]
    {
        std::string text;
        char buffer[256];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    };

    EXPECT_TRUE(WriteTiltBotResultLine("tiltbot first\n", file, out));
    EXPECT_EQ(printed(), "tiltbot first\n");
    std::string written;
    EXPECT_TRUE(ReadStringFromFile(&written, lines));
    EXPECT_EQ(written, "tiltbot first\n");

    EXPECT_TRUE(WriteTiltBotResultLine("tiltbot second\n", -1, out)) << "no output file";
    EXPECT_EQ(printed(), "tiltbot second\n");

    const int readOnly = open(lines.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_FALSE(WriteTiltBotResultLine("tiltbot third\n", readOnly, out));
    EXPECT_EQ(printed(), "tiltbot third\n");
    close(readOnly);
    std::fclose(out);
    close(pipeFds[0]);
    close(file);
}

namespace
{
// Starts the bot on the first level of the order: a run on the goal route,
// then one on each route given, each with an hour's budget, the lines
// appended to linesFile too; returns once the goal run's line is out, its
// start in first.
::testing::AssertionResult StartPastTheGoalRun(ChildProcess& bot, const std::vector<std::string>& routes,
                                               const std::string& linesFile, std::string& first)
{
    const std::vector<LevelOrderEntry> order = LevelOrder();
    if (order.empty())
        return ::testing::AssertionFailure() << "no level order";
    const std::string scene = std::to_string(order[0].sceneNumber);
    std::vector<std::string> arguments = {
        "--data", TestBuildPath("Data"), "--levels", LevelsFolder(), "--scene", scene, "--route", "goal"};
    for (const std::string& route : routes)
        arguments.insert(arguments.end(), {"--route", route});
    arguments.insert(arguments.end(), {"--budget", "3600", "--output", linesFile});
    if (!bot.Start(TestBuildPath("TiltBot"), arguments))
        return ::testing::AssertionFailure() << "the bot did not start";
    first = "tiltbot scene=" + scene + " route=goal";
    if (!bot.WaitForOutput(first, 300.0))
        return ::testing::AssertionFailure() << "no line for the goal run\n" << bot.Output() << bot.Errors();
    return ::testing::AssertionSuccess();
}
} // namespace

// Stopped by SIGTERM in a run (its level loaded after the line of the run
// before it), the bot still writes a line for that run, marked interrupted
// and not finished (the scripts that read the lines take only finished=1
// runs as played through), and one for the run it never reached; the status
// says that not every run finished.
TEST(TiltBotProgram, ARunStoppedBySigtermGetsALineMarkedInterrupted)
{
    TemporaryFolder folder;
    const std::string lines = folder / "lines.txt";
    ChildProcess bot;
    std::string first;
    ASSERT_TRUE(StartPastTheGoalRun(bot, {"still", "pickups"}, lines, first));
    // The engine's line as the next run's level has loaded.
    ASSERT_TRUE(bot.WaitForOutput("Unused Serialized files", 300.0, bot.Output().find(first)))
        << "the next run's level did not load\n"
        << bot.Output() << bot.Errors();
    bot.Signal(SIGTERM);
    EXPECT_EQ(bot.Wait(), 1) << bot.Output() << bot.Errors();

    std::string written;
    ASSERT_TRUE(ReadStringFromFile(&written, lines));
    std::istringstream text(written);
    std::vector<TiltBotResult> read;
    for (std::string line; std::getline(text, line);)
    {
        TiltBotResult r;
        ASSERT_TRUE(ParseTiltBotResult(line, r)) << line;
        EXPECT_NE(bot.Output().find(line + "\n"), std::string::npos) << "printed too: " << line;
        read.push_back(r);
    }
    ASSERT_EQ(read.size(), 3u) << written;
    EXPECT_TRUE(read[0].finished && !read[0].interrupted) << written;
    EXPECT_EQ(read[1].route, TiltRouteKind::kHoldStill) << written;
    EXPECT_TRUE(read[1].interrupted) << written;
    EXPECT_FALSE(read[1].finished) << written;
    EXPECT_EQ(read[1].error, "") << written;
    EXPECT_EQ(read[1].budgetSeconds, 3600.0) << written;
    EXPECT_EQ(read[2].route, TiltRouteKind::kEveryPickup) << written;
    EXPECT_EQ(read[2].error, "the_player_ended_first") << written;
    EXPECT_FALSE(read[2].interrupted || read[2].finished) << written;
}

// A run that dies keeps the lines of the runs before it: each line is on
// the output and in the output file as soon as its run ends, while the next
// run (the ball left still for a long budget) is still playing.
TEST(TiltBotProgram, KeepsEachLineOnceItsRunEnds)
{
    TemporaryFolder folder;
    const std::string lines = folder / "lines.txt";
    ChildProcess bot;
    std::string first;
    ASSERT_TRUE(StartPastTheGoalRun(bot, {"still"}, lines, first));
    bot.Signal(SIGKILL);
    EXPECT_EQ(bot.Wait(), 128 + SIGKILL) << "the line came before the next run ended";
    std::string written;
    ASSERT_TRUE(ReadStringFromFile(&written, lines));
    TiltBotResult read;
    ASSERT_EQ(written.find(first), 0u) << written;
    ASSERT_EQ(written.back(), '\n') << "a whole line";
    EXPECT_TRUE(ParseTiltBotResult(written.substr(0, written.size() - 1), read)) << written;
    EXPECT_TRUE(read.finished);
    EXPECT_NE(bot.Output().find(written), std::string::npos) << bot.Output();
}

// In a window whose X server ends in a run, the bot takes the player's quit,
// writes the run's line marked interrupted and ends as a stopped run does
// (status 1). The window's teardown asks nothing of the display then: SDL's
// own (SDL_Quit) called on the broken connection crashed the bot (SIGSEGV).
TEST(TiltBotProgram, AWindowWhoseDisplayEndsInARunGetsALineMarkedInterrupted)
{
    const std::vector<LevelOrderEntry> order = LevelOrder();
    ASSERT_FALSE(order.empty());
    const std::string scene = std::to_string(order[0].sceneNumber);
    VirtualDisplay display;
    ASSERT_TRUE(display.IsRunning()) << "Xvfb did not start (tools/setup.sh installs it)";
    TemporaryFolder folder;
    const std::string lines = folder / "lines.txt";
    ChildProcess bot;
    ASSERT_TRUE(bot.Start(TestBuildPath("TiltBot"),
                          {"--window", "--data", TestBuildPath("Data"), "--levels", LevelsFolder(), "--scene",
                           scene, "--route", "still", "--budget", "3600", "--output", lines}));
    // The engine's line as the menu has loaded, then as the run's level has.
    const std::string loaded = "Unused Serialized files";
    ASSERT_TRUE(bot.WaitForOutput(loaded, 300.0)) << bot.Output() << bot.Errors();
    ASSERT_TRUE(bot.WaitForOutput(loaded, 300.0, bot.Output().find(loaded) + loaded.size()))
        << "the run's level did not load\n"
        << bot.Output() << bot.Errors();
    display.EndServer();
    // A guard against a hang, not a timing check.
    EXPECT_EQ(bot.Wait(120.0), 1) << bot.Output() << bot.Errors();
    EXPECT_NE(bot.Output().find("The window is gone: its display"), std::string::npos) << bot.Output();
    std::string written;
    ASSERT_TRUE(ReadStringFromFile(&written, lines));
    TiltBotResult read;
    ASSERT_FALSE(written.empty());
    ASSERT_TRUE(ParseTiltBotResult(written.substr(0, written.size() - 1), read)) << written;
    EXPECT_EQ(read.route, TiltRouteKind::kHoldStill) << written;
    EXPECT_TRUE(read.interrupted) << written;
    EXPECT_FALSE(read.finished) << written;
}
