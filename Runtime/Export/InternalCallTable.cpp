/*
 * Lists the native functions that managed code can call, and registers them with Mono. Each table
 * entry pairs a managed method's full name with the address of a thunk around the native body, and
 * says whether that body may block. RegisterAllInternalCalls walks the table and hands each entry
 * to RegisterInternalCall, which picks the Mono function that fits the kind. Mono finds an
 * internal call by its name when managed code needs it, so the registration has to come before any
 * script uses one of these methods.
 */
#include "Runtime/Export/InternalCallTable.h"

#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Export/ApplicationBindings.h"
#include "Runtime/Export/AsyncOperationBindings.h"
#include "Runtime/Export/AudioSourceBindings.h"
#include "Runtime/Export/ComponentBindings.h"
#include "Runtime/Export/DebugBindings.h"
#include "Runtime/Export/GUIBindings.h"
#include "Runtime/Export/GUIClipBindings.h"
#include "Runtime/Export/GUISettingsBindings.h"
#include "Runtime/Export/GUIStyleBindings.h"
#include "Runtime/Export/GUITextBindings.h"
#include "Runtime/Export/GUIUtilityBindings.h"
#include "Runtime/Export/GameObjectBindings.h"
#include "Runtime/Export/GraphicsBindings.h"
#include "Runtime/Export/IDListBindings.h"
#include "Runtime/Export/InputBindings.h"
#include "Runtime/Export/InternalCallThunk.h"
#include "Runtime/Export/MaterialBindings.h"
#include "Runtime/Export/MonoBehaviourBindings.h"
#include "Runtime/Export/ObjectBindings.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Export/PlayerPrefsBindings.h"
#include "Runtime/Export/RandomBindings.h"
#include "Runtime/Export/RendererBindings.h"
#include "Runtime/Export/ResourcesBindings.h"
#include "Runtime/Export/TextAssetBindings.h"
#include "Runtime/Export/TextureBindings.h"
#include "Runtime/Export/TimeBindings.h"
#include "Runtime/Export/TransformBindings.h"
#include "Runtime/Export/WWWBindings.h"
#include "Runtime/Export/iPhoneKeyboardBindings.h"
#include "Runtime/Export/iPhoneSettingsBindings.h"
#include "Runtime/Math/MathInternalCalls.h"
#include "Runtime/Mono/MonoIncludes.h"

#include <iterator>

// Builds one table entry: name, thunk address, kind, in the field order of InternalCallEntry. The
// class and method must be string literals, because the compiler joins them: "GUIStyle" and "Init"
// give "QueltEngine.GUIStyle::Init", and "MonoBehaviour" with ".ctor" gives
// "QueltEngine.MonoBehaviour::.ctor". The body is a separate argument because its name does not
// always follow from the other two, as with MonoBehaviour_CUSTOM_ctor. It is a template argument
// of the thunk, so a missing body stops the build, whereas a misspelt method name compiles and
// shows up only when a script makes the call.
#define QUELT_INTERNAL_CALL_OF_KIND(className, methodName, body, kind)                                       \
    {                                                                                                        \
        "QueltEngine." className "::" methodName, InternalCallThunk<&body>::Address(), kind                  \
    }
// A body that never waits (see InternalCallTable.h).
#define QUELT_INTERNAL_CALL(className, methodName, body)                                                     \
    QUELT_INTERNAL_CALL_OF_KIND(className, methodName, body, kInternalCallDirect)
// A body that may block: I/O, locks, waits, loading, the console.
#define QUELT_BLOCKING_INTERNAL_CALL(className, methodName, body)                                            \
    QUELT_INTERNAL_CALL_OF_KIND(className, methodName, body, kInternalCallBlocking)

