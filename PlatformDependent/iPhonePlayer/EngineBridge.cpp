#include "PlatformDependent/iPhonePlayer/EngineBridge.h"

#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/DeviceGlue.h"
#include "PlatformDependent/iPhonePlayer/KeyboardOverlay.h"
#include "PlatformDependent/iPhonePlayer/PlayerPlatformServices.h"
#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "PlatformDependent/iPhonePlayer/ScriptMessageDelivery.h"
#include "PlatformDependent/iPhonePlayer/WindowSurface.h"
#include "PlatformDependent/iPhonePlayer/iPhoneInput.h"
#include "PlatformDependent/iPhonePlayer/iPhoneWWW.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingService.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
float gContentScale = 1.0f;
std::string gStartFailure; // the lines of a failed engine start
bool gQuitBegun = false;   // iPhoneBeginQuit: the plugins' views pause nothing
const bool gWorldIsPlaying = true;

double MonotonicSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

PlatformClock gClock = &MonotonicSeconds;
bool gClockStarted = false;
double gClockStart = 0.0;

int gUniqueFirst = '0';
int gUniqueSecond = '0';

// The plugins' anti-aliasing switch; the device follows the framebuffer it
// must draw into.
void SetMainSurfaceMSAA(bool enable, int samples)
{
    SetSurfaceMSAA(enable, samples);
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->SetScreenFramebuffer(GetSurfaceDrawFramebuffer(GetMainWindowSurface()));
}

// What the plugins ask of the player.
class PlayerPluginHost final : public PluginHostServices
{
public:
    void PausePlayer(bool pause) override
    {
        if (!gQuitBegun)
            iPhonePause(pause);
    }
    void SetSurfaceMSAA(bool enable, int samples) override { SetMainSurfaceMSAA(enable, samples); }
    bool WriteScreenshot(const std::string& path) override { return CaptureScreenshotNow(path); }
    // Answers go only to an object the running game has.
    bool HasMessageListener(const char* object) override { return ScriptMessageObjectExists(object); }
};

// The one place where the platform is plugged into the engine.
void InstallPlatformHooks()
{
    ServiceSlot<PlatformServices>::Install(&GetPlayerPlatformServices());
    static PlayerPluginHost s_PluginHost;
    ServiceSlot<PluginHostServices>::Install(&s_PluginHost);
    SetScriptMessageReceiver(&GetBehaviourMessageReceiver());
}
} // namespace

namespace
{
// A name in the script assemblies' folder, or one that a data file lists
// there, as a start line shows it, at most (PrintableText): anyone's bytes.
constexpr size_t kMaxShownScriptNameBytes = 512;

// The path of the file name names below folder, as a start line shows it.
std::string ShownScriptPath(const std::string& folder, const std::string& name)
{
    return AppendPathName(PrintablePath(folder), PrintableText(name, kMaxShownScriptNameBytes));
}

// Why the script assembly at path did not load: the system's reason when it
// cannot be read, else that the runtime refused its contents.
std::string AssemblyFailureReason(const std::string& path)
{
    FileOpenError opened;
    const int fd = OpenRegularFile(path, false, &opened);
    if (fd < 0)
        return opened.Describe();
    char byte = 0;
    const bool readable = read(fd, &byte, 1) >= 0;
    const int error = errno;
    close(fd);
    if (!readable)
        return std::strerror(error);
    return "it is not a script assembly the runtime can load";
}

// The data's scripts live in the assemblies it lists: without the engine's no
// script runs, and without the game's none of its behaviours does, and the
// player would only show a blank screen. The manager loads a game assembly
// only when its file is there; the player needs every one the data lists,
// except the editor's (index 1), which a player never loads. One line per
// assembly that did not load; empty when all did.
std::string UnloadedScriptAssemblies(const std::string& managedPath)
{
    MonoManager* mono = GetMonoManagerPtr();
    if (mono == nullptr)
        return std::string();
    const std::vector<std::string>& names = mono->GetAssemblyNames();
    std::string lines;
    for (size_t i = 0; i < names.size(); ++i)
    {
        if (i == 1 || mono->GetAssemblyImage(static_cast<int>(i)) != nullptr)
            continue;
        const std::string path = AppendPathName(managedPath, names[i]);
        lines += Format("   script assembly %s could not be loaded: %s\n",
                        ShownScriptPath(managedPath, names[i]).c_str(), AssemblyFailureReason(path).c_str());
        // Without the engine's assembly none of the others is loaded either.
        if (i == 0)
            break;
    }
    return lines;
}
} // namespace

