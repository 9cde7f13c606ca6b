/*
 * Ties a native behaviour to its managed script object and carries engine events into that
 * object's methods. SetupScript, or Transfer while reading, stores the script; RebuildMonoInstance
 * then creates or adopts the instance and borrows the script's method caches, in which later calls
 * look up their method by slot. AddToManager enters the behaviour in the lists its script has
 * methods for, and RemoveFromManager takes it out again. m_DidAwake and m_DidStart keep Awake and
 * Start from running twice, whether the delayed call or an earlier event reaches them first.
 * Enumerators returned by script methods can become coroutines, listed in m_ActiveCoroutines.
 */
#include "Runtime/Mono/MonoBehaviour.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIState.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoFieldTransfer.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Delays that order the calls of one delayed-call pass: Awake first, then the
// start sequences, then everything scheduled with delay 0.
constexpr float kAwakeDelay = -1000.0f;
constexpr float kStartDelay = -10.0f;
constexpr int kScriptCallModes = kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame;

// The player runs the world; there is no edit mode in which the rebuild
// warnings would be kept quiet or Reset would run.
constexpr bool kWorldIsPlaying = true;

// CallAwakeIfNeeded tests everything again, since the behaviour may have awoken or become inactive
// between the scheduling and this call.
void DelayedAwake(Object* object, void*)
{
    static_cast<MonoBehaviour*>(object)->CallAwakeIfNeeded();
}

// The address of this function is also the key by which CancelMatchingCalls finds a pending start,
// so scheduling and cancelling must both name it.
void DelayedStart(Object* object, void*)
{
    static_cast<MonoBehaviour*>(object)->CallStartIfNeeded();
}

// Mono's type codes from MONO_TYPE_BOOLEAN to MONO_TYPE_R8 are contiguous: bool, char, the
// integers and the two floating-point types. A null type gives 0, which lies below the range, so
// the answer is false.
bool IsPrimitiveParameter(MonoType* type)
{
    const int code = type ? mono_type_get_type(type) : 0;
    return code >= MONO_TYPE_BOOLEAN && code <= MONO_TYPE_R8;
}

// The iterator starts at null, so a single call yields the first parameter. A method without
// parameters gives null.
MonoType* FirstParameterType(MonoMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    void* iter = nullptr;
    return signature ? mono_signature_get_params(signature, &iter) : nullptr;
}
} // namespace

// Made by the first GetGUIState and kept until the destructor, so hintList keeps its address and
// contents when the managed instance is rebuilt. The managed IDList holds that bare address.
struct MonoBehaviour::GUIState
{
    GUIHintList hintList;
    // GC handle that keeps the managed IDList alive; 0 means there is none.
    std::uint32_t idListHandle = 0;
};

namespace
{
// The IDList field that holds the native record's address.
MonoClassField* IDListRecordField(MonoObject* idList)
{
    return mono_class_get_field_from_name(mono_object_get_class(idList), "m_Ptr");
}

// Null when the field is missing or when ReleaseIDListHandle has cleared it. GetGUIState takes
// null as the sign to make a new list.
void* IDListRecord(MonoObject* idList)
{
    MonoClassField* field = IDListRecordField(idList);
    void* record = nullptr;
    if (field != nullptr)
        mono_field_get_value(idList, field, &record);
    return record;
}

// Frees the handle and clears the record address of the IDList it held.
void ReleaseIDListHandle(std::uint32_t& handle)
{
    if (handle == 0)
        return;
    // With the runtime gone the handle cannot be freed through it any more, so it is just
    // forgotten.
    if (IsMonoRuntimeRunning())
    {
        if (MonoObject* idList = mono_gchandle_get_target(handle))
        {
            // Script code may hold the IDList longer than this handle does. With the address
            // cleared, the object no longer leads to a hint list that may be freed next.
            void* none = nullptr;
            if (MonoClassField* field = IDListRecordField(idList))
                mono_field_set_value(idList, field, &none);
        }
        mono_gchandle_free(handle);
    }
    handle = 0;
}
} // namespace

// Copies the event field by field into a new managed object, so what a script does to it lands in
// the copy and not in the caller's event. DoGUI reads the type back from the copy. Null when the
// event class is not known.
MonoObject* InputEventToMonoEvent(const InputEvent& event)
{
    MonoClass* klass = GetCommonMonoClasses().guiEvent;
    MonoObject* managed = klass ? mono_object_new(mono_domain_get(), klass) : nullptr;
    if (managed == nullptr)
        return nullptr;
    InputEvent& copy = MonoEventToInputEvent(managed);
    copy.type = event.type;
    copy.mousePosition = event.mousePosition;
    copy.delta = event.delta;
    copy.button = event.button;
    copy.modifiers = event.modifiers;
    copy.pressure = event.pressure;
    copy.clickCount = event.clickCount;
    copy.character = event.character;
    copy.keycode = event.keycode;
    return managed;
}

// Relies on the managed event's fields starting right after the MonoObject header and matching
// InputEvent in layout; a change to one side must be made on the other. The argument must not be
// null, and the reference must not be kept beyond the managed object's life.
InputEvent& MonoEventToInputEvent(MonoObject* managedEvent)
{
    return *reinterpret_cast<InputEvent*>(reinterpret_cast<char*>(managedEvent) + sizeof(MonoObject));
}

int ManagedEventType(MonoObject* managedEvent)
{
    return managedEvent ? MonoEventToInputEvent(managedEvent).type : InputEvent::kNoEvent;
}

