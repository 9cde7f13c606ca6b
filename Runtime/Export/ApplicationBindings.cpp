#include "Runtime/Export/ApplicationBindings.h"

#include "Runtime/Export/AsyncOperationBindings.h"
#include "Runtime/Misc/Player.h"
#include "Runtime/Misc/PreloadLevelOperation.h"
#include "Runtime/Misc/PreloadManager.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Threads/ThreadUtility.h"

#include <cstdlib>

namespace
{
const char* const kEngineVersion = "3.0.0f5";
} // namespace

MonoObject* Application_LoadLevelAsync(MonoString* levelName, int index, MonoBoolean additive,
                                       MonoBoolean mustCompleteNextFrame)
{
    const std::string name = MonoStringToStd(levelName);
    PreloadLevelOperation* operation =
        LoadLevelAsyncFromBuild(name, index, additive != 0, mustCompleteNextFrame != 0);
    if (operation == nullptr)
    {
        ErrorString(
            Format("Level %s couldn't be loaded because it has not been added to the build settings.\n"
                   "To add a level to the build settings use the menu File->Build Settings...",
                   name.c_str()));
        return nullptr;
    }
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

float Application_GetStreamProgressForLevelByName(MonoString*)
{
    return 1.0f;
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

void Application_Internal_ExternalCall(MonoString* script)
{
    LogString(Format("External Call: %s", MonoStringToStd(script).c_str()));
}

MonoString* Application_get_queltVersion()
{
    return CreateMonoString(kEngineVersion);
}

MonoBoolean Application_get_webSecurityEnabled()
{
    return 0;
}

MonoString* Application_get_webSecurityHostUrl()
{
    return CreateMonoString("");
}

void Application_CommitSuicide(int mode)
{
    switch (mode)
    {
    case 0:
        ConsolePrintf("Committing suicide -- Intentionally Dereferencing NULL pointer\n");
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

void Application_SetLogCallbackDefined(MonoBoolean defined, MonoBoolean threaded)
{
    SetLogCallback(defined != 0 ? &ForwardLogToScripts : nullptr, threaded != 0);
}

void ForwardLogToScripts(const char* message, const char* stackTrace, LogType type)
{
    if (!IsMonoRuntimeRunning())
        return;
    MonoMethod* callLogCallback = GetCommonMonoClasses().callLogCallback;
    if (callLogCallback == nullptr)
        return;
    if (!CurrentThreadIsMainThread())
        AttachCurrentThreadToMonoRuntime();
    int managedType = static_cast<int>(type);
    void* args[] = {CreateMonoString(message), CreateMonoString(stackTrace), &managedType};
    CallStaticMonoMethodNoOut(callLogCallback, args);
}
