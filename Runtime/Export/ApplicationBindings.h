#pragma once
// Native bodies of the QueltEngine.Application internal calls.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LogAssert.h"

// Queues a level load (by name when index is -1) and returns its managed
// AsyncOperation; null, with the error, when the level is not in the build.
MonoObject* Application_LoadLevelAsync(MonoString* levelName, int index, MonoBoolean additive,
                                       MonoBoolean mustCompleteNextFrame);
MonoBoolean Application_get_isLoadingLevel();
float Application_GetStreamProgressForLevelByName(MonoString* levelName);
int Application_get_streamedBytes();
MonoBoolean Application_get_isEditor();
MonoBoolean Application_get_isWebPlayer();
void Application_Internal_ExternalCall(MonoString* script);
MonoString* Application_get_queltVersion();
MonoBoolean Application_get_webSecurityEnabled();
MonoString* Application_get_webSecurityHostUrl();
void Application_CommitSuicide(int mode);
void Application_SetLogCallbackDefined(MonoBoolean defined, MonoBoolean threaded);
// The background loading thread's priority.
int Application_get_backgroundLoadingPriority();
void Application_set_backgroundLoadingPriority(int priority);

// The log callback SetLogCallbackDefined installs: hands each entry to the
// managed Application.CallLogCallback while the runtime runs, nothing
// otherwise.
void ForwardLogToScripts(const char* message, const char* stackTrace, LogType type);
