#pragma once
// The game's level sources: a level is a text grid (Game/Levels/README.md has
// the format), the level order a list of scene numbers with their par times.
// Both readers take outside text: every fault is refused with the line and
// column it was found at, and nothing of a refused source is kept.
//
//   LevelGrid grid;
//   std::string error;
//   if (!ParseLevelGrid(text, grid, &error)) ...   // error: "line 4, column 7: ..."

#include <map>
#include <string>
#include <vector>

// What a cell holds besides its floor.
enum class LevelCell : char
{
    kVoid = '-',       // no floor, nothing
    kFloor = '.',      // floor
    kWall = '#',       // a wall block on the floor
    kHole = 'O',       // an opening in the floor with a trigger below it
    kPickup = '*',     // a pickup above the floor
    kStart = 'S',      // where the ball starts
    kGoal = 'G',       // the goal
    kDecoration = 'd', // a decoration standing on the floor
    kCheckpoint = 'C', // numbered checkpoint (the digit is in checkpointNumber)
};

struct LevelGridCell
{
    LevelCell kind = LevelCell::kVoid;
    int height = 0;           // floor height in steps of kLevelHeightStep; 0 for void cells
    int checkpointNumber = 0; // 1 to 9 for a checkpoint
    bool playEveryTime = false;
};

constexpr int kLevelMaxSide = 64;
constexpr float kLevelCellSize = 1.0f;    // world units a cell spans
constexpr float kLevelHeightStep = 0.25f; // world units a height digit rises

struct LevelGrid
{
    int rows = 0;
    int columns = 0;
    std::vector<LevelGridCell> cells; // row-major, row 0 first (the far side, +z)

    const LevelGridCell& At(int row, int column) const
    {
        return cells[static_cast<size_t>(row * columns + column)];
    }
};

// Reads a level text. False, with error naming the line and column, when the
// text breaks the format; grid is left untouched then.
bool ParseLevelGrid(const std::string& text, LevelGrid& grid, std::string* error);

struct LevelOrderEntry
{
    int sceneNumber = 0;
    float parSeconds = 0.0f;
};

// Reads the level order: one "<scene number> <par seconds>" a line, in
// level-index order; '#' starts a comment. False with error (line named) on
// a malformed line, a scene number below 1 or above 9999, a par time that is
// not a positive finite number, a scene listed twice, or no entry at all.
bool ParseLevelOrder(const std::string& text, std::vector<LevelOrderEntry>& order, std::string* error);

// The level sources of a folder: its "<scene number>.level" files (1 to
// 9999, no leading zero), path by scene number.
std::map<int, std::string> FindLevelFiles(const std::string& folder);
