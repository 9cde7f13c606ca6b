// The levels' static geometry (only the faces a camera can see, shaded by
// the way they face, a pit's walls dark) and the level camera's framing:
// the grid fills the screen's tighter side and a ball on any cell it can
// reach in the front row shows.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestPaths.h"
#include "Tools/PlayerDataBaker/GameMeshes.h"
#include "Tools/PlayerDataBaker/GameTextures.h"
#include "Tools/PlayerDataBaker/LevelGrid.h"
#include "Tools/PlayerDataBaker/LevelPlan.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{
LevelGrid GeometryGrid(const std::string& text)
{
    LevelGrid grid;
    std::string error;
    EXPECT_TRUE(ParseLevelGrid(text, grid, &error)) << error;
    return grid;
}

// The surfaces of the faces through a point, each with the way it faces.
std::vector<std::string> FacesAt(const std::vector<LevelSurfaceQuads>& geometry, const Vector3f& point)
{
    std::vector<std::string> found;
    for (const LevelSurfaceQuads& surface : geometry)
        for (const MeshQuad& quad : surface.quads)
        {
            const Vector3f d = point - quad.origin;
            const float s = Dot(d, quad.u) / SqrMagnitude(quad.u);
            const float t = Dot(d, quad.v) / SqrMagnitude(quad.v);
            if (std::fabs(Dot(d, quad.normal)) < 1e-4f && s > 0.0f && s < 1.0f && t > 0.0f && t < 1.0f)
                found.push_back(surface.surface);
        }
    return found;
}

// A 3 x 4 grid (cell (r, c) centred at x = c - 1.5, z = 1 - r; the base at
// -1.75): a floor raised 4 steps at (0, 2) beside a void cell; a hole at
// (1, 1) with a void cell in front of it; a wall at (1, 2).
const char kGeometryLevel[] = "heights\n"
                              "004-\n"
                              "0000\n"
                              "0-00\n"
                              "cells\n"
                              "S..-\n"
                              ".O#.\n"
                              ".-.G\n";

struct FaceCase
{
    const char* what;
    Vector3f point;
    std::vector<std::string> surfaces; // the faces through the point
};

void PrintTo(const FaceCase& c, std::ostream* out)
{
    *out << c.what;
}

class LevelGeometryFace : public ::testing::TestWithParam<FaceCase>
{
};

TEST_P(LevelGeometryFace, IsDrawnInItsShadeOrLeftOut)
{
    const std::vector<LevelSurfaceQuads> geometry = BuildLevelGeometry(GeometryGrid(kGeometryLevel));
    EXPECT_EQ(FacesAt(geometry, GetParam().point), GetParam().surfaces);
}

using Faces = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Table, LevelGeometryFace,
    ::testing::Values(
        FaceCase{"SharedByTwoFloors", Vector3f(-1.0f, -0.5f, 1.0f), {}},
        FaceCase{"FloorTop", Vector3f(-1.3f, 0.0f, 0.8f), {"Floor0"}},
        FaceCase{"RaisedFloorTop", Vector3f(0.6f, 1.0f, 1.1f), {"Floor4"}},
        FaceCase{"StepSideAboveTheLowerFloor", Vector3f(0.0f, 0.5f, 1.1f), {"Floor4 Left"}},
        FaceCase{"StepSideBelowTheLowerFloor", Vector3f(0.0f, -0.5f, 1.1f), {}},
        FaceCase{"SideOverAVoidCellDownToTheBase", Vector3f(1.0f, -1.5f, 1.1f), {"Floor4 Right"}},
        FaceCase{"SideAtTheGridsEdge", Vector3f(-1.5f, -1.0f, -1.5f), {"Floor0 Front"}},
        FaceCase{"PitWallOfTheFloorBeside", Vector3f(-1.0f, -0.75f, 0.0f), {"Pit Right"}},
        FaceCase{"NothingBelowThePitsFloor", Vector3f(-1.0f, -1.6f, 0.0f), {}},
        FaceCase{"PitFloor", Vector3f(-0.5f, -1.5f, 0.1f), {"Pit"}},
        FaceCase{"PitWallOfAWallBelowTheOpening", Vector3f(0.0f, -0.75f, 0.1f), {"Pit Left"}},
        FaceCase{"WallSideAboveTheOpening", Vector3f(0.0f, 0.5f, 0.1f), {"Wall Left"}},
        FaceCase{"WallTop", Vector3f(0.5f, 1.0f, 0.1f), {"Wall"}},
        FaceCase{"WallFront", Vector3f(0.5f, 0.5f, -0.5f), {"Wall Front"}},
        FaceCase{"WallAgainstAFloorAsHigh", Vector3f(0.5f, 0.5f, 0.5f), {}},
        FaceCase{"PitOpenTowardsAVoidCellKeepsItsWall", Vector3f(-0.5f, -0.75f, -0.5f), {"Pit Back"}},
        FaceCase{"PitColumnBelowItsFloorOverAVoidCell", Vector3f(-0.5f, -1.6f, -0.5f), {"Pit Front"}}),
    [](const ::testing::TestParamInfo<FaceCase>& info) { return std::string(info.param.what); });