// The new object stores the address of list, so list must outlive it or be cleared from it first.
// No handle is made here: the caller has to make one to keep the object from being collected.
MonoObject* NewManagedIDList(GUIHintList& list, MonoClass* klass)
{
    MonoMethod* constructor = klass ? mono_class_get_method_from_name(klass, ".ctor", 1) : nullptr;
    MonoObject* idList = constructor ? mono_object_new(mono_domain_get(), klass) : nullptr;
    if (idList == nullptr)
        return nullptr;
    void* address = &list;
    // Mono takes value arguments by address, so the array holds a pointer to the pointer and the
    // constructor receives the address of list itself.
    void* arguments[] = {&address};
    InvokeMonoMethodLogged(constructor, idList, arguments, 0);
    return idList;
}

MonoObject* GetWindowsIDList()
{
    const std::uint32_t handle = GetGlobalGUIState().windowsIDListHandle;
    return handle != 0 ? mono_gchandle_get_target(handle) : nullptr;
}

void RecreateWindowsIDList(MonoClass* idListClass)
{
    // The old list goes first, even if no new one can be made; the handle is then 0 and
    // GetWindowsIDList returns null.
    ReleaseWindowsIDList();
    GlobalGUIState& state = GetGlobalGUIState();
    // The 0 asks for a handle that does not pin. The collector may move the list, so it is fetched
    // through the handle at each use and not kept as a raw pointer.
    if (MonoObject* idList = NewManagedIDList(state.windowsHintList, idListClass))
        state.windowsIDListHandle = mono_gchandle_new(idList, 0);
}

void ReleaseWindowsIDList()
{
    ReleaseIDListHandle(GetGlobalGUIState().windowsIDListHandle);
}

MonoBehaviour::MonoBehaviour(BaseAllocator* allocator, ObjectCreationMode mode) : Behaviour(allocator, mode)
{
}

// The order matters. The destroy callbacks need the instance still connected, and they run script
// code, so they come before the lock is taken. ReleaseMonoInstance still reads the handle in
// m_GUIState, so that is reset afterwards.
MonoBehaviour::~MonoBehaviour()
{
    CallDestroyCallbacks();
    // Held across the disconnect, so that a thread which takes this lock does not meet the object
    // half detached from its wrapper.
    Object::LockInstanceIDMap();
    ReleaseMonoInstance();
    Object::UnlockInstanceIDMap();
    m_GUIState.reset();
    UnlinkAllNodes();
}

void MonoBehaviour::CallDestroyCallbacks()
{
    // Plain behaviours get no OnDestroy here; scriptable objects that woke do.
    if (!IsScriptableObjectState(m_ScriptState) || !IsInstanceLive() || !m_DidAwake)
        return;
    // Cleared before script code runs, so a call that leads back here finds nothing left to do.
    m_DidAwake = false;
    InvokeMethodOrLogException(GetMethod(kScriptOnDisable));
    InvokeMethodOrLogException(GetMethod(kScriptOnDisableInternal));
    InvokeMethodOrLogException(GetMethod(kScriptOnDestroy));
}

// One pair of static functions serves all messages of the class; the message ID then selects the
// method slot.
void MonoBehaviour::PostInitializeClass()
{
    GameObject::RegisterAllMessagesHandler(ClassID_MonoBehaviour, &MonoBehaviour::DispatchMessage,
                                           &MonoBehaviour::CanHandleMessage);
}

// Stricter than asking whether GetInstance is null: the wrapper must also point back to this very
// object. Script code can destroy the behaviour it belongs to, so this is asked again after such
// calls, as in AddToManager.
bool MonoBehaviour::IsInstanceLive() const
{
    MonoObject* instance = GetInstance();
    return instance != nullptr && GetMonoWrapperNativePointer(instance) == this;
}

// Null means that the script has no such method, and callers use that as the test. The cast turns
// a negative slot into a huge number, so -1 fails the same bounds check as a slot past the end.
MonoMethod* MonoBehaviour::GetMethod(int slot) const
{
    if (m_Methods == nullptr || static_cast<std::size_t>(slot) >= m_Methods->size())
        return nullptr;
    return (*m_Methods)[static_cast<std::size_t>(slot)];
}

MonoMethod* MonoBehaviour::FindMethod(const char* name) const
{
    if (GetInstance() == nullptr || m_MethodMap == nullptr || name == nullptr)
        return nullptr;
    auto it = m_MethodMap->find(name);
    return it != m_MethodMap->end() ? it->second : nullptr;
}

std::string MonoBehaviour::GetScriptClassName() const
{
    MonoScript* script = m_Script;
    return script ? script->GetScriptClassName() : std::string();
}

// Without a game object, as for scriptable objects, the name is kept in m_Name. SetName makes the
// same choice, so both work on the same name.
const char* MonoBehaviour::GetName() const
{
    return GetGameObjectPtr() ? Super::GetName() : m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
    if (GetGameObjectPtr())
    {
        Super::SetName(name);
        return;
    }
    m_Name = name ? name : "";
    SetDirty();
}

// Enter and exit share one bit: a script with just OnCollisionExit still sets
// kSupportsCollisionEnterExit. The lookup is by name in the script's method map, not by slot.
std::uint32_t MonoBehaviour::GetSupportedMessages()
{
    if (GetInstance() == nullptr)
        return 0;
    std::uint32_t mask = 0;
    if (FindMethod("OnCollisionEnter") || FindMethod("OnCollisionExit"))
        mask |= kSupportsCollisionEnterExit;
    if (FindMethod("OnCollisionStay"))
        mask |= kSupportsCollisionStay;
    if (FindMethod("OnWillRenderObject"))
        mask |= kSupportsWillRenderObject;
    return mask;
}

// ---------------------------------------------------------------------------
// Script and instance

