/*
 * Answers the managed Application calls, mostly by converting strings and booleans and forwarding
 * to the engine's managers and settings. Where a manager or settings object is fetched as a
 * pointer, its absence is handled with a fallback or by doing nothing. Several answers are
 * constants for this player. The log path runs the other way: SetLogCallbackDefined installs
 * ForwardLogToScripts, which calls from native code into managed code.
 */
#include "Runtime/Export/ApplicationBindings.h"

#include "Runtime/Export/AsyncOperationBindings.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"
#include "Runtime/Utilities/SystemInfo.h"

#include <cstdlib>

namespace
{
const char* const kEngineVersion = "3.0.0f5";
// RuntimePlatform of this player.
const int kPlatformNumber = 8;

PlatformServices& Platform()
{
    return ServiceSlot<PlatformServices>::Get();
}

// Valid indexes run from 0 to the count less one: with three levels, 2 passes while 3 and -1 do
// not. Both by-index streaming queries rely on this test.
bool IsBuildLevelIndex(int index)
{
    return index >= 0 && index < GetBuildLevelCount();
}
} // namespace

void Application_Quit()
{
    // Only a flag is set, so the call returns normally and Application_CancelQuit can still
    // withdraw the request. Without an input manager the request is dropped.
    if (InputManager* input = GetInputManagerPtr())
        input->SetShouldQuit(true);
}

void Application_CancelQuit()
{
    if (InputManager* input = GetInputManagerPtr())
        input->SetShouldQuit(false);
}

int Application_get_loadedLevel()
{
    return GetLoadedLevelIndex();
}

MonoString* Application_get_loadedLevelName()
{
    return CreateMonoStringFromStd(GetLoadedLevelName());
}

MonoObject* Application_LoadLevelAsync(MonoString* levelName, int index, MonoBoolean additive,
                                       MonoBoolean mustCompleteNextFrame)
{
    const std::string name = MonoStringToStd(levelName);
    // Filled in by the load call to tell why it returned no operation; it decides below whether an
    // error is still to be logged.
    LevelRefusal refusal = LevelRefusal::kNone;
    PreloadLevelOperation* operation =
        LoadLevelAsyncFromBuild(name, index, additive != 0, mustCompleteNextFrame != 0, &refusal);
    if (operation == nullptr)
    {
        // Only for a level outside the build: a build level whose file cannot
        // be read was refused with its file named.
        if (refusal == LevelRefusal::kNotInBuild)
            ErrorString(
                Format("Level %s couldn't be loaded because it has not been added to the build settings.\n"
                       "To add a level to the build settings use the menu File->Build Settings...",
                       name.c_str()));
        return nullptr;
    }
    // The wrapper takes over the operation's reference, so nothing is released here, even if no
    // wrapper can be made.
    return CreateManagedAsyncOperation(operation);
}

MonoBoolean Application_get_isLoadingLevel()
{
    return IsLoadingLevel() ? 1 : 0;
}

int Application_get_backgroundLoadingPriority()
{
    return GetPreloadManager().GetThreadPriority();
}

void Application_set_backgroundLoadingPriority(int priority)
{
    GetPreloadManager().SetThreadPriority(priority);
}

int Application_get_levelCount()
{
    return GetBuildLevelCount();
}

float Application_GetStreamProgressForLevelByName(MonoString*)
{
    return 1.0f;
}

float Application_GetStreamProgressForLevel(int index)
{
    // Loading is all or nothing here, so the result is never a fraction: with three levels, index
    // 2 gives 1 and index 3 gives 0.
    return IsBuildLevelIndex(index) ? 1.0f : 0.0f;
}

MonoBoolean Application_CanStreamedLevelBeLoadedByName(MonoString* levelName)
{
    const std::string name = MonoStringToStd(levelName);
    const BuildSettings* build = GetBuildSettingsPtr();
    // The build's level list is asked first, with -1 meaning no such level. Missing build settings
    // are not a failure: the file check below still decides.
    if (build != nullptr && build->GetLevelIndexByName(name) != -1)
        return 1;
    return HasBuildPlayerFile(name) ? 1 : 0;
}

MonoBoolean Application_CanStreamedLevelBeLoaded(int index)
{
    return IsBuildLevelIndex(index) ? 1 : 0;
}

MonoBoolean Application_get_isPlaying()
{
    return Platform().IsWorldPlaying() ? 1 : 0;
}

int Application_get_streamedBytes()
{
    return 0;
}

MonoBoolean Application_get_isEditor()
{
    return 0;
}

MonoBoolean Application_get_isWebPlayer()
{
    return 0;
}

int Application_get_platform()
{
    return kPlatformNumber;
}

