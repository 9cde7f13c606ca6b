#include "Runtime/Export/DebugBindings.h"

#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"

int ScriptLogLevelToMode(int level)
{
    switch (level)
    {
    case 0:
        return kLogModeScriptLog;
    case 1:
        return kLogModeScriptWarning;
    default:
        return kLogModeScriptErrorLog;
    }
}

void Debug_Internal_Log(int level, MonoString* message, MonoObject* context)
{
    // The context's instance ID is read from its wrapper without resolving
    // the object, so a destroyed context is still named.
    LogMessageString(MonoStringToStd(message), 0, __FILE__, __LINE__, ScriptLogLevelToMode(level),
                     GetInstanceIDOfMonoWrapper(context), 0);
}