void MonoBehaviour::SetupScript(MonoScript* script, MonoObject* instance)
{
    // With an unchanged script the present instance stays, and one passed in is not connected.
    // Null on top of an empty m_Script also ends here, which is the case that warns.
    if (PPtr<MonoScript>(script) == m_Script)
    {
        if (kWorldIsPlaying && script == nullptr)
            QUELT_LOG_AT("The referenced script on this Behaviour is missing!", kLogModeWarning,
                         GetInstanceID());
        return;
    }
    // The lists were filled from the old script's methods, and OnDisable has to reach the old
    // instance, so the behaviour leaves them before the switch. AddToManager afterwards chooses
    // lists by the new script.
    const bool wasAdded = IsAddedToManager();
    if (wasAdded)
        RemoveFromManager();
    m_Script = PPtr<MonoScript>(script);
    RebuildMonoInstance(instance);
    if (wasAdded)
        AddToManager();
}

void MonoBehaviour::RebuildMonoInstance(MonoObject* instance)
{
    // Clears the method caches as well. They are set again in the last lines, so after an early
    // return GetMethod gives null for every slot and the behaviour stays silent.
    ReleaseMonoInstance();
    // Without a runtime (a tool writing data) the script is only stored.
    if (!IsMonoRuntimeRunning())
        return;

    // Loading reads behaviours on the loading thread too.
    auto* script = dynamic_object_cast<MonoScript>(FindObjectFromAnyThread(m_Script.GetInstanceID()));
    MonoClass* klass = script ? script->GetClass() : nullptr;
    const int state = script ? script->GetScriptState() : kScriptNotLookedUp;
    if (kWorldIsPlaying)
    {
        const char* problem = nullptr;
        std::string text;
        if (script == nullptr)
            problem = "The referenced script on this Behaviour is missing!";
        else if (state == kScriptClassNotFound)
            text = Format("The class defined in script file named '%s' does not match the file name!",
                          script->GetName());
        else if (state == kScriptWrongKind)
            problem =
                "The class defined in the script is not derived from MonoBehaviour or ScriptableObject!";
        else if (state == kScriptClassAbstract)
            text =
                Format("The class in script file named '%s' is abstract. Change script to be not abstract!",
                       script->GetClassNameString().c_str());
        else if (state == kScriptNotLookedUp)
            text = Format("The class in script file named '%s' is not yet initialized!",
                          script->GetClassNameString().c_str());
        // Fixed messages come through problem and formatted ones through text. If text is still
        // empty after this, none of the listed problems applies.
        if (problem != nullptr)
            text = problem;
        if (!text.empty())
        {
            QUELT_LOG_AT(text, kLogModeWarning, GetInstanceID());
            m_ScriptState = state;
            return;
        }
    }
    m_ScriptState = state;
    if (!IsInstantiableScriptState(state) || klass == nullptr)
        return;

    // An object handed in by the caller is just connected; its constructor is not invoked here. A
    // result other than the object passed in counts as a failure.
    if (instance != nullptr)
    {
        if (ConnectMonoObject(instance, this) != instance)
            return;
    }
    else
    {
        // Connected before its constructor runs, so that script code in the constructor already
        // finds the native object. An exception from the constructor is logged and the instance is
        // kept.
        MonoObject* created = InstantiateMonoObject(klass);
        if (created == nullptr || ConnectMonoObject(created, this) != created)
            return;
        MonoObject* exception = nullptr;
        InvokeDefaultConstructor(created, &exception);
        if (exception != nullptr)
            LogMonoException(exception, GetInstanceIDOfMonoWrapper(created));
    }
    // These point into data held by the MonoScript and are not copies. ReleaseMonoInstance has to
    // drop them before that data goes away.
    m_Class = klass;
    m_Methods = &script->GetMethodCache();
    m_EntryPoints = &script->GetEntryPointCache();
    m_MethodMap = &script->GetMethodMap();
}

void MonoBehaviour::ReleaseMonoInstance()
{
    // Coroutines are stopped first, while the instance is still connected. m_DidAwake and
    // m_DidStart are left alone, so an instance rebuilt later does not get Awake or Start a second
    // time.
    StopAllCoroutines();
    DisconnectMonoObject(this);
    // Lets go of the managed IDList but keeps m_GUIState, so GetGUIState can wrap the same hint
    // list for the next instance.
    if (m_GUIState)
        ReleaseIDListHandle(m_GUIState->idListHandle);
    m_Class = nullptr;
    m_Methods = nullptr;
    m_EntryPoints = nullptr;
    m_MethodMap = nullptr;
    m_ScriptState = kScriptNotLookedUp;
}

// Unlinks the nodes and cancels the pending start directly. RemoveFromManager would also call
// OnDisable on a script that has awoken.
void MonoBehaviour::DropInstanceForAssemblyReload()
{
    if (IsAddedToManager())
    {
        UnlinkAllNodes();
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->CancelMatchingCalls(this, &DelayedStart, nullptr, nullptr);
    }
    ReleaseMonoInstance();
}

// For a listed behaviour AddToManager calls OnEnable on the new instance. It schedules Start again
// too, but CallStartIfNeeded drops that call if Start has run before.
void MonoBehaviour::RebuildInstanceAfterAssemblyReload()
{
    RebuildMonoInstance();
    if (IsAddedToManager())
        AddToManager();
}

// ---------------------------------------------------------------------------
// Calls

void MonoBehaviour::InvokeMethodOrLogException(MonoMethod* method)
{
    // Accepts null, so callers can pass the result of GetMethod unchecked. The return value is
    // dropped: a method that returns an enumerator starts no coroutine this way, unlike through
    // CallMethod.
    MonoObject* instance = GetInstance();
    if (method == nullptr || instance == nullptr)
        return;
    InvokeMonoMethodLogged(method, instance, nullptr, GetInstanceID());
}

void MonoBehaviour::CallMethodIfActive(MonoMethod* method)
{
    if (IsActive())
        InvokeMethodOrLogException(method);
}