std::string LoadDataFolderRecord(const std::string& dataPath)
{
    DataFolderRecord& record = GetDataFolderRecord();
    std::string error;
    const DataFolderRecord::Coverage coverage = record.Load(dataPath, error);
    if (!error.empty())
        return Format("   data file record %s could not be read: %s\n",
                      PrintablePath(record.GetRecordPath()).c_str(), error.c_str());
    // A folder the data build did not make (or an earlier build) starts all
    // the same: what is not compared is said once.
    if (coverage == DataFolderRecord::Coverage::kNothing)
        WarningString(Format("The data files and script assemblies in %s were not checked: it has no record "
                             "of them (%s)",
                             PrintablePath(dataPath).c_str(), kDataFileRecordName));
    else if (coverage == DataFolderRecord::Coverage::kScriptAssemblies)
        WarningString(Format("The data files in %s were not checked: it has no record of them (%s), only of "
                             "its script assemblies",
                             PrintablePath(dataPath).c_str(), kDataFileRecordName));
    return std::string();
}

namespace
{

// True for "<assembly><kScriptSymbolsSuffix>" of an assembly the record
// lists in the folder.
bool IsSymbolsOfRecordedAssembly(const std::string& name, const std::vector<std::string>& recorded)
{
    if (!name.ends_with(kScriptSymbolsSuffix))
        return false;
    const std::string assembly = std::string(kManagedFolderName) + "/" +
                                 name.substr(0, name.size() - std::strlen(kScriptSymbolsSuffix));
    return std::find(recorded.begin(), recorded.end(), assembly) != recorded.end();
}

// The path with its links resolved; empty when it cannot be.
std::string ResolvedPath(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::string();
    std::string result = resolved;
    std::free(resolved);
    return result;
}

std::string ListedNames(const std::vector<std::string>& names)
{
    // A line's worth, the names escaped (a folder's names are anyone's
    // bytes); a warning is cut at 10,239 characters (Format).
    constexpr size_t kMaxListedBytes = 4000;
    std::string listed;
    size_t shown = 0;
    for (; shown < names.size(); ++shown)
    {
        if (shown != 0 && listed.size() + names[shown].size() > kMaxListedBytes)
            break;
        listed += (shown == 0 ? "" : ", ") + PrintableText(names[shown], kMaxListedBytes);
    }
    if (shown < names.size())
        listed += Format(" and %zu more", names.size() - shown);
    return listed;
}

// Whether a path through the folder can be opened: without search permission
// nothing in it can, whatever its listing holds.
bool CanSearchFolder(const std::string& path)
{
    struct stat status;
    return stat((path + "/.").c_str(), &status) == 0 || errno != EACCES;
}

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    if (path.empty() || folder.empty())
        return false;
    if (folder == "/")
        return true;
    return path == folder || (path.starts_with(folder) && path[folder.size()] == '/');
}
} // namespace

