#pragma once
// The tilt bot: plays the baked game's levels headless, the way a player
// holding the device would. One player run (the scripting runtime starts
// once a process) plays a list of jobs in turn: for each, once the menu is
// up, it loads the level's scene as the level select does (the level's
// index in the level order is the current level), reads the ball's position
// and velocity after every frame and hands the accelerometer sample of the
// push it wants to the application, the path the device's samples take. It
// steers along a route planned on the level's grid source (TiltRoute.h),
// plans again from wherever a fall put the ball back, and ends the job at
// the goal or when the level's time budget runs out.
//
// A planned fall rolls into the nearest hole after the last checkpoint of
// the route (from the start when the level has none) and checks that the
// ball came back at that checkpoint (or the start), then goes on to the goal.
//
// The result of a job is one line (FormatTiltBotResult):
//
//   tiltbot scene=3 route=goal seed=1 noise=0.030 budget=20.50 finished=1 time=12.34
//           frames=756 pickups=2/3 checkpoints=1/1 falls=0 respawn=- rating=3 unlocked=1
//
// (on one line): key=value fields separated by single spaces, after the
// word "tiltbot". budget is the game time the job had; time is the level's own time in seconds (hundredths)
// when finished, else the game time it played; frames the frames played; pickups and checkpoints taken out of
// those in the level; falls the falls into holes; respawn "ok" or "wrong" after the planned fall, "-" without
// one; rating the level's kept rating and unlocked the highest unlocked level index after the run (the saved
// progress). A job the player ended during (a stop signal, its window closed or lost) has finished=0 and
// interrupted=1 after unlocked, its other fields as far as it got. A job that could not play at all has
// finished=0 and a last field error=<reason, spaces as '_'>.

#include "Tools/TiltBot/TiltRoute.h"
#include "Tools/TiltBot/TiltSteering.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct TiltBotJob
{
    std::string scene; // the level's scene name: its decimal scene number
    TiltRouteKind route = TiltRouteKind::kGoal;
    std::uint32_t seed = 1;
    float noise = 0.0f; // standard deviation of the samples' x and y, in g
    // Game time before the job gives up; 0: the level's par time and the 5 s
    // that still rate 2 (kTiltBotParMargin), from the levels folder's
    // order.txt, or kTiltBotUnlistedBudget for a level not in the order.
    double budgetSeconds = 0.0;
};

constexpr double kTiltBotParMargin = 5.0;
constexpr double kTiltBotUnlistedBudget = 120.0;

struct TiltBotResult
{
    std::string scene;
    TiltRouteKind route = TiltRouteKind::kGoal;
    std::uint32_t seed = 1;
    float noise = 0.0f;
    double budgetSeconds = 0.0; // the budget the job had
    bool finished = false;
    float time = 0.0f;
    int frames = 0;
    int pickups = 0;
    int pickupsInLevel = 0;
    int checkpoints = 0;
    int checkpointsInLevel = 0;
    int falls = 0;
    std::string respawn = "-"; // "ok", "wrong" or "-"
    int rating = 0;
    int unlocked = 0;
    bool interrupted = false; // the player ended before the job did
    std::string error;        // why the job could not play; "" when it did
    // Not in the line: the wall time from the load request to the level's
    // first frame, and the CPU time and the wall time of each frame played
    // (all in ms).
    double loadMilliseconds = 0.0;
    std::vector<double> frameCpuMilliseconds;
    std::vector<double> frameWallMilliseconds;
};

struct TiltBotOptions
{
    std::string dataFolder;   // the baked game (mainData, Managed)
    std::string levelsFolder; // the level sources the data was baked from (<scene>.level)
    std::string userFolder;   // saved progress; "" for the default folder
    int scale = 1;            // pixels per point of the 480 x 320 headless screen
    // Steers with the direction keys alone, as a player at the keyboard: a
    // key is held while the push wanted its way is large enough (the keys'
    // tilt then rises and falls as in the window); no sensor noise.
    bool keys = false;
    // Plays in a desktop window in real time instead of headless with fixed
    // steps (needs a display).
    bool window = false;
    TiltSteeringSettings steering;
    // When set, each run's last frame is written there as a PNG named
    // "<scene>-<route>-<seed>.png" (a finished run shows the level-complete
    // screen).
    std::string screenshotFolder;
    // Called after every frame of a job, with the frame of the level (1 for
    // its first); tests look at the engine there.
    std::function<void(const TiltBotJob&, int frame)> onFrame;
    // Called as a job asks for its level to load.
    std::function<void(const TiltBotJob&)> onLoad;
    // Called with each job's result as the job ends (jobs the player never
    // reached too), in job order, so that a run that dies keeps the results
    // reported before it.
    std::function<void(const TiltBotResult&)> onResult;
};

// Runs the player once and plays the jobs in order; one result a job. Once
// a process: the scripting runtime does not start twice.
std::vector<TiltBotResult> RunTiltBot(const TiltBotOptions& options, const std::vector<TiltBotJob>& jobs);

std::string FormatTiltBotResult(const TiltBotResult& result);
// Writes a result line as its run ends: appended whole to the output file
// (outputFile; -1 for none) first, so that a line on out is in the file
// already, then to out, flushed, so that a run that dies after it keeps it
// there too. False when the file did not take the line.
bool WriteTiltBotResultLine(const std::string& line, int outputFile, std::FILE* out);
// Reads a line FormatTiltBotResult wrote; false for any other line.
bool ParseTiltBotResult(const std::string& line, TiltBotResult& result);

// The command line of the TiltBot program and its help text.
const char* GetTiltBotUsage();
