#pragma once
// The level order and the par times, generated: every level of a folder is
// measured on its grid (LevelRoute.h), timed by the tilt bot's runs (or, for
// a level the bot has not played, estimated from its route), given a
// difficulty score, and ordered by it; a few easy levels, the breathers,
// open the later pages of the level select instead. The par time is the
// level's time times kParTimeMargin, rounded up to half a second.
// Game/Levels/README.md documents the score, the margin and the breathers.
//
//   std::string text, error;
//   if (MakeLevelOrder("Game/Levels", text, &error)) ... text is order.txt

#include "Tools/PlayerDataBaker/LevelGrid.h"

#include <map>
#include <string>
#include <vector>

constexpr float kParTimeMargin = 2.0f;
constexpr int kLevelsPerPage = 10;
// The files of the levels folder the generator reads besides the levels.
constexpr const char* kBotTimesFile = "bot-times.txt";
constexpr const char* kBreathersFile = "breathers.txt";

// What the score is made of, read from the level's route.
struct LevelMeasures
{
    bool complete = false; // a route reaches the goal
    int moves = 0;         // cells the route crosses
    int turns = 0;         // changes of direction on the route
    int holeSides = 0;     // route cells beside a hole
    int narrowCells = 0;   // route cells with no open floor on either side across the way
    int drops = 0;         // steps down on the route
    int checkpoints = 0;
    int pickups = 0;
};
LevelMeasures MeasureLevel(const LevelGrid& grid);

// A rough time for a level no bot has played: the route at a steady pace,
// with time lost at each turn and beside holes.
float EstimateLevelSeconds(const LevelMeasures& measures);
// The difficulty: the route's length, its turns, hole sides, narrow cells and
// drops, each weighed, plus the level's time (bot or estimate).
float LevelDifficultyScore(const LevelMeasures& measures, float seconds);
// seconds x kParTimeMargin, rounded up to a multiple of 0.5.
float ParTimeFor(float seconds);

// One run of the tilt bot, one line of its output: "tiltbot" and key=value
// fields (the bot's --help has them all).
constexpr const char* kBotLineWord = "tiltbot";
// The runs that time a level: straight through its checkpoints to the goal
// (not collecting every pickup, not falling on purpose).
constexpr const char* kBotGoalRoute = "goal";
struct BotRun
{
    int scene = 0;
    std::string route = kBotGoalRoute;
    bool finished = false;
    float seconds = 0.0f;
    int frames = 0;
    int pickups = 0;
    int checkpoints = 0;
    int falls = 0;
};
// Reads the bot's lines ('#' comments and blank lines skipped). The
// generator needs scene, finished (0 or 1) and time (seconds); frames,
// pickups and checkpoints ("taken/in the level") and falls are checked when
// there; other keys are skipped. False with error (line named) on a line
// that is not a run.
bool ParseBotRuns(const std::string& text, std::vector<BotRun>& runs, std::string* error);
// The level's time from its runs: the median of the finished goal runs; 0
// without one.
float BotSeconds(const std::vector<BotRun>& runs, int scene);

// One level of the order as the generator placed it.
struct PlacedLevel
{
    int scene = 0;
    float seconds = 0.0f; // the bot's, or the estimate
    bool measured = false;
    float score = 0.0f;
    float parSeconds = 0.0f;
    bool breather = false;
};

// Reads the levels, bot times and breathers of the folder and places every
// level. False with error on a level that does not read, has no route to
// its goal or a breather that is not easier than the level before it.
bool PlaceLevels(const std::string& levelsFolder, std::vector<PlacedLevel>& placed, std::string* error);
// The text of order.txt for the placed levels.
std::string LevelOrderText(const std::vector<PlacedLevel>& placed);
// Both of the above.
bool MakeLevelOrder(const std::string& levelsFolder, std::string& text, std::string* error);