void MonoBehaviour::CallUpdateMethod(int slot)
{
    if (MonoMethod* method = GetMethod(slot))
        CallMethodIfActive(method);
}

MonoObject* MonoBehaviour::CallMethod(MonoMethod* method, MonoObject* argument)
{
    MonoObject* instance = GetInstance();
    if (method == nullptr || instance == nullptr)
        return nullptr;
    // A number of another kind is converted for a numeric parameter.
    MonoMethodSignature* signature = argument != nullptr ? mono_method_signature(method) : nullptr;
    // A method with some other number of parameters gets the argument unconverted.
    if (signature != nullptr && mono_signature_get_param_count(signature) == 1)
    {
        void* iter = nullptr;
        if (MonoObject* converted =
                ConvertNumericArgument(mono_signature_get_params(signature, &iter), argument))
            argument = converted;
    }
    MonoObject* result = CallMonoMethod(m_Class, instance, method, argument, GetInstanceID());
    // Any result may be passed on, because CreateCoroutine checks the declared return type itself.
    if (result != nullptr)
        CreateCoroutine(result, method);
    return result;
}

// ---------------------------------------------------------------------------
// Coroutines

Coroutine* MonoBehaviour::StartCoroutineRecord(MonoObject* enumerator, MonoMethod* startedMethod)
{
    MonoClass* klass = mono_object_get_class(enumerator);
    MonoMethod* moveNext = FindMethodInHierarchy(klass, "MoveNext", false);
    // C# iterator classes implement Current explicitly, so the getter's name has the interface
    // name in front of it. Hence the match by suffix.
    MonoMethod* current = FindMethodWithNameSuffix(klass, "get_Current");
    if (moveNext == nullptr || current == nullptr)
    {
        QUELT_LOG_AT(startedMethod
                         ? Format("Coroutine '%s' couldn't be started!", mono_method_get_name(startedMethod))
                         : std::string("Coroutine couldn't be started!"),
                     kLogModeLog, GetInstanceID());
        return nullptr;
    }
    // The record comes with one reference for the creator. It is passed on to the caller, who must
    // call Coroutine::Release once.
    Coroutine* coroutine = Coroutine::Create(enumerator, startedMethod, moveNext, current, this);
    // Linked before Run, which may enter script code: a StopAllCoroutines from there has to find
    // this coroutine in the list.
    m_ActiveCoroutines.PushFront(coroutine->node);
    Coroutine::Run(coroutine);
    return coroutine;
}

Coroutine* MonoBehaviour::CreateCoroutine(MonoObject* returned, MonoMethod* method)
{
    // The declared return type must be exactly IEnumerator. A method declared to return object, or
    // a class that implements IEnumerator, starts nothing even if the returned object could be
    // enumerated.
    MonoMethodSignature* signature = method ? mono_method_signature(method) : nullptr;
    MonoType* returnType = signature ? mono_signature_get_return_type(signature) : nullptr;
    MonoClass* enumeratorClass = GetCommonMonoClasses().iEnumerator;
    if (returned == nullptr || returnType == nullptr || enumeratorClass == nullptr ||
        mono_class_from_mono_type(returnType) != enumeratorClass)
        return nullptr;
    Coroutine* coroutine = StartCoroutineRecord(returned, method);
    if (coroutine == nullptr)
        return nullptr;
    // Read before Release, which may destroy the record. With a count of 1 the creator held the
    // last reference and null is returned; with 2 something else still holds the record, so the
    // pointer outlives the Release. The caller gets no reference of its own.
    const int count = coroutine->refCount;
    Coroutine::Release(coroutine);
    return count > 1 ? coroutine : nullptr;
}

MonoObject* MonoBehaviour::StartCoroutineManaged(MonoObject* enumerator)
{
    if (!IsActive())
    {
        QUELT_LOG_AT(
            Format("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName()),
            kLogModeError, GetInstanceID());
        return nullptr;
    }
    if (enumerator == nullptr)
    {
        QUELT_LOG_AT("Coroutine couldn't be started!", kLogModeLog, GetInstanceID());
        return nullptr;
    }
    Coroutine* coroutine = StartCoroutineRecord(enumerator, nullptr);
    if (coroutine == nullptr)
        return nullptr;
    // Still held by a continuation after the creator lets go: it runs on.
    const bool running = coroutine->refCount > 1;
    Coroutine::Release(coroutine);
    // A coroutine that is already over needs no managed object, so the script gets null for it.
    if (!running)
        return nullptr;
    MonoClass* managedClass = GetCommonMonoClasses().coroutine;
    MonoObject* managed = managedClass ? InstantiateMonoObject(managedClass) : nullptr;
    MonoClassField* field = managed ? mono_class_get_field_from_name(managedClass, "m_Ptr") : nullptr;
    if (field == nullptr)
        return nullptr;
    // Set only once the wrapper and its field are known to exist, so a failure above does not
    // leave the record marked as held by a managed object that was not made.
    coroutine->managedReference = true;
    mono_field_set_value(managed, field, &coroutine);
    return managed;
}

void MonoBehaviour::StopAllCoroutines()
{
    Coroutine::StopAll(m_ActiveCoroutines, this);
}

void MonoBehaviour::CallAwakeIfNeeded()
{
    // An inactive behaviour returns with the flag still false, so that it can awake later when it
    // is activated.
    if (m_DidAwake || GetInstance() == nullptr || !IsActive())
        return;
    // Set before the call, so an Awake that leads back here, for instance by enabling this
    // behaviour, is not run twice.
    m_DidAwake = true;
    CallMethodIfActive(GetMethod(kScriptAwake));
}

// Reached from DelayedStart and ahead of the update, render and GUI calls, whichever comes first.
void MonoBehaviour::CallStartIfNeeded()
{
    if (m_DidStart || GetInstance() == nullptr)
        return;
    // Set first, so that script code which leads back here does not start twice. Main runs before
    // Start, and the second slot is looked up after Main has returned, so an instance dropped by
    // Main gives null there. Both go through CallMethod and may become coroutines.
    m_DidStart = true;
    CallMethod(GetMethod(kScriptMainAny));
    CallMethod(GetMethod(kScriptStartAny));
}

void MonoBehaviour::CallOnRenderObject()
{
    if (GetInstance() == nullptr)
        return;
    CallStartIfNeeded();
    CallUpdateMethod(kScriptOnRenderObject);
}

void MonoBehaviour::RenderImage(RenderTexture* source, RenderTexture* destination)
{
    if (GetInstance() == nullptr)
        return;
    CallStartIfNeeded();
    // Looked up after CallStartIfNeeded, because Start may have dropped the instance and the
    // method caches with it.
    MonoMethod* method = GetMethod(kScriptOnRenderImage);
    MonoObject* instance = GetInstance();
    if (method == nullptr || instance == nullptr)
        return;
    void* arguments[] = {ObjectToMonoObject(source), ObjectToMonoObject(destination)};
    InvokeMonoMethodLogged(method, instance, arguments, GetInstanceID());
}

// The index in the game object's component container: for Transform, Camera and then this script
// it is 2. Without a game object, or when not found, it is -1.
int MonoBehaviour::GetOrder() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr)
        return -1;
    const GameObject::Container& components = gameObject->GetComponentContainer();
    for (size_t i = 0; i < components.size(); ++i)
        if (components[i].component.GetInstanceID() == GetInstanceID())
            return static_cast<int>(i);
    return -1;
}

