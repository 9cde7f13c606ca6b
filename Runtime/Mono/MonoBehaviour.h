#pragma once
// The script component: owns one instance of the managed class its script
// (MonoScript) names and calls that instance's methods at the engine's
// moments: Awake, OnEnable, the start sequence (Main, then Start), the three
// updates, OnDisable, rendering callbacks, OnGUI and messages. Which update
// lists a behaviour joins depends on which methods its script has. The same
// class is the native side of ScriptableObject instances, which live without
// a game object.
//
//   MonoBehaviour* b = AddComponent<MonoBehaviour>(*go);   // no script yet
//   b->SetupScript(script);        // instance built, lists joined when enabled and active
//
// Awake of a behaviour loaded with a scene runs at the first delayed-call pass
// (delay -1000 s, ahead of everything else due then), its start sequence at
// the pass after joining (delay -10 s), unless an update comes first. A
// behaviour created from script (awaken mode 4) or re-activated (8) runs
// Awake at once. Plain behaviours (state 0) get no OnDestroy when destroyed;
// scriptable objects get OnDisable, OnDisableINTERNAL and OnDestroy.
//
// A behaviour whose script has "OnRenderImage" is an image filter of the
// camera on its game object while it is in the lists, ordered by its place
// among the game object's components.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoTypes.h"

#include <cstdint>
#include <memory>
#include <string>

struct GUIHintList;
struct InputEvent;

class MonoBehaviour : public Behaviour, public ImageFilter
{
    REGISTER_DERIVED_CLASS(MonoBehaviour, Behaviour)
    DECLARE_OBJECT_SERIALIZE(MonoBehaviour)
public:
    MonoBehaviour(BaseAllocator* allocator, ObjectCreationMode mode);
    // Scriptable objects that woke get OnDisable, OnDisableINTERNAL and
    // OnDestroy; then the instance is dropped under the instance-ID map lock.
    ~MonoBehaviour() override;

    static void PostInitializeClass();

    void Awaken(AwakenMode mode) override;
    void Deactivate(DeactivateMode mode) override;
    const char* GetName() const override;
    void SetName(const char* name) override;
    bool IsScriptBehaviour() const override { return true; }
    std::uint32_t GetSupportedMessages() override;

    void Update() override;
    void FixedUpdate() override;
    void LateUpdate() override;

    // A different script is stored (leaving and re-joining the lists around
    // the rebuild); the same one again changes nothing. instance: an existing
    // managed object to bind instead of a new one.
    void SetupScript(MonoScript* script, MonoObject* instance = nullptr);
    MonoScript* GetScript() const { return m_Script; }
    int GetScriptInstanceID() const { return m_Script.GetInstanceID(); }
    void RebuildMonoInstance(MonoObject* instance = nullptr);
    void ReleaseMonoInstance();
    // Around an assembly reload: the instance is dropped and the behaviour
    // leaves its lists without a call into the script; afterwards a new
    // instance is built from the rebuilt script and the lists are joined
    // again.
    void DropInstanceForAssemblyReload();
    void RebuildInstanceAfterAssemblyReload();

    // The bound managed instance; null without one.
    MonoObject* GetInstance() const { return GetManagedWrapper(); }
    MonoClass* GetClass() const { return m_Class; }
    int GetScriptState() const { return m_ScriptState; }
    bool IsAwake() const { return m_DidAwake; }
    bool DidStart() const { return m_DidStart; }
    std::string GetScriptClassName() const;

    // The method of a cache slot, null when none.
    MonoMethod* GetMethod(int slot) const;
    // The script's method-map entry while the behaviour has an instance.
    MonoMethod* FindMethod(const char* name) const;

    // Calls the slot's method with no argument when the game object is
    // active; exceptions are logged.
    void CallUpdateMethod(int slot);
    void CallMethodIfActive(MonoMethod* method);
    void InvokeMethodOrLogException(MonoMethod* method);
    // A call that may start a coroutine (no argument, or one).
    MonoObject* CallMethod(MonoMethod* method, MonoObject* argument = nullptr);

    // Coroutines. CreateCoroutine takes the result of a call of method: an
    // IEnumerator is stepped once at once, and the record is returned while
    // the coroutine still runs (null otherwise). StartCoroutineManaged is
    // StartCoroutine's native side: the managed Coroutine object, or null
    // when it finished in its first step or could not start.
    Coroutine* CreateCoroutine(MonoObject* returned, MonoMethod* method);
    MonoObject* StartCoroutineManaged(MonoObject* enumerator);
    // Deactivation (all but the level change's), a rebuilt instance and
    // destruction stop them.
    void StopAllCoroutines();
    CoroutineList& GetActiveCoroutines() { return m_ActiveCoroutines; }
    void CallAwakeIfNeeded();
    // The start sequence: once, Main and then Start.
    void CallStartIfNeeded();
    void CallOnRenderObject();
    // The image filter: the start sequence if needed, then "OnRenderImage"
    // with the two textures (exceptions are logged).
    void RenderImage(RenderTexture* source, RenderTexture* destination) override;
    // The index among the game object's components, -1 without one.
    int GetOrder() const override;
    // The camera whose filters hold this behaviour (0 for none).
    int GetImageFilterCameraID() const { return m_ImageFilterCamera; }
    // Invokes a parameterless instance method of the class or its bases;
    // false when there is none.
    bool CallMethodByName(const char* name);