ScriptFolderScan ScanScriptAssemblyFolder(const std::string& managedPath,
                                          const std::vector<std::string>& recorded)
{
    ScriptFolderScan scan;
    struct stat rootStatus;
    if (stat(managedPath.c_str(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode))
        return scan;
    const std::string root = ResolvedPath(managedPath);
    // Each folder once, by device and inode: a folder mounted again below
    // itself is not walked twice.
    std::set<std::pair<dev_t, ino_t>> visited = {{rootStatus.st_dev, rootStatus.st_ino}};
    struct Folder
    {
        std::string path;
        std::string name; // relative to the script assemblies' folder
    };
    std::vector<Folder> pending = {{managedPath, std::string()}};
    // A folder that can be searched but not read may hold anything the
    // runtime can open (a FIFO it would wait on for good): it is refused,
    // not taken as empty. One that cannot be searched is passed by, as
    // nothing in it can be opened.
    const auto refuseUnreadable = [&](const Folder& folder, int error)
    {
        scan.refused += folder.name.empty()
                            ? Format("   the script assemblies' folder %s cannot be read: %s\n",
                                     PrintablePath(managedPath).c_str(), std::strerror(error))
                            : Format("   %s in the script assemblies' folder cannot be read: %s\n",
                                     ShownScriptPath(managedPath, folder.name).c_str(), std::strerror(error));
    };
    while (!pending.empty())
    {
        const Folder folder = std::move(pending.back());
        pending.pop_back();
        if (!CanSearchFolder(folder.path))
            continue;
        DIR* dir = opendir(folder.path.c_str());
        if (dir == nullptr)
        {
            refuseUnreadable(folder, errno);
            continue;
        }
        ++scan.foldersVisited;
        std::vector<std::string> entries;
        errno = 0;
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.push_back(entry->d_name);
        const int listError = errno;
        closedir(dir);
        if (listError != 0)
        {
            refuseUnreadable(folder, listError);
            continue;
        }
        std::sort(entries.begin(), entries.end());
        std::vector<Folder> below;
        for (const std::string& entry : entries)
        {
            const std::string entryPath = AppendPathName(folder.path, entry);
            const std::string entryName = folder.name.empty() ? entry : folder.name + "/" + entry;
            struct stat status;
            if (lstat(entryPath.c_str(), &status) != 0)
            {
                // Gone since the listing: nothing to open. Listed but not
                // looked at: said once.
                if (errno == ENOENT)
                    continue;
                refuseUnreadable(folder, errno);
                break;
            }
            const bool link = S_ISLNK(status.st_mode);
            // A link to nothing reaches the runtime as nothing.
            if (link && stat(entryPath.c_str(), &status) != 0)
                continue;
            if (S_ISREG(status.st_mode))
                scan.files.push_back(entryName);
            else if (S_ISDIR(status.st_mode) && link)
            {
                // Not followed: what a link into the folder leads to is
                // walked under its own name; one out of it (a link to "/",
                // to the data folder) is left out, as the runtime opens no
                // folder through a link there.
                const std::string target = ResolvedPath(entryPath);
                if (!IsInsideFolder(target, root))
                    scan.linksOut.push_back(
                        Format("%s (to %s)", entryName.c_str(), target.empty() ? "nothing" : target.c_str()));
            }
            else if (S_ISDIR(status.st_mode))
            {
                if (visited.insert({status.st_dev, status.st_ino}).second)
                    below.push_back({entryPath, entryName});
            }
            else if (!IsSymbolsOfRecordedAssembly(entryName, recorded))
                scan.refused += Format(
                    "   %s in the script assemblies' folder is not a regular file: it is %s\n",
                    ShownScriptPath(managedPath, entryName).c_str(), DescribeNonRegularFile(status.st_mode));
        }
        pending.insert(pending.end(), std::make_move_iterator(below.rbegin()),
                       std::make_move_iterator(below.rend()));
    }
    std::sort(scan.files.begin(), scan.files.end());
    std::sort(scan.linksOut.begin(), scan.linksOut.end());
    return scan;
}

std::string ScriptAssemblyFolderRefusals(const std::string& managedPath)
{
    // The runtime opens files of its own here (the class libraries it looks
    // for beside the assemblies, their configuration and symbols): one that
    // is not a regular file would block its open for good, whatever its name.
    DataFolderRecord& record = GetDataFolderRecord();
    const std::string prefix = std::string(kManagedFolderName) + "/";
    const std::vector<std::string> recorded = record.GetNamesIn(kManagedFolderName);
    const ScriptFolderScan scan = ScanScriptAssemblyFolder(managedPath, recorded);
    if (!scan.refused.empty())
        return scan.refused;
    const std::vector<std::string>& files = scan.files;
    if (!scan.linksOut.empty())
        WarningString(Format("Links in the script assemblies' folder %s to folders outside it are left out "
                             "(the scripting runtime opens no folder through a link there): %s",
                             PrintablePath(managedPath).c_str(), ListedNames(scan.linksOut).c_str()));

    if (record.GetCoverage() != DataFolderRecord::Coverage::kNothing)
    {
        const std::string recordName = GetLastPathNameComponent(record.GetRecordPath());
        std::vector<std::string> unlisted;
        for (const std::string& file : files)
            if (std::find(recorded.begin(), recorded.end(), prefix + file) == recorded.end() &&
                file != kManagedFileRecordName)
                unlisted.push_back(file);
        // The runtime may load such a file (an assembly of the same name as
        // one it looks for elsewhere): said once, the start goes on.
        if (!unlisted.empty())
            WarningString(Format(
                "Files in the script assemblies' folder %s that the data build did not write "
                "(%s does not list them): %s",
                PrintablePath(managedPath).c_str(), recordName.c_str(), ListedNames(unlisted).c_str()));
    }

    std::string lines;
    for (const std::string& name : recorded)
    {
        // Symbols are optional: damaged ones are left out when their assembly
        // loads (LoadScriptAssembly).
        if (name.ends_with(kScriptSymbolsSuffix))
            continue;
        // A file that is gone or cannot be read is reported when it fails to
        // load, with the system's reason.
        const std::string damage = record.FindDamage(name);
        if (!damage.empty())
            lines += Format("   script assembly %s could not be loaded: %s\n",
                            ShownScriptPath(managedPath, name.substr(prefix.size())).c_str(), damage.c_str());
    }
    return lines;
}

int MapPlayerSettingsOrientation(int defaultScreenOrientation)
{
    switch (defaultScreenOrientation)
    {
    case 0:
        return 1;
    case 1:
        return 2;
    case 2:
        return 4;
    case 3:
        return 3;
    default:
        return 0;
    }
}

std::string RunEngineStartStages(const std::string& bundlePath, const std::string& dataPath)
{
    const std::string applicationPath = bundlePath;
    const std::string managedPath = AppendPathName(dataPath, "Managed");
    InstallPlatformHooks();

    // The runtime stops the process on some damaged assemblies: they are
    // compared with the data build's record before it reads any.
    const std::string unrecorded = LoadDataFolderRecord(dataPath);
    if (!unrecorded.empty())
        return unrecorded;
    const std::string refused = ScriptAssemblyFolderRefusals(managedPath);
    if (!refused.empty())
        return refused;
    if (!ServiceSlot<ScriptingService>::Get().InitializeRuntime({managedPath}, managedPath))
        return "   mono intialization failed\n";
    if (!PlayerInitEngineNoGraphics(dataPath, applicationPath))
        return "   engine intialization failed\n";
    const std::string builtin = PlayerBuiltinResourcesFailure();
    if (!builtin.empty())
        return "   " + builtin + "\n";
    if (!InitializeGfxDevice())
        return "   gfx device intialization failed\n";
    if (!PlayerInitEngineGraphics(false))
        return "   gfx intialization failed\n";
    const std::string unloaded = UnloadedScriptAssemblies(managedPath);
    if (!unloaded.empty())
        return unloaded;

    InputInit();
    PlayerLoadFirstLevel();
    GetGfxDevice().GetFrameStats().runTimer.SetRunning(true);

    const PlayerSettings* settings = GetPlayerSettingsPtr();
    SetScreenOrientation(
        MapPlayerSettingsOrientation(settings != nullptr ? settings->defaultScreenOrientation : 0));
    return std::string();
}

bool iPhoneStartEngine(const char* bundlePath)
{
    const std::string bundle = bundlePath != nullptr ? bundlePath : "";
    return iPhoneStartEngine(bundle.c_str(), AppendPathName(bundle, "Data").c_str());
}

bool iPhoneStartEngine(const char* bundlePath, const char* dataPath)
{
    // A run starts here: a failure kept from an earlier run in this process
    // (tests run several) is not this one's.
    gStartFailure.clear();
    gQuitBegun = false;
    const std::string failure =
        RunEngineStartStages(bundlePath != nullptr ? bundlePath : "", dataPath != nullptr ? dataPath : "");
    if (failure.empty())
        return true;
    iPhoneStartFailed(failure);
    return false;
}

void iPhoneStartFailed(const std::string& failure)
{
    // The first failure is the cause; what fails after it follows from it.
    if (gStartFailure.empty())
        gStartFailure = failure;
    // A failure before the graphics device leaves the headless shell's
    // driver load running; the quit must not tear things down under it.
    HeadlessContextGLES::FinishDisplayInitialization();
}

const std::string& GetStartFailure()
{
    return gStartFailure;
}

void iPhoneInputStep()
{
    if (GetPlayerPause() == kPlayerRunning)
        UpdateTouchesForNewFrame();
}

void iPhoneFrame()
{
    if (GetPlayerPause() != kPlayerRunning)
        return;
    PlayerLoop();
    // What the frame saved reaches the disk now, not at the next pause.
    PlayerPrefs::SyncChanges();
}

void iPhonePause(bool pause)
{
    SetPlayerPause(pause ? kPlayerPaused : kPlayerRunning);
    PlayerPrefs::Sync();
}

void iPhoneBeginQuit()
{
    gQuitBegun = true;
}

void iPhoneQuit()
{
    iPhoneBeginQuit();
    PlayerCleanup(true, true);
    // The data folder's record goes with the engine that read it.
    GetDataFolderRecord().Clear();
    ShutdownWWWConnections();
    // The plugins' files written in the background reach the disk before the
    // process ends; one line names what is not saved, the preferences too.
    FlushBackgroundFileWriters(kQuitWriteSeconds, PlayerPrefs::TakeNotSavedAtQuit());
}

void iPhoneAccelerometerEvent(float x, float y, float z, double timestamp)
{
    OnAccelerometerSample(Vector3f(x, y, z), timestamp);
}

void iPhoneTouchesBegan(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                        size_t allCount)
{
    ProcessTouches(changed, changedCount, all, allCount);
}

void iPhoneTouchesMoved(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                        size_t allCount)
{
    ProcessTouches(changed, changedCount, all, allCount);
}

void iPhoneTouchesEnded(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                        size_t allCount)
{
    ProcessTouches(changed, changedCount, all, allCount);
}

void iPhoneTouchesCancelled(const PlatformTouch* changed, size_t changedCount, const PlatformTouch* all,
                            size_t allCount)
{
    ProcessTouches(changed, changedCount, all, allCount);
}

GfxDevice* InitIPhoneGfxDevice()
{
    void* window = nullptr;
    int width = 0, height = 0, api = 0;
    if (!CreateMainWindow(window, width, height, api))
        return nullptr;
    SetMainView(window);
    SetScreenSize(width, height);
    SetRenderWindowRect(Rectf(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)));
    if (api != 1)
        return nullptr;
    GfxDeviceGLES* device = CreateGfxDeviceGLES();
    if (device != nullptr)
        device->SetScreenFramebuffer(GetSurfaceDrawFramebuffer(GetMainWindowSurface()));
    return device;
}