TEST(LevelGeometry, HasNoBottomsAndDrawsWithoutColliders)
{
    const LevelGrid grid = GeometryGrid(kGeometryLevel);
    for (const LevelSurfaceQuads& surface : BuildLevelGeometry(grid))
        for (const MeshQuad& quad : surface.quads)
        {
            EXPECT_GT(quad.normal.y, -0.5f) << surface.surface;
            // Wound to face its normal.
            EXPECT_GT(Dot(Cross(quad.u, quad.v), quad.normal), 0.0f) << surface.surface;
        }
    // One object a surface draws it; the floors, walls and pits keep their
    // colliders and draw nothing themselves.
    const ScenePlan plan = PlanLevelScene(grid, 3, "Levels/3.level");
    std::set<std::string> drawn;
    for (const PlannedObject& object : plan.objects)
    {
        if (object.name == kLevelGeometryName)
        {
            EXPECT_TRUE(drawn.insert(object.surface).second) << object.surface;
            EXPECT_FALSE(object.Has("BoxCollider"));
            EXPECT_FALSE(object.quads.empty());
        }
        if (object.name == "Floor" || object.name == "Wall" || object.name == kLevelPitName)
        {
            EXPECT_TRUE(object.Has("BoxCollider")) << object.name;
            EXPECT_FALSE(object.Has("MeshRenderer")) << object.name;
        }
    }
    EXPECT_EQ(drawn.count("Pit"), 1u);
}

// From the level's camera, faces turned away from it are left out and
// nothing it faces is.
TEST(LevelGeometry, FacesTurnedAwayFromTheCameraAreLeftOut)
{
    const LevelGrid grid = GeometryGrid(kGeometryLevel);
    const Vector3f eye = LevelCameraPosition(grid);
    size_t all = 0, facing = 0, kept = 0;
    for (const LevelSurfaceQuads& surface : BuildLevelGeometry(grid))
        for (const MeshQuad& quad : surface.quads)
        {
            ++all;
            facing += Dot(quad.normal, eye - quad.origin) > 0.0f ? 1 : 0;
        }
    for (const LevelSurfaceQuads& surface : BuildLevelGeometry(grid, &eye))
        for (const MeshQuad& quad : surface.quads)
        {
            ++kept;
            EXPECT_GT(Dot(quad.normal, eye - quad.origin), 0.0f) << surface.surface;
        }
    EXPECT_EQ(kept, facing);
    EXPECT_LT(kept, all);
}

TEST(LevelGeometry, SidesAreShadedApartFromTops)
{
    for (const char* surface : {"Wall", "Floor0", "Floor9"})
    {
        const ColorRGBAf top = LevelSurfaceColor(surface);
        for (const char* shade : {kLevelShadeFront, kLevelShadeBack, kLevelShadeLeft, kLevelShadeRight})
        {
            const ColorRGBAf side = LevelSurfaceColor(std::string(surface) + " " + shade);
            EXPECT_GT(top.r + top.g + top.b - (side.r + side.g + side.b), 0.2f) << surface << " " << shade;
        }
    }
}

class LevelLooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterAllClasses();
        Object::InitializeAllClasses();
    }
    void TearDown() override { Object::CleanupAllClasses(); }

    ScopedClassRegistry m_Registry;
};