namespace
{
// Classes in case-insensitive alphabetical order; within a class the order of
// the managed API's generator. Every body runs inside its InternalCallThunk,
// which catches the C++ exception a raise throws and any other a body lets
// out, and turns it into the script's managed exception: the engine's one
// deliberate use of C++ exceptions, contained in the thunk. A body that may
// block is registered with QUELT_BLOCKING_INTERNAL_CALL; the convention is
// written out in InternalCallTable.h.
const InternalCallEntry kInternalCalls[] = {
    QUELT_INTERNAL_CALL("Animation", "Play", Animation_Play),
    QUELT_INTERNAL_CALL("Animation", "GetStateAtIndex", Animation_GetStateAtIndex),
    QUELT_INTERNAL_CALL("Animation", "GetStateCount", Animation_GetStateCount),
    QUELT_INTERNAL_CALL("AnimationCurve", "Cleanup", AnimationCurve_Cleanup),
    QUELT_INTERNAL_CALL("AnimationEvent", "Destroy", AnimationEvent_Destroy),
    QUELT_INTERNAL_CALL("Application", "Quit", Application_Quit),
    QUELT_INTERNAL_CALL("Application", "CancelQuit", Application_CancelQuit),
    QUELT_INTERNAL_CALL("Application", "get_loadedLevel", Application_get_loadedLevel),
    QUELT_INTERNAL_CALL("Application", "get_loadedLevelName", Application_get_loadedLevelName),
    // Queues on the preload manager, under its lock.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "LoadLevelAsync", Application_LoadLevelAsync),
    // Takes the preload queue's lock.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "get_isLoadingLevel", Application_get_isLoadingLevel),
    QUELT_INTERNAL_CALL("Application", "get_levelCount", Application_get_levelCount),
    QUELT_INTERNAL_CALL("Application", "GetStreamProgressForLevelByName",
                        Application_GetStreamProgressForLevelByName),
    QUELT_INTERNAL_CALL("Application", "GetStreamProgressForLevel", Application_GetStreamProgressForLevel),
    QUELT_INTERNAL_CALL("Application", "get_streamedBytes", Application_get_streamedBytes),
    // Asks the persistent manager's file registry, under its lock.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "CanStreamedLevelBeLoadedByName",
                                 Application_CanStreamedLevelBeLoadedByName),
    QUELT_INTERNAL_CALL("Application", "CanStreamedLevelBeLoaded", Application_CanStreamedLevelBeLoaded),
    QUELT_INTERNAL_CALL("Application", "get_isPlaying", Application_get_isPlaying),
    QUELT_INTERNAL_CALL("Application", "get_isEditor", Application_get_isEditor),
    QUELT_INTERNAL_CALL("Application", "get_isWebPlayer", Application_get_isWebPlayer),
    QUELT_INTERNAL_CALL("Application", "get_platform", Application_get_platform),
    // Resolves the path in the file system.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "CaptureScreenshot", Application_CaptureScreenshot),
    QUELT_INTERNAL_CALL("Application", "get_runInBackground", Application_get_runInBackground),
    // Resuming a paused player sends "OnApplicationPause" to scripts.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "set_runInBackground", Application_set_runInBackground),
    QUELT_INTERNAL_CALL("Application", "DontDestroyOnLoad", Object_DontDestroyOnLoad),
    // May ask the file system for the executable's folder.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "get_dataPath", Application_get_dataPath),
    QUELT_INTERNAL_CALL("Application", "get_srcValue", Application_get_srcValue),
    QUELT_INTERNAL_CALL("Application", "get_absoluteURL", Application_get_absoluteURL),
    // Writes to the console.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "Internal_ExternalCall", Application_Internal_ExternalCall),
    QUELT_INTERNAL_CALL("Application", "get_queltVersion", Application_get_queltVersion),
    QUELT_INTERNAL_CALL("Application", "GetBuildQueltVersion", Application_GetBuildQueltVersion),
    QUELT_INTERNAL_CALL("Application", "GetNumericQueltVersion", Application_GetNumericQueltVersion),
    QUELT_INTERNAL_CALL("Application", "get_webSecurityEnabled", Application_get_webSecurityEnabled),
    QUELT_INTERNAL_CALL("Application", "get_webSecurityHostUrl", Application_get_webSecurityHostUrl),
    // Hands the URL to the desktop.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "OpenURL", Application_OpenURL),
    // Writes to the console.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "CommitSuicide", Application_CommitSuicide),
    QUELT_INTERNAL_CALL("Application", "get_targetFrameRate", Application_get_targetFrameRate),
    QUELT_INTERNAL_CALL("Application", "set_targetFrameRate", Application_set_targetFrameRate),
    QUELT_INTERNAL_CALL("Application", "get_systemLanguage", Application_get_systemLanguage),
    QUELT_INTERNAL_CALL("Application", "SetLogCallbackDefined", Application_SetLogCallbackDefined),
    QUELT_INTERNAL_CALL("Application", "get_backgroundLoadingPriority",
                        Application_get_backgroundLoadingPriority),
    // Changes the loading thread's scheduling.
    QUELT_BLOCKING_INTERNAL_CALL("Application", "set_backgroundLoadingPriority",
                                 Application_set_backgroundLoadingPriority),
    // Takes the operation's lock; also runs on the finaliser thread.
    QUELT_BLOCKING_INTERNAL_CALL("AsyncOperation", "InternalDestroy", AsyncOperation_InternalDestroy),
    // The audio calls take the mixer's lock; PlayOneShot may load the clip.
    QUELT_BLOCKING_INTERNAL_CALL("AudioSource", "set_volume", AudioSource_set_volume),
    QUELT_BLOCKING_INTERNAL_CALL("AudioSource", "get_isPlaying", AudioSource_get_isPlaying),
    QUELT_BLOCKING_INTERNAL_CALL("AudioSource", "PlayOneShot", AudioSource_PlayOneShot),
    // The getters that hand out a wrapper bind a new one under the
    // instance-ID map's lock. A wrapper's object is loaded from its file
    // only when it is not in memory, which the objects of the scene always
    // are; so the bodies that only resolve their wrappers are direct calls.
    QUELT_BLOCKING_INTERNAL_CALL("Component", "get_transform", Component_get_transform),
    QUELT_BLOCKING_INTERNAL_CALL("Component", "get_rigidbody", Component_get_rigidbody),
    QUELT_BLOCKING_INTERNAL_CALL("Component", "get_renderer", Component_get_renderer),
    QUELT_BLOCKING_INTERNAL_CALL("Component", "get_audio", Component_get_audio),
    QUELT_BLOCKING_INTERNAL_CALL("Component", "get_collider", Component_get_collider),
    QUELT_BLOCKING_INTERNAL_CALL("Component", "get_gameObject", Component_get_gameObject),
    QUELT_BLOCKING_INTERNAL_CALL("Component", "GetComponent", Component_GetComponent),
    QUELT_INTERNAL_CALL("Component", "get_tag", Component_get_tag),
    // Writes to the console and runs the log callback.
    // Queues the release when the finaliser thread calls it.
    QUELT_BLOCKING_INTERNAL_CALL("Coroutine", "ReleaseCoroutine", Coroutine_ReleaseCoroutine),
    QUELT_BLOCKING_INTERNAL_CALL("Debug", "Internal_Log", Debug_Internal_Log),
    QUELT_BLOCKING_INTERNAL_CALL("GameObject", "get_transform", GameObject_get_transform),
    QUELT_BLOCKING_INTERNAL_CALL("GameObject", "get_animation", GameObject_get_animation),
    QUELT_BLOCKING_INTERNAL_CALL("GameObject", "get_renderer", GameObject_get_renderer),
    QUELT_BLOCKING_INTERNAL_CALL("GameObject", "get_audio", GameObject_get_audio),
    // Activation awakens the components, which may load and run scripts.
    QUELT_BLOCKING_INTERNAL_CALL("GameObject", "set_active", GameObject_set_active),
    QUELT_BLOCKING_INTERNAL_CALL("GameObject", "Find", GameObject_Find),
    QUELT_INTERNAL_CALL("Graphics", "DrawTexture", Graphics_DrawTexture),
    QUELT_INTERNAL_CALL("GUI", "INTERNAL_CALL_Internal_UpdateColors",
                        GUI_INTERNAL_CALL_Internal_UpdateColors),
    QUELT_INTERNAL_CALL("GUI", "Internal_SetEnabled", GUI_Internal_SetEnabled),
    QUELT_INTERNAL_CALL("GUI", "get_depth", GUI_get_depth),
    QUELT_INTERNAL_CALL("GUI", "set_depth", GUI_set_depth),
    // The clip texture and the materials are made on first use.
    QUELT_BLOCKING_INTERNAL_CALL("GUI", "InitializeGUIClipTexture", GUI_InitializeGUIClipTexture),
    QUELT_BLOCKING_INTERNAL_CALL("GUI", "get_blendMaterial", GUI_get_blendMaterial),
    QUELT_BLOCKING_INTERNAL_CALL("GUI", "get_blitMaterial", GUI_get_blitMaterial),
    QUELT_INTERNAL_CALL("GUI", "get_usePageScrollbars", GUI_get_usePageScrollbars),
    QUELT_INTERNAL_CALL("GUI", "InternalRepaintEditorWindow", GUI_InternalRepaintEditorWindow),
    QUELT_INTERNAL_CALL("GUIClip", "INTERNAL_CALL_Push", GUIClip_INTERNAL_CALL_Push),
    QUELT_INTERNAL_CALL("GUIClip", "Pop", GUIClip_Pop),
    QUELT_INTERNAL_CALL("GUIClip", "get_enabled", GUIClip_get_enabled),
    QUELT_INTERNAL_CALL("GUIClip", "INTERNAL_CALL_Unclip_Vector2", GUIClip_INTERNAL_CALL_Unclip_Vector2),
    QUELT_INTERNAL_CALL("GUIClip", "INTERNAL_CALL_Unclip_Rect", GUIClip_INTERNAL_CALL_Unclip_Rect),
    QUELT_INTERNAL_CALL("GUIClip", "INTERNAL_CALL_Clip_Vector2", GUIClip_INTERNAL_CALL_Clip_Vector2),
    QUELT_INTERNAL_CALL("GUIClip", "GetMatrix", GUIClip_GetMatrix),
    // Errors are written to the console.
    QUELT_BLOCKING_INTERNAL_CALL("GUIClip", "INTERNAL_CALL_SetMatrix", GUIClip_INTERNAL_CALL_SetMatrix),
    QUELT_INTERNAL_CALL("GUIClip", "Begin", GUIClip_Begin),
    QUELT_INTERNAL_CALL("GUIClip", "INTERNAL_GetAbsoluteMousePosition",
                        GUIClip_INTERNAL_GetAbsoluteMousePosition),
    QUELT_BLOCKING_INTERNAL_CALL("GUIClip", "End", GUIClip_End),
    QUELT_INTERNAL_CALL("GUIClip", "EndThroughException", GUIClip_EndThroughException),
    QUELT_INTERNAL_CALL("GUISettings", "Internal_GetCursorFlashSpeed",
                        GUISettings_Internal_GetCursorFlashSpeed),
    QUELT_INTERNAL_CALL("GUIStyle", "Init", GUIStyle_Init),
    // Finalisers free the record through the main thread's release queue.
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "Cleanup", GUIStyle_Cleanup),
    // Measuring and drawing may load the font, textures and materials.
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "Internal_GetLineHeight", GUIStyle_Internal_GetLineHeight),
    QUELT_INTERNAL_CALL("GUIStyle", "Internal_ApplyToCache", GUIStyle_Internal_ApplyToCache),
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "Internal_Draw", GUIStyle_Internal_Draw),
    QUELT_INTERNAL_CALL("GUIStyle", "Internal_GetCursorFlashOffset", GUIStyle_Internal_GetCursorFlashOffset),
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "INTERNAL_CALL_Internal_DrawCursor",
                                 GUIStyle_INTERNAL_CALL_Internal_DrawCursor),
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "Internal_DrawWithTextSelection",
                                 GUIStyle_Internal_DrawWithTextSelection),
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "SetDefaultFont", GUIStyle_SetDefaultFont),
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "INTERNAL_CALL_Internal_GetCursorPixelPosition",
                                 GUIStyle_INTERNAL_CALL_Internal_GetCursorPixelPosition),
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "INTERNAL_CALL_Internal_GetCursorStringIndex",
                                 GUIStyle_INTERNAL_CALL_Internal_GetCursorStringIndex),
    QUELT_BLOCKING_INTERNAL_CALL("GUIStyle", "Internal_CalcSize", GUIStyle_Internal_CalcSize),
    QUELT_INTERNAL_CALL("GUIText", "set_text", GUIText_set_text),
    QUELT_INTERNAL_CALL("GUIUtility", "SetDidGUIWindowsEatLastEvent",
                        GUIUtility_SetDidGUIWindowsEatLastEvent),
    QUELT_INTERNAL_CALL("GUIUtility", "get_systemCopyBuffer", GUIUtility_get_systemCopyBuffer),
    QUELT_INTERNAL_CALL("GUIUtility", "set_systemCopyBuffer", GUIUtility_set_systemCopyBuffer),
    // Looks the skin up among the built-in resources, which may load it.
    QUELT_BLOCKING_INTERNAL_CALL("GUIUtility", "Internal_LoadSkin", GUIUtility_Internal_LoadSkin),
    QUELT_INTERNAL_CALL("GUIUtility", "Internal_ExitGUI", GUIUtility_Internal_ExitGUI),
    QUELT_INTERNAL_CALL("GUIUtility", "GetInGameWindowsIDList", GUIUtility_GetInGameWindowsIDList),
    QUELT_INTERNAL_CALL("GUIUtility", "SetHasKeyboardControl", GUIUtility_SetHasKeyboardControl),
    QUELT_INTERNAL_CALL("GUIUtility", "SetKeyboardDirection", GUIUtility_SetKeyboardDirection),
    QUELT_INTERNAL_CALL("GUIUtility", "GetKeyboardDirection", GUIUtility_GetKeyboardDirection),
    QUELT_INTERNAL_CALL("GUIUtility", "CurrentScriptHasKeyboardFocus",
                        GUIUtility_CurrentScriptHasKeyboardFocus),
    QUELT_INTERNAL_CALL("GUIUtility", "GetMouseUsed", GUIUtility_GetMouseUsed),
    QUELT_INTERNAL_CALL("GUIUtility", "SetMouseUsed", GUIUtility_SetMouseUsed),
    QUELT_INTERNAL_CALL("GUIUtility", "SetKeyboardScriptInstanceID", GUIUtility_SetKeyboardScriptInstanceID),
    QUELT_INTERNAL_CALL("GUIUtility", "get_textFieldInput", GUIUtility_get_textFieldInput),
    QUELT_INTERNAL_CALL("GUIUtility", "set_textFieldInput", GUIUtility_set_textFieldInput),
    QUELT_INTERNAL_CALL("GUIUtility", "get_compositionString", GUIUtility_get_compositionString),
    QUELT_INTERNAL_CALL("GUIUtility", "INTERNAL_get_textFieldCursorPos",
                        GUIUtility_INTERNAL_get_textFieldCursorPos),
    QUELT_INTERNAL_CALL("GUIUtility", "INTERNAL_set_textFieldCursorPos",
                        GUIUtility_INTERNAL_set_textFieldCursorPos),
    QUELT_INTERNAL_CALL("IDList", "Internal_SkipToControlID", IDList_Internal_SkipToControlID),
    QUELT_INTERNAL_CALL("IDList", "CalculateNextFromHintList", IDList_CalculateNextFromHintList),
    QUELT_INTERNAL_CALL("IDList", "ResetIdx", IDList_ResetIdx),
    QUELT_INTERNAL_CALL("Input", "get_acceleration", Input_get_acceleration),
    QUELT_INTERNAL_CALL("Input", "GetTouch", Input_GetTouch),
    QUELT_INTERNAL_CALL("Input", "get_touchCount", Input_get_touchCount),
    QUELT_INTERNAL_CALL("iPhoneKeyboard", "Destroy", iPhoneKeyboard_Destroy),
    // Opens the platform keyboard.
    QUELT_BLOCKING_INTERNAL_CALL("iPhoneKeyboard", "iPhoneKeyboard_InternalConstructorHelper",
                                 iPhoneKeyboard_iPhoneKeyboard_InternalConstructorHelper),
    QUELT_INTERNAL_CALL("iPhoneKeyboard", "get_text", iPhoneKeyboard_get_text),
    QUELT_INTERNAL_CALL("iPhoneKeyboard", "get_done", iPhoneKeyboard_get_done),
    QUELT_INTERNAL_CALL("iPhoneKeyboard", "set_autorotateToPortrait",
                        iPhoneKeyboard_set_autorotateToPortrait),
    QUELT_INTERNAL_CALL("iPhoneKeyboard", "set_autorotateToPortraitUpsideDown",
                        iPhoneKeyboard_set_autorotateToPortraitUpsideDown),
    QUELT_INTERNAL_CALL("iPhoneKeyboard", "set_autorotateToLandscapeLeft",
                        iPhoneKeyboard_set_autorotateToLandscapeLeft),
    QUELT_INTERNAL_CALL("iPhoneKeyboard", "set_autorotateToLandscapeRight",
                        iPhoneKeyboard_set_autorotateToLandscapeRight),
    // Tells the window system.
    QUELT_BLOCKING_INTERNAL_CALL("iPhoneSettings", "set_screenCanDarken", iPhoneSettings_set_screenCanDarken),
    QUELT_INTERNAL_CALL("Material", "SetTexture", Material_SetTexture),
    QUELT_INTERNAL_CALL("Material", "INTERNAL_CALL_SetTextureOffset",
                        Material_INTERNAL_CALL_SetTextureOffset),
    QUELT_INTERNAL_CALL("Material", "INTERNAL_CALL_SetTextureScale", Material_INTERNAL_CALL_SetTextureScale),
    QUELT_INTERNAL_CALL("Matrix4x4", "INTERNAL_CALL_Inverse", Matrix4x4_CUSTOM_INTERNAL_CALL_Inverse),
    QUELT_INTERNAL_CALL("Matrix4x4", "INTERNAL_CALL_TRS", Matrix4x4_CUSTOM_INTERNAL_CALL_TRS),
    QUELT_INTERNAL_CALL("MonoBehaviour", "Invoke", MonoBehaviour_Invoke),
    QUELT_INTERNAL_CALL("MonoBehaviour", "CancelInvoke", MonoBehaviour_CancelInvoke),
    // Runs the coroutine's first step.
    QUELT_BLOCKING_INTERNAL_CALL("MonoBehaviour", "StartCoroutine_Auto", MonoBehaviour_StartCoroutine_Auto),
    QUELT_INTERNAL_CALL("MonoBehaviour", "get_useGUILayout", MonoBehaviour_get_useGUILayout),
    QUELT_INTERNAL_CALL("MonoBehaviour", "set_useGUILayout", MonoBehaviour_set_useGUILayout),
    QUELT_INTERNAL_CALL("MonoBehaviour", ".ctor", MonoBehaviour_CUSTOM_ctor),
    QUELT_INTERNAL_CALL("Object", "CompareBaseObjects", Object_CompareBaseObjects),
    // Disables behaviours at once, which runs their OnDisable.
    QUELT_BLOCKING_INTERNAL_CALL("Object", "Destroy", Object_Destroy),
    // May load objects from their files.
    QUELT_BLOCKING_INTERNAL_CALL("Object", "FindObjectsOfType", Object_FindObjectsOfType),
    QUELT_INTERNAL_CALL("Object", "get_name", Object_get_name),
    QUELT_INTERNAL_CALL("Object", "set_name", Object_set_name),
    QUELT_INTERNAL_CALL("Object", "DontDestroyOnLoad", Object_DontDestroyOnLoad),
    QUELT_INTERNAL_CALL("Physics", "INTERNAL_set_gravity", Physics_INTERNAL_set_gravity),
    QUELT_INTERNAL_CALL("Physics", "INTERNAL_CALL_Internal_Raycast", Physics_INTERNAL_CALL_Internal_Raycast),
    // All of PlayerPrefs: the preferences file is read on first use.
    QUELT_BLOCKING_INTERNAL_CALL("PlayerPrefs", "TrySetInt", PlayerPrefs_TrySetInt),
    QUELT_BLOCKING_INTERNAL_CALL("PlayerPrefs", "TrySetFloat", PlayerPrefs_TrySetFloat),
    QUELT_BLOCKING_INTERNAL_CALL("PlayerPrefs", "TrySetSetString", PlayerPrefs_TrySetSetString),
    QUELT_BLOCKING_INTERNAL_CALL("PlayerPrefs", "GetInt", PlayerPrefs_GetInt),
    QUELT_BLOCKING_INTERNAL_CALL("PlayerPrefs", "GetFloat", PlayerPrefs_GetFloat),
    QUELT_BLOCKING_INTERNAL_CALL("PlayerPrefs", "GetString", PlayerPrefs_GetString),
    QUELT_BLOCKING_INTERNAL_CALL("PlayerPrefs", "HasKey", PlayerPrefs_HasKey),
    QUELT_INTERNAL_CALL("Quaternion", "INTERNAL_CALL_Inverse", Quaternion_CUSTOM_INTERNAL_CALL_Inverse),
    QUELT_INTERNAL_CALL("Quaternion", "INTERNAL_CALL_Internal_FromEulerRad",
                        Quaternion_CUSTOM_INTERNAL_CALL_Internal_FromEulerRad),
    QUELT_INTERNAL_CALL("Random", "Range", Random_Range),
    QUELT_INTERNAL_CALL("Random", "RandomRangeInt", Random_RandomRangeInt),
    QUELT_INTERNAL_CALL("Renderer", "set_enabled", Renderer_set_enabled),
    // May load the built-in default material.
    QUELT_BLOCKING_INTERNAL_CALL("Renderer", "get_material", Renderer_get_material),
    QUELT_INTERNAL_CALL("Renderer", "set_material", Renderer_set_material),
    QUELT_INTERNAL_CALL("RenderTexture", "Internal_GetWidth", RenderTexture_Internal_GetWidth),
    QUELT_INTERNAL_CALL("RenderTexture", "Internal_GetHeight", RenderTexture_Internal_GetHeight),
    // May load the asset.
    QUELT_BLOCKING_INTERNAL_CALL("Resources", "Load", Resources_Load),
    QUELT_INTERNAL_CALL("Rigidbody", "INTERNAL_get_velocity", Rigidbody_INTERNAL_get_velocity),
    QUELT_INTERNAL_CALL("Rigidbody", "INTERNAL_set_velocity", Rigidbody_INTERNAL_set_velocity),
    QUELT_INTERNAL_CALL("Rigidbody", "INTERNAL_CALL_AddForce", Rigidbody_INTERNAL_CALL_AddForce),
    QUELT_INTERNAL_CALL("Rigidbody", "INTERNAL_get_position", Rigidbody_INTERNAL_get_position),
    QUELT_INTERNAL_CALL("Rigidbody", "INTERNAL_set_position", Rigidbody_INTERNAL_set_position),
    QUELT_INTERNAL_CALL("Screen", "get_width", Screen_get_width),
    QUELT_INTERNAL_CALL("Screen", "get_height", Screen_get_height),
    // Creates and awakens a native object, which runs the script's Awake.
    QUELT_BLOCKING_INTERNAL_CALL("ScriptableObject", ".ctor", ScriptableObject_CUSTOM_ctor),
    QUELT_BLOCKING_INTERNAL_CALL("TextAsset", "get_text", TextAsset_get_text),
    QUELT_INTERNAL_CALL("Texture", "Internal_GetWidth", Texture_Internal_GetWidth),
    QUELT_INTERNAL_CALL("Texture", "Internal_GetHeight", Texture_Internal_GetHeight),
    QUELT_INTERNAL_CALL("Time", "get_time", Time_get_time),
    QUELT_INTERNAL_CALL("Time", "get_timeSinceLevelLoad", Time_get_timeSinceLevelLoad),
    QUELT_INTERNAL_CALL("Time", "get_deltaTime", Time_get_deltaTime),
    QUELT_INTERNAL_CALL("Time", "get_timeScale", Time_get_timeScale),
    // Logs when the scale is refused.
    QUELT_BLOCKING_INTERNAL_CALL("Time", "set_timeScale", Time_set_timeScale),
    QUELT_INTERNAL_CALL("Time", "get_realtimeSinceStartup", Time_get_realtimeSinceStartup),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_get_position", Transform_INTERNAL_get_position),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_set_position", Transform_INTERNAL_set_position),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_get_rotation", Transform_INTERNAL_get_rotation),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_set_rotation", Transform_INTERNAL_set_rotation),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_get_localRotation", Transform_INTERNAL_get_localRotation),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_set_localRotation", Transform_INTERNAL_set_localRotation),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_CALL_TransformDirection",
                        Transform_INTERNAL_CALL_TransformDirection),
    QUELT_INTERNAL_CALL("Transform", "get_childCount", Transform_get_childCount),
    QUELT_INTERNAL_CALL("Transform", "INTERNAL_CALL_RotateAround", Transform_INTERNAL_CALL_RotateAround),
    QUELT_BLOCKING_INTERNAL_CALL("Transform", "GetChild", Transform_GetChild),
    // The download calls reach the network layer; get_texture decodes the
    // image.
    QUELT_BLOCKING_INTERNAL_CALL("WWW", "DestroyWWW", WWW_DestroyWWW),
    QUELT_BLOCKING_INTERNAL_CALL("WWW", "InitWWW", WWW_InitWWW),
    QUELT_BLOCKING_INTERNAL_CALL("WWW", "get_error", WWW_get_error),
    QUELT_BLOCKING_INTERNAL_CALL("WWW", "get_texture", WWW_get_texture),
};
} // namespace