void MonoBehaviour::JoinCameraImageFilters()
{
    // Leaving first keeps a second join from listing the behaviour twice, and takes it off a
    // former camera if the component has changed.
    LeaveCameraImageFilters();
    if (GetMethod(kScriptOnRenderImage) == nullptr || GetGameObjectPtr() == nullptr)
        return;
    if (Camera* camera = QueryComponent<Camera>())
    {
        camera->GetImageFilters().AddImageFilter(this);
        m_ImageFilterCamera = camera->GetInstanceID();
    }
}

void MonoBehaviour::LeaveCameraImageFilters()
{
    // By ID: the camera may have gone before this behaviour leaves.
    if (m_ImageFilterCamera == 0)
        return;
    if (auto* camera = dynamic_object_cast<Camera>(Object::FindByInstanceID(m_ImageFilterCamera)))
        camera->GetImageFilters().RemoveImageFilter(this);
    m_ImageFilterCamera = 0;
}

bool MonoBehaviour::CallOnGUI(InputEvent& event, bool useLayout, bool endLayout, bool windows, int skinMode)
{
    if (GetInstance() == nullptr || GetMethod(kScriptOnGUI) == nullptr)
        return false;
    CallStartIfNeeded();
    return DoGUI(event, skinMode, useLayout, endLayout, windows);
}

// Runs the script's OnGUI between the managed beginGUI and endGUI calls. The result is true when
// the managed copy of the event ends up as kUsed; the caller's own event is not altered.
bool MonoBehaviour::DoGUI(InputEvent& event, int skinMode, bool useLayout, bool endLayout, bool windows)
{
    MonoMethod* method = GetMethod(kScriptOnGUI);
    MonoObject* instance = GetInstance();
    if (method == nullptr || instance == nullptr)
        return false;
    const int context = GetInstanceID();
    if (GetMonoMethodParameterCount(method) != 0)
    {
        QUELT_LOG_AT("Trying to call input method with no parameters but method requires parameters",
                     kLogModeError, context);
        return false;
    }
    const CommonMonoClasses& common = GetCommonMonoClasses();
    MonoObject* idList = GetGUIState();
    MonoObject* managedEvent = InputEventToMonoEvent(event);
    if (managedEvent == nullptr)
        return false;

    MonoObject* exception = nullptr;
    if (common.beginGUI != nullptr)
    {
        int instanceID = context;
        MonoBoolean layout = useLayout ? 1 : 0;
        // Reference arguments are passed as the object pointer itself and value arguments by
        // address, which is why the numbers and the flag need locals.
        void* arguments[] = {managedEvent, &skinMode, &instanceID, &layout, idList};
        CallStaticMonoMethod(common.beginGUI, arguments, &exception);
    }
    exception = nullptr;
    mono_runtime_invoke(method, instance, nullptr, &exception);
    if (exception != nullptr)
    {
        void* arguments[] = {exception};
        MonoObject* ignored = nullptr;
        MonoObject* accepted =
            CallStaticMonoMethodByName("GUIUtility", "EndGUIFromException", arguments, &ignored);
        // The reply is a boxed bool. True means the exception was accepted as a way out of OnGUI:
        // it is not logged, and the event type still decides the result. False or no reply has it
        // logged, and the event counts as unused. In neither case is endGUI called.
        if (accepted == nullptr || !*static_cast<MonoBoolean*>(mono_object_unbox(accepted)))
        {
            LogMonoException(exception, context);
            return false;
        }
    }
    else if (common.endGUI != nullptr)
    {
        MonoBoolean end = endLayout ? 1 : 0;
        MonoBoolean doWindows = windows ? 1 : 0;
        void* arguments[] = {&end, &doWindows, idList};
        CallStaticMonoMethod(common.endGUI, arguments, &exception);
    }
    return ManagedEventType(managedEvent) == InputEvent::kUsed;
}