    // The general message handler and its can-handle test.
    static void DispatchMessage(Object* receiver, int messageID, MessageData& data);
    static bool CanHandleMessage(Object* receiver, int messageID, MessageData& data);

    bool GetUseGUILayout() const { return m_UseGUILayout; }
    void SetUseGUILayout(bool use) { m_UseGUILayout = use; }

    // The GUI dispatcher's call: with an instance and OnGUI, the start
    // sequence and then DoGUI. True when the call used the event.
    bool CallOnGUI(InputEvent& event, bool useLayout, bool endLayout, bool windows, int skinMode);
    // One OnGUI call framed by the managed GUIUtility.BeginGUI and EndGUI
    // (EndGUIFromException when it throws); the managed Event is a copy of
    // the event. True when the managed event ended used.
    bool DoGUI(InputEvent& event, int skinMode, bool useLayout, bool endLayout, bool windows);
    // The managed IDList over this behaviour's hint list, made on first use
    // and made again (with an error) when the one held lost its record.
    MonoObject* GetGUIState();

    // The node the render manager's OnRenderObject list and the GUI's OnGUI
    // list hold while the behaviour is in them.
    BehaviourListNode& GetRenderObjectNode() { return m_RenderObjectNode; }
    BehaviourListNode& GetGUINode() { return m_GUINode; }

private:
    // The read step between the name and the script fields: the instance is
    // built for the script just read, or rebuilt when the script changed.
    void BuildInstanceForReadScript(PPtr<MonoScript> script);

    void AddToManager() override;
    void RemoveFromManager() override;
    bool IsInstanceLive() const;
    void UnlinkAllNodes();
    void JoinCameraImageFilters();
    void LeaveCameraImageFilters();
    void CallDestroyCallbacks();
    Coroutine* StartCoroutineRecord(MonoObject* enumerator, MonoMethod* startedMethod);

    PPtr<MonoScript> m_Script;
    MonoClass* m_Class = nullptr;
    const MonoScript::MethodCache* m_Methods = nullptr;
    const MonoScript::EntryPointCache* m_EntryPoints = nullptr;
    const MonoScript::MethodMap* m_MethodMap = nullptr;
    BehaviourListNode m_UpdateNode{this};
    BehaviourListNode m_FixedUpdateNode{this};
    BehaviourListNode m_LateUpdateNode{this};
    BehaviourListNode m_GUINode{this};
    BehaviourListNode m_RenderObjectNode{this};
    // The hint list of this behaviour's controls and the strong handle of
    // its managed IDList (0 when none).
    struct GUIState;
    std::unique_ptr<GUIState> m_GUIState;
    CoroutineList m_ActiveCoroutines;
    int m_ImageFilterCamera = 0;
    int m_ScriptState = kScriptNotLookedUp;
    bool m_DidAwake = false;
    bool m_DidStart = false;
    bool m_UseGUILayout = true;
    std::string m_Name;
};

// The script of a managed class among the manager's scripts, with the
// reports of a refused ScriptableObject creation; null when none fits.
MonoScript* FindMonoScriptForClass(MonoClass* klass);
// The native half of `new` on a ScriptableObject subclass.
void ConstructScriptableObject(MonoObject* managedObject);

// A new managed Event holding a copy of the record (its command name stays
// native: the managed copy has none); null without the Event class.
MonoObject* InputEventToMonoEvent(const InputEvent& event);
// The record inside a managed Event, rewritten in place by the GUI calls.
InputEvent& MonoEventToInputEvent(MonoObject* managedEvent);
int ManagedEventType(MonoObject* managedEvent);
// A new managed IDList (an object of idListClass) over the hint list;
// exceptions of its constructor are logged. Null when the class is null.
MonoObject* NewManagedIDList(GUIHintList& list, MonoClass* idListClass);
// The in-game windows' managed IDList, made again after every load of the
// script assemblies; null before. The loading manager hands over its own
// IDList class: the player awakens it before it enters the managers table.
MonoObject* GetWindowsIDList();
void RecreateWindowsIDList(MonoClass* idListClass);
void ReleaseWindowsIDList();
