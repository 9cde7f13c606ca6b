#pragma once
// The engine bridge: the plain functions through which the application shell
// (AppController) and the graphics device reach the engine and the platform.
// The shell never touches engine objects directly. Main thread only.

#include <cstddef>
#include <string>
#include <vector>

class GfxDevice;
struct PlatformTouch;

// Engine start with the application bundle at bundlePath: the data folder is
// its "Data" folder, the script assemblies lie in "Data/Managed". False when
// a stage failed: its console line is kept as the start failure
// (iPhoneStartFailed) and the shell quits:
//   "   mono intialization failed\n"       the scripting runtime
//   "   engine intialization failed\n"     player initialisation without graphics
//   "   gfx device intialization failed\n" window, context, surface or device
//   "   gfx intialization failed\n"        player initialisation with graphics
bool iPhoneStartEngine(const char* bundlePath);
// The same with the data folder given apart from the bundle (a desktop
// player started on a data folder of its own).
bool iPhoneStartEngine(const char* bundlePath, const char* dataPath);

// Keeps the failure line(s) of an engine start that failed: the first
// scene's request for the next level refused because that level's file
// cannot be read (PlatformServices::StartFailed) fails it too. Nothing ends
// here: the shell sees GetStartFailure() and quits through its one quit path
// (iPhoneQuit), which prints the lines last and ends with status 1. Only the
// first failure of a run is kept: iPhoneStartEngine starts with none.
void iPhoneStartFailed(const std::string& failure);
// The kept start failure; empty while the start has not failed.
const std::string& GetStartFailure();

// The stages of iPhoneStartEngine without keeping the failure: the failure line of the
// stage that failed (nothing printed), or an empty string on success.
std::string RunEngineStartStages(const std::string& bundlePath, const std::string& dataPath);

// Reads the data build's record of the data folder (GetDataFolderRecord,
// FileRecord.h), which the serialized files are compared with as they are
// opened. A folder without one says once that its files were not checked and
// starts all the same; a record that does not read is a start failure: its
// line, "   data file record <path> could not be read: <why>\n".
std::string LoadDataFolderRecord(const std::string& dataPath);

// What the walk of the script assemblies' folder found.
struct ScriptFolderScan
{
    // The regular files (links to one too), named relative to the folder, sorted.
    std::vector<std::string> files;
    // One line for each entry the scripting runtime must not be started on.
    std::string refused;
    // The links to folders outside it, left out: "<name> (to <target>)", sorted.
    std::vector<std::string> linksOut;
    // Folders read, the folder itself included.
    size_t foldersVisited = 0;
};

// Walks the script assemblies' folder (managedPath), reading each folder below
// it once (by device and inode). Links to files are followed; links to
// folders are not: one leading into the folder (to ".", to a folder of it) is
// left alone, as its folder is walked under its own name, and one leading out
// of it is left out (linksOut). Anything that is neither a regular file nor a
// folder is refused ("   <path> in the script assemblies' folder is not a
// regular file: it is a FIFO"), except the symbols of an assembly the record
// lists (recorded: the record's names in "Managed"); so is a folder it can
// search but not read, which may hold anything ("   <path> in the script
// assemblies' folder cannot be read: Permission denied"). A folder it cannot
// search is passed by: nothing in it can be opened.
ScriptFolderScan ScanScriptAssemblyFolder(const std::string& managedPath,
                                          const std::vector<std::string>& recorded);

// What in the Managed folder the scripting runtime must not be started on,
// one line each: anything below it that is neither a regular file nor a
// folder, whatever its name ("   <path> in the script assemblies' folder is
// not a regular file: it is a FIFO"; the runtime opens files there itself and
// would wait on one for good; ScanScriptAssemblyFolder), and any folder there
// that can be searched but not read, except the symbols
// of an assembly the record lists, which the assembly's load leaves out; else
// the files that differ from the record read by LoadDataFolderRecord, symbols
// left to the load ("   script assembly <path> could not be loaded: it is
// damaged (...)"). The links there to folders outside it are named in one
// warning as left out, and the regular files there that the record does not
// list in another (the names past about 4,000 characters counted: "... and
// 812 more"). Empty when nothing is refused. The engine start fails on these
// before the scripting runtime starts.
std::string ScriptAssemblyFolderRefusals(const std::string& managedPath);

// The screen orientation the engine start applies for the player settings'
// default orientation: 0 -> 1, 1 -> 2, 2 -> 4, 3 -> 3, anything else -> 0
// (which keeps the orientation but applies the resolution again).
int MapPlayerSettingsOrientation(int defaultScreenOrientation);

// Once per paced frame, in this order; both do nothing while the player is
// paused. The frame ends by writing the saved preferences when a value
// changed (PlayerPrefs::SyncChanges).
void iPhoneInputStep();
void iPhoneFrame();

// Pauses (player pause state 2) or resumes (0), then writes the saved
// preferences.
void iPhonePause(bool pause);
// The player quits from here on (iPhoneQuit follows): a plugin's view that
// ends meanwhile, a box closed unanswered, does not resume it, nor does one
// that opens pause it. The next engine start ends this.
void iPhoneBeginQuit();
// The quit sequence with full clean-up; scripts cannot refuse it.
void iPhoneQuit();

// One accelerometer sample in g (device frame) with its time stamp in seconds.
void iPhoneAccelerometerEvent(float x, float y, float z, double timestamp);

// A touch event: the touches that changed and every touch of the event.
void iPhoneTouchesBegan(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                        size_t allCount);
void iPhoneTouchesMoved(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                        size_t allCount);
void iPhoneTouchesEnded(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                        size_t allCount);
void iPhoneTouchesCancelled(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                            size_t allCount);

// Creates the main window, its context and surface, then the OpenGL ES 1.x
// device; null when any of them cannot be made. The graphics device creation
// calls it back (through PlatformServices, which the engine start installs).
GfxDevice* InitIPhoneGfxDevice();
// Shows the last rendered frame (the device's present handler).
void iPhonePresentFrame();

// True only for API 1 (OpenGL ES 1.x).
bool IsGLESAPISupported(int api);

// View points times the content scale give pixels; 1.0 until the surface is
// made with a scaled resolution.
void SetContentScale(float scale);
float GetContentScale();

// The player settings' target resolution (0 without player settings).
int GetTargetResolution();

// Seconds since the first call (which returns 0), of a monotonic clock. The
// time manager, the device's timers and downloads read it.
double GetTimeSinceStartup();
// The clock under GetTimeSinceStartup, in seconds; nullptr restores
// CLOCK_MONOTONIC. A fixed-step run installs a clock that advances one frame
// period per frame. Restarts the start-up origin.
using PlatformClock = double (*)();
void SetPlatformClock(PlatformClock clock);

// Always true in the player.
bool IsWorldPlaying();

// Hooks with nothing to do on this platform.
void PlatformBeforeLevelLoad(const std::string& levelPath);
void PlatformPauseHook();

// A process-unique name "<pid>-<c1><c2>", for named semaphores: the first call
// gives "<pid>-01". c2 runs '0'..'z' and then carries into c1.
std::string GenerateUniqueTempName();

// Back to the state at process start (tests).
void ResetEngineBridgeForTests();
