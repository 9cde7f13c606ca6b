/*
 * Gathers the Mono class and method pointers that native code compares against or calls, so that a
 * name lookup is not repeated at each use. The coroutine code shows the pattern: it fetches the
 * cache, takes the class of a yielded value and tests it against one entry after another. A null
 * entry there matches nothing, and the value falls through to the next test.
 */
#pragma once
// The managed classes and methods native code uses by name, found once when
// the script assemblies load (MonoManager). Any entry may be null: every user
// tests its entry before use.

#include "Runtime/Mono/MonoTypes.h"

// Holds plain pointers and owns nothing. Mono keeps the classes and methods alive only as long as
// their assemblies stay loaded, so a copied entry must not outlive a reload of the scripts.
struct CommonMonoClasses
{
    MonoClass* monoBehaviour = nullptr; // the class-ID table's entry for MonoBehaviour
    MonoClass* component = nullptr;
    MonoClass* scriptableObject = nullptr;
    MonoClass* vector2 = nullptr;
    MonoClass* vector3 = nullptr;
    MonoClass* vector4 = nullptr;
    MonoClass* rect = nullptr;
    MonoClass* quaternion = nullptr;
    MonoClass* matrix4x4 = nullptr;
    MonoClass* resolution = nullptr;
    MonoClass* particle = nullptr;
    MonoClass* color = nullptr;
    MonoClass* raycastHit = nullptr;
    MonoClass* animationState = nullptr;
    MonoClass* collider = nullptr;
    MonoClass* camera = nullptr;
    MonoClass* renderTexture = nullptr;
    MonoClass* layerMask = nullptr;
    MonoClass* serializeField = nullptr;
    MonoClass* enumClass = nullptr; // System.Enum
    MonoClass* iEnumerator = nullptr;
    MonoClass* uInt16 = nullptr;
    MonoClass* uInt32 = nullptr;
    MonoClass* int16 = nullptr;
    MonoClass* int32 = nullptr;
    MonoClass* byteClass = nullptr;
    MonoClass* string = nullptr;
    MonoClass* single = nullptr;
    // The suffix is needed because double is a C++ keyword, as enum is for enumClass.
    MonoClass* doubleClass = nullptr;
    // A yielded value of this class has its m_Seconds field looked up through this entry and used
    // as the delay; if the field is not found, the delay stays 0.
    MonoClass* waitForSeconds = nullptr;
    MonoClass* waitForFixedUpdate = nullptr;
    MonoClass* waitForEndOfFrame = nullptr;
    // An instance keeps its native address in a field named m_Ptr; the coroutine code reads it by
    // that name, for the coroutine entry too.
    MonoClass* www = nullptr;
    MonoClass* iPhoneKeyboard = nullptr;
    MonoClass* mesh = nullptr;
    MonoClass* coroutine = nullptr;
    MonoClass* collision = nullptr;
    MonoClass* contactPoint = nullptr;
    MonoClass* controllerColliderHit = nullptr;
    MonoClass* event = nullptr;
    MonoClass* object = nullptr; // QueltEngine.Object
    MonoClass* hideInInspector = nullptr;
    MonoClass* serializePrivateVariables = nullptr;
    MonoClass* rpc = nullptr;
    MonoClass* hostData = nullptr;
    MonoClass* bitStream = nullptr;
    MonoClass* networkPlayer = nullptr;
    MonoClass* networkViewID = nullptr;
    MonoClass* networkMessageInfo = nullptr;
    MonoClass* guiStyle = nullptr;
    MonoClass* animationCurve = nullptr;
    MonoClass* keyframe = nullptr;
    MonoClass* boneWeight = nullptr;
    MonoMethod* invokeMember = nullptr;          // SetupCoroutine.InvokeMember
    MonoMethod* invokeStatic = nullptr;          // SetupCoroutine.InvokeStatic
    MonoMethod* getRequiredComponents = nullptr; // AttributeHelperEngine
    MonoMethod* checkIsEditorScript = nullptr;
    MonoMethod* extractStackTrace = nullptr; // StackTraceUtility
    MonoMethod* extractStringFromExceptionInternal = nullptr;
    MonoMethod* postprocessStacktrace = nullptr;
    MonoMethod* beginGUI = nullptr; // GUIUtility
    MonoMethod* endGUI = nullptr;
    MonoMethod* beginTabControlSearch = nullptr;
    MonoMethod* endTabControlSearch = nullptr;
    MonoMethod* getKeyboardControl = nullptr;
    MonoMethod* setKeyboardControl = nullptr;
    MonoMethod* beginWindows = nullptr; // GUI
    MonoMethod* endWindows = nullptr;
    MonoMethod* cullAllTerrains = nullptr; // Terrain
    MonoMethod* cullAllTerrainsShadowCaster = nullptr;
    MonoMethod* callLogCallback = nullptr; // Application.CallLogCallback
    MonoClass* animationEvent = nullptr;
    MonoClass* assetBundleRequest = nullptr;
    // Tested by subclass, so yielding an instance of a derived class also waits for the operation.
    MonoClass* asyncOperation = nullptr;
    MonoClass* cacheIndex = nullptr;
    MonoClass* idList = nullptr;
    MonoClass* guiEvent = nullptr; // Event, used to allocate GUI events
};

// The running manager's cache, or an all-null cache when there is none.
const CommonMonoClasses& GetCommonMonoClasses();