// A flag reads as one from the level's camera: its cloth turns towards the
// camera (a cloth seen edge-on from above is a red scribble), and each face
// of the pole and the cloth is its part's colour darker by the way the face
// turns, as the walls' sides are, so the cloth shows two shades.
TEST_F(LevelLooks, AFlagsFacesArePaintedByTheWayTheyTurn)
{
    Mesh* mesh = CreateObjectFromCode<Mesh>();
    ASSERT_NE(mesh, nullptr);
    const FlagColours colours = LevelFlagColours();
    FillFlagMesh(*mesh, colours);
    const float pitch = kLevelCameraPitch * 0.0174532925f;
    const Vector3f toCamera(0.0f, std::sin(pitch), -std::cos(pitch));
    const std::vector<Vector3f>& normals = mesh->GetNormals();
    const std::vector<ColorRGBA32>& painted = mesh->GetColors();
    ASSERT_EQ(painted.size(), normals.size());
    std::set<int> clothLights;
    for (size_t i = 0; i < normals.size(); ++i)
    {
        const float light = LevelFaceLight(normals[i]);
        const auto near = [&](const ColorRGBAf& part)
        {
            return std::abs(painted[i].r - std::lround(part.r * light * 255.0f)) <= 1 &&
                   std::abs(painted[i].g - std::lround(part.g * light * 255.0f)) <= 1 &&
                   std::abs(painted[i].b - std::lround(part.b * light * 255.0f)) <= 1;
        };
        const bool cloth = near(colours.cloth);
        EXPECT_TRUE(cloth || near(colours.pole)) << "vertex " << i;
        if (!cloth)
            continue;
        EXPECT_GT(Dot(normals[i], toCamera), 0.5f) << "vertex " << i;
        clothLights.insert(static_cast<int>(std::lround(light * 100.0f)));
    }
    ASSERT_EQ(clothLights.size(), 2u);
    EXPECT_GE(*clothLights.rbegin() - *clothLights.begin(), 15);
    // Turned straight to one side, a face has the wall's side's light.
    for (const auto& [shade, normal] : {std::pair{kLevelShadeFront, Vector3f(0.0f, 0.0f, -1.0f)},
                                        {kLevelShadeBack, Vector3f(0.0f, 0.0f, 1.0f)},
                                        {kLevelShadeLeft, Vector3f(-1.0f, 0.0f, 0.0f)},
                                        {kLevelShadeRight, Vector3f(1.0f, 0.0f, 0.0f)}})
        EXPECT_FLOAT_EQ(LevelSurfaceColor(std::string("Wall ") + shade).b,
                        LevelSurfaceColor("Wall").b * LevelFaceLight(normal))
            << shade;
    DeleteObject(mesh);
}

// A decoration is no pickup: it lies in the floor in its floor's colour,
// and its sheet only darkens it a little, never lights it up.
TEST_F(LevelLooks, ADecorationIsInlaidInItsFloor)
{
    for (int height = 0; height <= 9; ++height)
    {
        const ColorRGBAf floor = LevelSurfaceColor(LevelFloorSurface(height));
        const ColorRGBAf decoration = LevelSurfaceColor(kLevelDecorationSurface + std::to_string(height));
        EXPECT_EQ(decoration.r, floor.r);
        EXPECT_EQ(decoration.g, floor.g);
        EXPECT_EQ(decoration.b, floor.b);
    }
    Texture2D* sheet = CreateObjectFromCode<Texture2D>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(FillDecorationSheet(*sheet));
    const std::uint8_t* pixels = sheet->GetRawImageData();
    int lowest = 255;
    for (int i = 0; i < sheet->GetDataWidth() * sheet->GetDataHeight(); ++i)
    {
        const std::uint8_t* p = pixels + static_cast<size_t>(i) * 4;
        EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]) << "pixel " << i << " is not grey";
        lowest = std::min<int>(lowest, p[0]);
    }
    EXPECT_GE(lowest, 190);
    DeleteObject(sheet);
}

// The camera of a level: its place, its axes and the tangents of its view.
struct LevelView
{
    Vector3f eye, right, up, forward;
    float tanHigh, tanWide;

    explicit LevelView(const LevelGrid& grid) : eye(LevelCameraPosition(grid))
    {
        const float pitch = kLevelCameraPitch * 0.0174532925f;
        right = Vector3f(1.0f, 0.0f, 0.0f);
        up = Vector3f(0.0f, std::cos(pitch), std::sin(pitch));
        forward = Vector3f(0.0f, -std::sin(pitch), std::cos(pitch));
        tanHigh = std::tan(0.5f * kLevelCameraFieldOfView * 0.0174532925f);
        tanWide = tanHigh * kLevelCameraAspect;
    }

    // Where a point falls on the screen, -1 to 1 across each side.
    Vector3f Screen(const Vector3f& p) const
    {
        const Vector3f d = p - eye;
        const float depth = Dot(d, forward);
        return Vector3f(Dot(d, right) / (depth * tanWide), Dot(d, up) / (depth * tanHigh), depth);
    }
};

