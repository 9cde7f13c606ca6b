#pragma once
// A script asset: names one managed class by assembly, namespace and class
// name. Once the class is found the script classifies it (ScriptState) and
// builds the method cache every script behaviour of the script shares: the
// engine callbacks in fixed slots, then one slot per message (slot
// kScriptMessageSlotBase + message ID). A method whose signature the engine
// cannot call is reported once, when the cache is built ("Script error: ...",
// mode 0x804), and its slot stays empty, so the engine never calls it.
//
//   MonoScript* script = CreateObjectFromCode<MonoScript>();
//   script->Init("Ball", "", "Assembly-CSharp.dll");
//   script->Rebuild();                       // looks the class up, builds the cache
//   if (script->GetMethod(kScriptUpdate)) ...

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Mono/MonoTypes.h"

#include <map>
#include <string>
#include <vector>

enum ScriptState
{
    kScriptNotLookedUp = -1,
    kScriptBehaviour = 0,        // derives from MonoBehaviour
    kScriptScriptableObject = 1, // derives from ScriptableObject
    kScriptWrongKind = 2,        // neither, or an editor script that is not a ScriptableObject
    kScriptEditorScriptableObject = 3,
    kScriptClassNotFound = 4,
    kScriptClassAbstract = 5,
};

// The scriptable-object kinds (1 and 3).
inline bool IsScriptableObjectState(int state)
{
    return state == kScriptScriptableObject || state == kScriptEditorScriptableObject;
}
// States whose class can be instantiated (0, 1 and 3).
inline bool IsInstantiableScriptState(int state)
{
    return state == kScriptBehaviour || IsScriptableObjectState(state);
}

// Fixed slots of the method cache.
enum ScriptMethodSlot
{
    kScriptUpdate = 0,
    kScriptLateUpdate = 1,
    kScriptFixedUpdate = 2,
    kScriptAwake = 3,
    kScriptStart = 4, // only the plain (non-coroutine) form
    kScriptMain = 5,  // only the plain form
    kScriptOnRenderObject = 6,
    kScriptOnEnable = 7,
    kScriptOnDisable = 8,
    kScriptOnDisableInternal = 9,
    kScriptStartAny = 10, // Start, coroutine allowed
    kScriptMainAny = 11,  // Main, coroutine allowed
    kScriptOnRenderImage = 12,
    kScriptOnDrawGizmos = 13,
    kScriptOnGUI = 14,
    kScriptOnValidate = 15,
    kScriptOnSerializeNetworkView = 16,
    kScriptOnNetworkInstantiate = 17,
    kScriptOnDestroy = 18,
    kScriptMessageSlotBase = 19,
};

class MonoScript : public TextAsset
{
    REGISTER_DERIVED_CLASS(MonoScript, TextAsset)
    DECLARE_OBJECT_SERIALIZE(MonoScript)
public:
    using MethodCache = std::vector<MonoMethod*>;
    using EntryPointCache = std::vector<void*>;
    using MethodMap = std::map<std::string, MonoMethod*>;

    MonoScript(BaseAllocator* allocator, ObjectCreationMode mode);
    // Cancels the delayed calls of every behaviour of this script that has an
    // instance and drops the instance.
    ~MonoScript() override;

    // Looks the class up in the loaded assemblies and builds the cache,
    // unless the loading thread did (kAwakenLoadedThreaded).
    void Awaken(AwakenMode mode) override;
    // The same on the background loading thread, right after the script was
    // read there; a script a behaviour read before it already looked up is
    // left as it is.
    void PrepareOnLoadingThread() override;
    bool SkipReferenceTracking() const override { return true; }
    std::string GetScriptClassName() const override { return m_ClassName; }

    void Init(const std::string& className, const std::string& nameSpace, const std::string& assemblyName,
              bool isEditorScript = false);
    const std::string& GetClassNameString() const { return m_ClassName; }
    const std::string& GetNameSpace() const { return m_Namespace; }
    const std::string& GetAssemblyName() const { return m_AssemblyName; }
    bool IsEditorScript() const { return m_IsEditorScript; }

    // GetMonoClassInAssembly with the script's names, then BuildMethodCache.
    bool Rebuild();
    // Classifies the class and fills every cache; false for a missing or
    // abstract class or one of the wrong kind (every slot empty then).
    bool BuildMethodCache(MonoClass* klass);

    MonoClass* GetClass() const { return m_Class; }
    int GetScriptState() const { return m_ScriptState; }
    const MethodCache& GetMethodCache() const { return m_MethodCache; }
    const EntryPointCache& GetEntryPointCache() const { return m_EntryPointCache; }
    const MethodMap& GetMethodMap() const { return m_MethodMap; }
    // A cache slot, null when empty or out of range.
    MonoMethod* GetMethod(int slot) const
    {
        return static_cast<std::size_t>(slot) < m_MethodCache.size()
                   ? m_MethodCache[static_cast<std::size_t>(slot)]
                   : nullptr;
    }
    // The method-map entry; null when the class is not loaded or the name is absent.
    MonoMethod* FindMethod(const char* name) const;

private:
    MonoMethod* CheckFixedSlot(int slot, const char* name, MonoMethod* method) const;
    bool CheckMessageMethod(int messageID, MonoMethod* method) const;
    bool CheckOneParameter(MonoMethod* method, MonoClass* expected) const;
    bool CheckTwoParameters(MonoMethod* method, MonoClass* expected1, MonoClass* expected2) const;
    void ReportSignatureError(const std::string& text) const;

    MonoClass* m_Class = nullptr;
    MethodCache m_MethodCache;
    EntryPointCache m_EntryPointCache;
    MethodMap m_MethodMap;
    std::string m_ClassName;
    std::string m_Namespace;
    std::string m_AssemblyName;
    int m_ScriptState = kScriptNotLookedUp;
    bool m_IsEditorScript = false;
};
