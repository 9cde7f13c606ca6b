#pragma once
// Native bodies of the QueltEngine.Debug internal calls.

#include "Runtime/Mono/MonoTypes.h"

// level 0 log, 1 warning, anything else error; context may be null.
void Debug_Internal_Log(int level, MonoString* message, MonoObject* context);

// The log mode of a script log level.
int ScriptLogLevelToMode(int level);