MonoObject* MonoBehaviour::GetGUIState()
{
    if (!m_GUIState)
        m_GUIState = std::make_unique<GUIState>();
    std::uint32_t& handle = m_GUIState->idListHandle;
    if (handle != 0)
    {
        MonoObject* idList = mono_gchandle_get_target(handle);
        // An IDList whose record address was cleared can no longer reach its hint list, so it
        // counts as invalid and is replaced below.
        if (idList != nullptr && IDListRecord(idList) != nullptr)
            return idList;
        mono_gchandle_free(handle);
        handle = 0;
        // This only adds a report; whether or not the ID still finds this object, a new list is
        // made.
        if (dynamic_object_cast<MonoBehaviour>(Object::FindByInstanceID(GetInstanceID())) != this)
            ErrorString("dynamic_instanceID_cast<MonoBehaviour*> (GetInstanceID()) != this");
        ErrorString(Format("GUI ID List is invalid. Recreating GUI ID List: %s class: %s", GetName(),
                           GetScriptClassName().c_str()));
    }
    // The new IDList wraps the hint list already there, so its entries carry over. If creation
    // fails the handle stays 0 and the next call tries again.
    MonoObject* idList = NewManagedIDList(m_GUIState->hintList, GetCommonMonoClasses().idList);
    if (idList != nullptr)
        handle = mono_gchandle_new(idList, 0);
    return idList;
}

bool MonoBehaviour::CallMethodByName(const char* name)
{
    MonoObject* instance = GetInstance();
    // Searches the class itself for a method without parameters instead of using the slots, so
    // names outside the engine's messages work too. Neither the active nor the enabled state is
    // asked for.
    MonoMethod* method = instance && name ? FindParameterlessInstanceMethod(m_Class, name) : nullptr;
    if (method == nullptr)
        return false;
    CreateCoroutine(InvokeMonoMethodLogged(method, instance, nullptr, GetInstanceID()), method);
    // Means that a method was found and called, whatever became of the call.
    return true;
}

// Start runs from here if the delayed call has not reached it yet, so the script sees its Start
// before its first Update.
void MonoBehaviour::Update()
{
    if (GetInstance() == nullptr)
        return;
    CallStartIfNeeded();
    // CallUpdateMethod looks up the method and tests IsActive after Start has run, so a Start that
    // disabled the behaviour gets no Update.
    CallUpdateMethod(kScriptUpdate);
}

void MonoBehaviour::FixedUpdate()
{
    if (GetInstance() == nullptr)
        return;
    CallStartIfNeeded();
    CallUpdateMethod(kScriptFixedUpdate);
}

void MonoBehaviour::LateUpdate()
{
    if (GetInstance() == nullptr)
        return;
    CallStartIfNeeded();
    CallUpdateMethod(kScriptLateUpdate);
}

// ---------------------------------------------------------------------------
// Life cycle

void MonoBehaviour::Awaken(AwakenMode mode)
{
    // The set of messages depends on the script's methods, so the game object must work it out
    // afresh.
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->SetSupportedMessagesDirty();
    Super::Awaken(mode);

    // m_DidAwake may be set already, because AddToManager runs Awake ahead of OnEnable.
    if (IsInstanceLive() && !m_DidAwake)
    {
        if (IsActive())
        {
            // An object made or cloned by script, or just activated, gets Awake before Awaken
            // returns. Otherwise it waits for the delayed pass, where -1000 puts it ahead of the
            // starts at -10.
            if ((mode & (kAwakenFromScriptOrClone | kAwakenActivation)) != 0)
                CallAwakeIfNeeded();
            else if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
                calls->ScheduleCall(&DelayedAwake, this, kAwakeDelay, nullptr, 0.0f, nullptr,
                                    kScriptCallModes);
        }
        else if (IsScriptableObjectState(m_ScriptState))
        {
            // A scriptable object that is not active as a behaviour still gets its callbacks here.
            // OnEnable comes before Awake, the reverse of the order in AddToManager.
            m_DidAwake = true;
            InvokeMethodOrLogException(GetMethod(kScriptOnEnable));
            InvokeMethodOrLogException(GetMethod(kScriptAwake));
        }
    }

    // Not run for objects loaded from a file. A plain behaviour without a game object is passed
    // over, while a scriptable object, which has none by nature, is validated.
    if ((mode & kAwakenLoadedFromFile) == 0 && IsInstanceLive() && GetMethod(kScriptOnValidate) != nullptr &&
        !(m_ScriptState == kScriptBehaviour && GetGameObjectPtr() == nullptr))
        InvokeMethodOrLogException(GetMethod(kScriptOnValidate));
}

void MonoBehaviour::Deactivate(DeactivateMode mode)
{
    // A temporary deactivation leaves the coroutines running; the other modes end them before the
    // base class goes on.
    if (mode != kDeactivateTemporary)
        StopAllCoroutines();
    Super::Deactivate(mode);
}