// The cells a ball can roll to from the start.
std::set<std::pair<int, int>> ReachableCells(const LevelGrid& grid)
{
    std::set<std::pair<int, int>> reached;
    std::vector<LevelCellRef> open;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.columns; ++c)
            if (grid.At(r, c).kind == LevelCell::kStart)
                open.push_back({r, c});
    while (!open.empty())
    {
        const LevelCellRef cell = open.back();
        open.pop_back();
        if (!reached.insert({cell.row, cell.column}).second)
            continue;
        for (const auto& [dr, dc] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}})
        {
            const LevelCellRef next{cell.row + dr, cell.column + dc};
            if (next.row >= 0 && next.column >= 0 && next.row < grid.rows && next.column < grid.columns &&
                CanRollBetween(grid, cell, next))
                open.push_back(next);
        }
    }
    return reached;
}

// Every level of the game: the whole grid is on the screen and fills its
// tighter side; a ball on every cell it can reach is on the screen and at
// most a little of it is hidden by the walls and floors drawn in front of it.
TEST(LevelCameraOfTheGame, FramesTheGridAndShowsTheBallOnEveryCellItReaches)
{
    const std::map<int, std::string> levels = FindLevelFiles(TestSourcePath("Game/Levels"));
    ASSERT_GE(levels.size(), 50u);
    for (const auto& [number, path] : levels)
    {
        std::string text;
        ASSERT_TRUE(ReadStringFromFile(&text, path)) << path;
        const LevelGrid grid = GeometryGrid(text);
        const std::string source = "Levels/" + std::to_string(number) + ".level";
        const LevelView view(grid);
        const std::vector<LevelSurfaceQuads> geometry = BuildLevelGeometry(grid, &view.eye);

        float wide = 0.0f, high = 0.0f;
        for (int r = 0; r < grid.rows; ++r)
            for (int c = 0; c < grid.columns; ++c)
            {
                const LevelGridCell& cell = grid.At(r, c);
                if (cell.kind == LevelCell::kVoid)
                    continue;
                const float top = cell.kind == LevelCell::kHole
                                      ? static_cast<float>(cell.height) * kLevelHeightStep
                                      : LevelDrawnTop(grid, r, c);
                for (const float dx : {-0.5f, 0.5f})
                    for (const float dz : {-0.5f, 0.5f})
                    {
                        const Vector3f s =
                            view.Screen(LevelCellPosition(grid, r, c, top) + Vector3f(dx, 0.0f, dz));
                        EXPECT_LE(std::fabs(s.x), 1.0f) << source << ", row " << r << ", column " << c;
                        EXPECT_LE(std::fabs(s.y), 1.0f) << source << ", row " << r << ", column " << c;
                        wide = std::max(wide, std::fabs(s.x));
                        high = std::max(high, std::fabs(s.y));
                    }
            }
        EXPECT_GT(std::max(wide, high), 0.9f) << source << ": the grid fills too little of the screen";

        const std::set<std::pair<int, int>> reachable = ReachableCells(grid);
        ASSERT_FALSE(reachable.empty()) << source;
        for (const auto& [r, c] : reachable)
        {
            const Vector3f centre = LevelCellPosition(grid, r, c, grid.At(r, c).height * kLevelHeightStep) +
                                    Vector3f(0.0f, kLevelBallRadius, 0.0f);
            // The ball's centre and points round its outline as the camera sees it.
            std::vector<Vector3f> points = {centre};
            const Vector3f toEye = Normalize(view.eye - centre);
            const Vector3f across = Normalize(Cross(toEye, view.right));
            for (int i = 0; i < 8; ++i)
            {
                const float a = static_cast<float>(i) * 0.785398f;
                points.push_back(centre + (view.right * std::cos(a) + across * std::sin(a)) *
                                              (0.9f * kLevelBallRadius));
            }
            std::vector<bool> shown;
            for (const Vector3f& p : points)
            {
                const Vector3f s = view.Screen(p);
                EXPECT_LE(std::fabs(s.y), 1.0f) << source << ": the ball at row " << r << ", column " << c;
                shown.push_back(std::fabs(s.x) <= 1.0f && std::fabs(s.y) <= 1.0f &&
                                !LevelGeometryHides(geometry, view.eye, p));
            }
            // Its middle and six of the eight outline points: a wall beside
            // it may hide a side seen at a slant, but a wall in front of it
            // must not hide its lower half.
            EXPECT_TRUE(shown.front()) << source << ": the ball at row " << r << ", column " << c;
            EXPECT_GE(std::count(shown.begin(), shown.end(), true), 7)
                << source << ": the ball at row " << r << ", column " << c << " is mostly hidden";
        }
    }
}
} // namespace