void iPhonePresentFrame()
{
    // The on-screen keyboard's views lie over the game's frame.
    DrawKeyboardOverlay(gContentScale);
    PresentMainSurface();
    // The next frame may go into another framebuffer (a window resized).
    if (GfxDeviceGLES* device = GetGfxDeviceGLES())
        device->SetScreenFramebuffer(GetSurfaceDrawFramebuffer(GetMainWindowSurface()));
}

bool IsGLESAPISupported(int api)
{
    return api == 1;
}

void SetContentScale(float scale)
{
    gContentScale = scale;
}

float GetContentScale()
{
    return gContentScale;
}

int GetTargetResolution()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->targetResolution : 0;
}

double GetTimeSinceStartup()
{
    const double now = gClock();
    if (!gClockStarted)
    {
        gClockStarted = true;
        gClockStart = now;
    }
    return now - gClockStart;
}

void SetPlatformClock(PlatformClock clock)
{
    gClock = clock != nullptr ? clock : &MonotonicSeconds;
    gClockStarted = false;
}

bool IsWorldPlaying()
{
    return gWorldIsPlaying;
}

void PlatformBeforeLevelLoad(const std::string&) {}

void PlatformPauseHook() {}

std::string GenerateUniqueTempName()
{
    ++gUniqueSecond;
    if (gUniqueSecond > 'z')
    {
        gUniqueSecond = '0';
        ++gUniqueFirst;
    }
    char name[32];
    // Past 'z' the first character would leave the printable range (and at
    // 256 end the name early); the count goes on in decimal instead.
    if (gUniqueFirst <= 'z')
        std::snprintf(name, sizeof(name), "%d-%c%c", static_cast<int>(getpid()),
                      static_cast<char>(gUniqueFirst), static_cast<char>(gUniqueSecond));
    else
        std::snprintf(name, sizeof(name), "%d-%d-%c", static_cast<int>(getpid()), gUniqueFirst,
                      static_cast<char>(gUniqueSecond));
    return name;
}

void ResetEngineBridgeForTests()
{
    gContentScale = 1.0f;
    gClock = &MonotonicSeconds;
    gClockStarted = false;
    gClockStart = 0.0;
    gUniqueFirst = '0';
    gUniqueSecond = '0';
    gStartFailure.clear();
    gQuitBegun = false;
}