// Enters only the lists the script has methods for, so a script without Update takes no part in
// the update pass. The update, render and image filter lists are joined before OnEnable, so an
// OnEnable that disables the behaviour can have them undone by RemoveFromManager.
void MonoBehaviour::AddToManager()
{
    if (!IsInstanceLive())
        return;
    // Start is not run here but in the delayed pass. An update or draw that comes sooner runs it
    // through CallStartIfNeeded, and the delayed call then does nothing.
    if (GetMethod(kScriptStartAny) != nullptr || GetMethod(kScriptMainAny) != nullptr)
    {
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->ScheduleCall(&DelayedStart, this, kStartDelay, nullptr, 0.0f, nullptr, kScriptCallModes);
    }
    if (GetMethod(kScriptUpdate) != nullptr)
        if (BehaviourManager* manager = GetBehaviourManagerPtr())
            manager->AddBehaviour(m_UpdateNode, 0);
    if (GetMethod(kScriptFixedUpdate) != nullptr)
        if (FixedBehaviourManager* manager = GetFixedBehaviourManagerPtr())
            manager->AddBehaviour(m_FixedUpdateNode, 0);
    if (GetMethod(kScriptLateUpdate) != nullptr)
        if (LateBehaviourManager* manager = GetLateBehaviourManagerPtr())
            manager->AddBehaviour(m_LateUpdateNode, 0);
    if (GetMethod(kScriptOnRenderObject) != nullptr)
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->AddOnRenderObject(m_RenderObjectNode);
    JoinCameraImageFilters();

    if (GetMethod(kScriptOnEnable) != nullptr)
    {
        // Awake may still be waiting in the delayed pass, and it has to come before OnEnable.
        CallAwakeIfNeeded();
        // Awake may have destroyed or disabled this behaviour. In that case neither OnEnable nor
        // the GUI list follows.
        if (!IsInstanceLive() || !GetEnabled())
            return;
        CallMethod(GetMethod(kScriptOnEnable));
    }
    // Only while still listed: a behaviour that OnEnable disabled left the
    // lists already and must not draw.
    if (GetMethod(kScriptOnGUI) != nullptr && IsInstanceLive() && IsAddedToManager())
        if (GUIEventDispatcher* gui = GetGUIEventDispatcherPtr())
            gui->AddOnGUIBehaviour(m_GUINode);
}

void MonoBehaviour::RemoveFromManager()
{
    // Done before the instance check, so the nodes leave their lists even when the managed object
    // is gone, and before OnDisable runs script code.
    UnlinkAllNodes();
    if (GetInstance() == nullptr || !IsInstanceLive())
        return;
    // A script that has not awoken gets no OnDisable.
    if (m_DidAwake)
    {
        InvokeMethodOrLogException(GetMethod(kScriptOnDisable));
        InvokeMethodOrLogException(GetMethod(kScriptOnDisableInternal));
    }
    // The same condition as in AddToManager. Without the cancel, a behaviour disabled before the
    // delayed pass would still be started; enabling it again schedules a new call.
    if (GetMethod(kScriptStartAny) != nullptr || GetMethod(kScriptMainAny) != nullptr)
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->CancelMatchingCalls(this, &DelayedStart, nullptr, nullptr);
}

// Unlinks all five nodes without asking which were linked. AddToManager links just some of them,
// so RemoveFromList has to accept a node that is in no list.
void MonoBehaviour::UnlinkAllNodes()
{
    m_UpdateNode.RemoveFromList();
    m_FixedUpdateNode.RemoveFromList();
    m_LateUpdateNode.RemoveFromList();
    m_GUINode.RemoveFromList();
    m_RenderObjectNode.RemoveFromList();
    LeaveCameraImageFilters();
}

// ---------------------------------------------------------------------------
// Messages

bool MonoBehaviour::CanHandleMessage(Object* receiver, int messageID, MessageData&)
{
    // The cast needs no check because PostInitializeClass registers this function for
    // ClassID_MonoBehaviour. A message ID becomes a method slot by adding kScriptMessageSlotBase.
    auto* behaviour = static_cast<MonoBehaviour*>(receiver);
    return behaviour->GetInstance() != nullptr &&
           behaviour->GetMethod(kScriptMessageSlotBase + messageID) != nullptr;
}

// Chooses from the method's parameter and the kind of data how the argument is passed: not at all,
// as the address of a plain value, as a new collision object, as a type-checked managed object, or
// as the wrapper of a native object. The result goes to CreateCoroutine, so a message method may
// be a coroutine.
void MonoBehaviour::DispatchMessage(Object* receiver, int messageID, MessageData& data)
{
    auto* behaviour = static_cast<MonoBehaviour*>(receiver);
    MonoObject* instance = behaviour->GetInstance();
    MonoMethod* method = behaviour->GetMethod(kScriptMessageSlotBase + messageID);
    if (instance == nullptr || method == nullptr)
        return;
    const MessageIdentifier& message = GetMessageHandler().MessageIDToMessageIdentifier(messageID);
    // Being disabled does not by itself stop a message; it is dropped only when the message
    // carries this option.
    if (!behaviour->GetEnabled() && message.HasOption(MessageIdentifier::kDontSendToDisabled))
        return;

    const int context = behaviour->GetInstanceID();
    // A script may leave the parameter out; the message's data is then ignored.
    if (GetMonoMethodParameterCount(method) == 0)
    {
        behaviour->CreateCoroutine(InvokeMonoMethodLogged(method, instance, nullptr, context), method);
        return;
    }
    MonoType* parameterType = FirstParameterType(method);
    void* argument = nullptr;
    // Mono takes value arguments by address, so the address of the stored value is handed over
    // without boxing.
    if (IsPrimitiveParameter(parameterType) || data.type == kMessageArgInt)
        argument = &data.value;
    else if (data.type == kMessageArgCollision)
    {
        // Made for each receiver, from its own side of the pair.
        argument = CreateManagedCollision(*static_cast<const ContactPairRecord*>(data.GetPointer()));
        if (argument == nullptr)
            return;
    }
    else if (data.type == kMessageArgManagedObject)
    {
        auto* value = static_cast<MonoObject*>(data.GetPointer());
        MonoClass* parameterClass = mono_class_from_mono_type(parameterType);
        // Null is passed on for a parameter of whatever class. Another object must be an instance
        // of the parameter's class or of one derived from it, because the invoke itself does not
        // check this.
        if (value != nullptr && mono_object_isinst(value, parameterClass) == nullptr)
        {
            QUELT_LOG_AT(Format("%s couldn't be called because the expected parameter %s doesn't match %s.",
                                mono_method_get_name(method),
                                mono_class_get_name(mono_object_get_class(value)),
                                mono_class_get_name(parameterClass)),
                         kLogModeError, context);
            return;
        }
        argument = value;
    }
    else
        argument = ObjectToMonoObject(data.GetObject<Object>());
    void* arguments[] = {argument};
    behaviour->CreateCoroutine(InvokeMonoMethodLogged(method, instance, arguments, context), method);
}

