#pragma once
// Native bodies of the QueltEngine.Application internal calls.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LogAssert.h"

#include <string>

// In registration order.
// Set and clear the input manager's quit request; the player's quit handling
// reads it after sending "OnApplicationQuit" (PlayerLoop.h).
void Application_Quit();
void Application_CancelQuit();
int Application_get_loadedLevel();
MonoString* Application_get_loadedLevelName();
// Queues a level load (by name when index is -1) and returns its managed
// AsyncOperation; null, with the error, when the level is not in the build.
MonoObject* Application_LoadLevelAsync(MonoString* levelName, int index, MonoBoolean additive,
                                       MonoBoolean mustCompleteNextFrame);
MonoBoolean Application_get_isLoadingLevel();
int Application_get_levelCount();
// Levels are never streamed here: 1 for any name; by index, 1 for a level of
// the build and 0 outside.
float Application_GetStreamProgressForLevelByName(MonoString* levelName);
float Application_GetStreamProgressForLevel(int index);
int Application_get_streamedBytes();
// A build level of that name (any case) or a streamed level file the
// persistent manager knows.
MonoBoolean Application_CanStreamedLevelBeLoadedByName(MonoString* levelName);
MonoBoolean Application_CanStreamedLevelBeLoaded(int index);
MonoBoolean Application_get_isPlaying();
MonoBoolean Application_get_isEditor();
MonoBoolean Application_get_isWebPlayer();
int Application_get_platform();
// Requests a screenshot of the frame into fileName inside the documents
// folder (RequestScreenshot refuses names that would lead out of it).
void Application_CaptureScreenshot(MonoString* fileName);
MonoBoolean Application_get_runInBackground();
void Application_set_runInBackground(MonoBoolean run);
// The player's data folder, absolute; the bundle's "Data" before start-up.
MonoString* Application_get_dataPath();
MonoString* Application_get_srcValue();
MonoString* Application_get_absoluteURL();
void Application_Internal_ExternalCall(MonoString* script);
MonoString* Application_get_queltVersion();
// The build settings' version packed by GetNumericVersion; 0 without build
// settings.
int Application_GetBuildQueltVersion();
int Application_GetNumericQueltVersion(MonoString* version);
MonoBoolean Application_get_webSecurityEnabled();
MonoString* Application_get_webSecurityHostUrl();
void Application_OpenURL(MonoString* url);
// 0 prints a line and aborts, 1 logs a fatal error, 2 aborts; others do
// nothing.
void Application_CommitSuicide(int mode);
int Application_get_targetFrameRate();
void Application_set_targetFrameRate(int rate);
int Application_get_systemLanguage();
void Application_SetLogCallbackDefined(MonoBoolean defined, MonoBoolean threaded);
// The background loading thread's priority.
int Application_get_backgroundLoadingPriority();
void Application_set_backgroundLoadingPriority(int priority);

// The log callback SetLogCallbackDefined installs: hands each entry to the
// managed Application.CallLogCallback while the runtime runs, nothing
// otherwise.
void ForwardLogToScripts(const char* message, const char* stackTrace, LogType type);