// Gives other code read access to the table, which is private to this source file. It registers
// nothing and can be called before or after RegisterAllInternalCalls.
const InternalCallEntry* GetInternalCallTable(std::size_t& count)
{
    // The count is taken from the array itself, so a new entry needs no second number changed.
    count = std::size(kInternalCalls);
    // The array has static storage, so the pointer stays valid for the life of the program and
    // must not be freed. The entries are const, and there is no end marker: a reader has to stop
    // at the count.
    return kInternalCalls;
}

// Call this once the Mono runtime can accept registrations and before managed code reaches any of
// the listed methods; a method that Mono cannot find fails with a managed exception at the call.
void RegisterAllInternalCalls()
{
    // Goes through the table in order, but the order has no effect on the result, since Mono finds
    // calls by name. One body may stand behind two names: Object_DontDestroyOnLoad is registered
    // for both Application and Object, and each name gets its own registration.
    for (const InternalCallEntry& entry : kInternalCalls)
        RegisterInternalCall(entry.name, entry.function, entry.kind);
}

// The kind decides how a managed thread enters the body. An ordinary registration makes Mono
// switch the thread's state around the call, so a garbage collection need not wait for a body that
// is blocked. A raw registration leaves that switch out, which makes short calls cheaper, but the
// thread then counts as running managed code throughout, and a body that waited could hold up a
// collection and every thread waiting for it. When a direct body gains a lock, a file access or a
// load, its table entry has to change to the blocking macro as well.
void RegisterInternalCall(const char* name, const void* function, InternalCallKind kind)
{
    // Only the blocking kind takes the ordinary route, and any other value goes to the raw one, so
    // a new kind would need its own branch here. For example, "QueltEngine.GUIStyle::Cleanup" is
    // listed as blocking and goes to mono_add_internal_call, while "QueltEngine.GUIClip::Pop" is
    // direct and goes to mono_dangerous_add_raw_internal_call. Both receive the thunk's address,
    // not the body's, so the conversion of C++ exceptions works the same way on either route.
    if (kind == kInternalCallBlocking)
        mono_add_internal_call(name, function);
    else
        mono_dangerous_add_raw_internal_call(name, function);
}