// ---------------------------------------------------------------------------
// Script objects made with `new`

MonoScript* FindMonoScriptForClass(MonoClass* klass)
{
    // Each check logs its own reason and returns null, so a caller has only to test the result.
    if (klass == nullptr)
    {
        QUELT_LOG_AT("Instance couldn't be created because type was null.", kLogModeError, 0);
        return nullptr;
    }
    const char* name = mono_class_get_name(klass);
    MonoManager* manager = GetMonoManagerPtr();
    MonoScript* script = manager ? manager->FindScriptForClass(klass) : nullptr;
    if (script == nullptr)
    {
        QUELT_LOG_AT(
            Format("Instance of %s couldn't be created because there is no script with that name.", name),
            kLogModeError, 0);
        return nullptr;
    }
    // A class derived from MonoBehaviour is turned away here too: it belongs on a game object.
    if (!IsScriptableObjectState(script->GetScriptState()))
    {
        QUELT_LOG_AT(Format("Instance of %s couldn't be created. The the script class needs to derive from "
                            "ScriptableObject.",
                            name),
                     kLogModeError, 0);
        return nullptr;
    }
    if (script->GetClass() == nullptr)
    {
        QUELT_LOG_AT(
            Format("Instance of %s couldn't be created. All script needs to successfully compile first!",
                   name),
            kLogModeError, 0);
        return nullptr;
    }
    return script;
}

void ConstructScriptableObject(MonoObject* managedObject)
{
    // A non-zero ID means the object already has its native side, as when RebuildMonoInstance
    // connects it before running the constructor. Without this test a second native object would
    // be made for it.
    if (managedObject == nullptr || GetInstanceIDOfMonoWrapper(managedObject) != 0)
        return;
    MonoClass* klass = mono_object_get_class(managedObject);
    const char* nameSpace = mono_class_get_namespace(klass);
    const char* name = mono_class_get_name(klass);
    // Only a warning; the object is still set up below. Class Settings in namespace Game is
    // reported as Game.Settings, and without a namespace the dot is left out.
    QUELT_LOG_AT(
        Format(
            "%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of new %s.",
            nameSpace, *nameSpace ? "." : "", name, name),
        kLogModeWarning, 0);
    MonoScript* script = FindMonoScriptForClass(klass);
    if (script == nullptr)
        return;
    auto* behaviour = static_cast<MonoBehaviour*>(
        Object::CreateByClassID(ClassID_MonoBehaviour, 0, nullptr, kCreateObjectDefault));
    if (behaviour == nullptr)
        return;
    // Passing managedObject makes RebuildMonoInstance adopt it instead of creating another. This
    // has to come before Awaken, which calls into the script only when the instance is live.
    behaviour->SetupScript(script, managedObject);
    behaviour->SetDefaultValues();
    if (!kWorldIsPlaying)
        behaviour->Reset();
    behaviour->Awaken(kAwakenFromScriptOrClone);
}

void MonoBehaviour::BuildInstanceForReadScript(PPtr<MonoScript> script)
{
    // Mono requires a thread to be attached before it touches managed objects, and reading may
    // take place on the loading thread.
    if (!CurrentThreadIsMainThread())
        AttachCurrentThreadToMonoRuntime();
    // The existing object stays, and Transfer reads the fields over it.
    if (script == m_Script && IsInstanceLive())
        return;
    // A script read in the same batch has not awakened yet: its class is
    // looked up here, so that the fields that follow find their instance.
    auto* loaded = dynamic_object_cast<MonoScript>(FindObjectFromAnyThread(script.GetInstanceID()));
    if (loaded != nullptr && loaded->GetClass() == nullptr && loaded->GetScriptState() == kScriptNotLookedUp)
        loaded->Rebuild();
    // As in SetupScript, the old script's lists and OnDisable are dealt with before m_Script
    // changes.
    const bool wasAdded = IsAddedToManager();
    if (wasAdded)
        RemoveFromManager();
    m_Script = script;
    RebuildMonoInstance();
    if (wasAdded)
        AddToManager();
}

// One body serves writing, reading and remapping. The script reference comes ahead of the script's
// own fields because their layout follows from its class: while reading, the instance must exist
// before TransferMonoFields can fill it.
template <class TransferFunction> void MonoBehaviour::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // A local copy, so that m_Script still names the old script when BuildInstanceForReadScript
    // compares the two.
    PPtr<MonoScript> script = m_Script;
    transfer.Transfer(script, "m_Script", kTransferNeverRemap | kTransferUnitLinkMark);
    transfer.Transfer(m_Name, "m_Name", kTransferInternalField);
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // After a failed read the reference may be wrong, so no instance is built from it and the
        // old one stays.
        if (transfer.HasError())
            return;
        BuildInstanceForReadScript(script);
    }
    else if constexpr (TransferFunction::IsRemapping())
    {
        // A remap rebuilds the instance only if it really changed the script reference.
        if (transfer.IsWritingBack() && !(script == m_Script))
            BuildInstanceForReadScript(script);
    }
    MonoObject* instance = GetInstance();
    // With a missing or unusable script there is no instance, and the script's own fields are left
    // out of the transfer.
    if (instance != nullptr && m_Class != nullptr)
        TransferMonoFields(MakeMonoFieldContext(instance, m_Class), transfer);
}

IMPLEMENT_CLASS_HAS_POSTINIT(MonoBehaviour)
IMPLEMENT_OBJECT_SERIALIZE(MonoBehaviour)