void Application_CaptureScreenshot(MonoString* fileName)
{
    // The temporary string lives only to the end of this statement, so the character pointer is
    // valid just for the duration of the call.
    RequestScreenshot(MonoStringToStd(fileName).c_str());
}

MonoBoolean Application_get_runInBackground()
{
    return GetPlayerRunInBackground() ? 1 : 0;
}

void Application_set_runInBackground(MonoBoolean run)
{
    SetPlayerRunInBackground(run != 0);
}

MonoString* Application_get_dataPath()
{
    // The desktop player takes its data folder from the command line; the
    // bundle's "Data" folder is the default.
    const std::string& dataFolder = GetPlayerDataFolder();
    // A folder given as a relative path is made absolute, so scripts do not depend on the working
    // directory.
    if (!dataFolder.empty())
        return CreateMonoStringFromStd(PathToAbsolutePath(dataFolder));
    return CreateMonoStringFromStd(AppendPathName(GetAppBundlePathCopy(), "Data"));
}

MonoString* Application_get_srcValue()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return CreateMonoStringFromStd(settings != nullptr ? settings->GetSrcValue() : std::string());
}

MonoString* Application_get_absoluteURL()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return CreateMonoStringFromStd(settings != nullptr ? settings->GetAbsoluteURL() : std::string());
}

void Application_Internal_ExternalCall(MonoString* script)
{
    // The script text is only written to the log; nothing here runs it.
    LogString(Format("External Call: %s", MonoStringToStd(script).c_str()));
}

MonoString* Application_get_queltVersion()
{
    return CreateMonoString(kEngineVersion);
}

int Application_GetBuildQueltVersion()
{
    const BuildSettings* build = GetBuildSettingsPtr();
    return build != nullptr ? static_cast<int>(build->GetNumericVersion()) : 0;
}

int Application_GetNumericQueltVersion(MonoString* version)
{
    // Uses the same packing as the build's own version, so a script can compare this number with
    // the one from Application_GetBuildQueltVersion.
    return static_cast<int>(GetNumericVersion(MonoStringToStd(version)));
}

MonoBoolean Application_get_webSecurityEnabled()
{
    return 0;
}

MonoString* Application_get_webSecurityHostUrl()
{
    return CreateMonoString("");
}

void Application_OpenURL(MonoString* url)
{
    Platform().OpenURL(MonoStringToStd(url));
}

void Application_CommitSuicide(int mode)
{
    // Ends or disturbs the process on purpose, by mode. Modes 0 and 2 need no break, since
    // std::abort does not return.
    switch (mode)
    {
    case 0:
        ConsolePrintf("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
        // Despite the printed text no pointer is dereferenced: the process ends through abort,
        // without running destructors or exit handlers.
        std::abort();
    case 1:
        QUELT_LOG_AT("Intentionally caused fatal error", kLogModeFatalData, 0);
        return;
    case 2:
        std::abort();
    default:
        return;
    }
}

int Application_get_targetFrameRate()
{
    return GetTargetFrameRate();
}

void Application_set_targetFrameRate(int rate)
{
    SetTargetFrameRate(rate);
}

int Application_get_systemLanguage()
{
    return GetSystemLanguage();
}

void Application_SetLogCallbackDefined(MonoBoolean defined, MonoBoolean threaded)
{
    // A null function removes the callback, so log entries stop reaching scripts.
    SetLogCallback(defined != 0 ? &ForwardLogToScripts : nullptr, threaded != 0);
}

void ForwardLogToScripts(const char* message, const char* stackTrace, LogType type)
{
    // Entries can be logged while the runtime is not running, and no managed string may be created
    // then. This test therefore comes before any other Mono work.
    if (!IsMonoRuntimeRunning())
        return;
    MonoMethod* callLogCallback = GetCommonMonoClasses().callLogCallback;
    // Without the managed method there is nobody to receive the entry, so it is dropped before any
    // string is allocated.
    if (callLogCallback == nullptr)
        return;
    // A thread must be attached to Mono before it allocates managed objects or runs managed code,
    // so this has to precede the strings below. The main thread is taken to be attached already.
    if (!CurrentThreadIsMainThread())
        AttachCurrentThreadToMonoRuntime();
    // Copied into an int so that the argument list can hold the address of a value of the managed
    // parameter's size.
    int managedType = static_cast<int>(type);
    // Strings are passed as the object pointers themselves, while a value type is passed by
    // address. The order must match the managed method's parameters, and managedType must outlive
    // the call.
    void* args[] = {CreateMonoString(message), CreateMonoString(stackTrace), &managedType};
    CallStaticMonoMethodNoOut(callLogCallback, args);
}
