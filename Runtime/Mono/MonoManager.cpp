/*
 * Keeps the native side's view of the managed script assemblies: their images, a table from native
 * class ID to managed class and vtable, and a cache of commonly needed classes, methods and field
 * offsets. ReloadAssemblies drives it all: it drops script instances and wrappers, loads the
 * images chosen by a mask, rebuilds the class ID table, fills the cache from it and from the
 * images, and then recreates the script instances. That order matters, since each step reads what
 * the one before it produced. The three gClassID globals mirror the current manager's tables, and
 * the free functions at the end reach the manager through the manager table.
 */
#include "Runtime/Mono/MonoManager.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoFieldTransfer.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/FileRecord.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <cstring>
#include <mono/metadata/attrdefs.h>

// Borrowed pointers into the manager's two vectors, so they must be set again whenever those
// vectors are refilled. Valid indices run from 0 to gClassIDTableSize - 1, and an entry may be
// null.
MonoClass** gClassIDToMonoClass = nullptr;
MonoVTable** gClassIDToVTable = nullptr;
int gClassIDTableSize = 0;

template <> struct SerializeTraits<MonoScriptReference> : SerializeTraitsReference<MonoScriptReference>
{
    // Replaces the type name from the base traits, so a script reference is described as a PPtr to
    // MonoScript.
    static const char* GetTypeString() { return "PPtr<MonoScript>"; }
};

namespace
{

// Process-wide lists, not tied to one manager. Callbacks run in the order they were added, and one
// added twice runs twice.
struct ReloadCallbacks
{
    std::vector<MonoManager::ReloadCallback> before;
    std::vector<MonoManager::ReloadCallback> after;
};

ReloadCallbacks& Callbacks()
{
    // A function-local static is built on first use, so callbacks can be registered from other
    // files' static initialisers whatever order those run in.
    static ReloadCallbacks callbacks;
    return callbacks;
}

const char* const kEngineNamespace = "QueltEngine";

// The kind decides three things in InitCommonMonoClasses: where an entry is looked up, which of
// the two slots receives the result, and whether a failed lookup is reported.
enum CacheEntryKind
{
    kEngineClassRequired,
    kEngineClassOptional,
    kEngineClassFromClassID, // the class of a native class ID (MonoBehaviour)
    kEnumBaseClass,
    kCorlibClass,
    // Looked up in the engine image only, with an error when the class or the method is absent.
    kReportedMethod,
    // Looked up in every loaded image in index order, and left null without a message when absent.
    kQuietMethod,
};

// One row of the lookup table. Either classSlot or methodSlot is set, matching the kind; the other
// is null and must not be dereferenced.
struct CacheEntry
{
    CacheEntryKind kind;
    const char* nameSpace; // corlib classes only
    const char* className;
    const char* methodName;
    // Pointers to members rather than addresses, so the constant table can fill whichever
    // CommonMonoClasses object it is applied to.
    MonoClass* CommonMonoClasses::*classSlot;
    MonoMethod* CommonMonoClasses::*methodSlot;
};

constexpr CacheEntry EngineClass(const char* name, MonoClass* CommonMonoClasses::*slot, bool required = true)
{
    return {required ? kEngineClassRequired : kEngineClassOptional, nullptr, name, nullptr, slot, nullptr};
}
constexpr CacheEntry CorlibClass(const char* nameSpace, const char* name, MonoClass* CommonMonoClasses::*slot)
{
    return {kCorlibClass, nameSpace, name, nullptr, slot, nullptr};
}
constexpr CacheEntry Method(const char* className, const char* name, MonoMethod* CommonMonoClasses::*slot,
                            bool reported = true)
{
    return {reported ? kReportedMethod : kQuietMethod, nullptr, className, name, nullptr, slot};
}

using C = CommonMonoClasses;

// In lookup order, which decides the order of the messages for missing
// entries: the declaration order of CommonMonoClasses, except that Keyframe
// comes after CacheIndex and GUI.BeginWindows right after GUIUtility.EndGUI.
const CacheEntry kCacheEntries[] = {
    {kEngineClassFromClassID, nullptr, "MonoBehaviour", nullptr, &C::monoBehaviour, nullptr},
    EngineClass("Component", &C::component),
    EngineClass("ScriptableObject", &C::scriptableObject),
    EngineClass("Vector2", &C::vector2),
    EngineClass("Vector3", &C::vector3),
    EngineClass("Vector4", &C::vector4),
    EngineClass("Rect", &C::rect),
    EngineClass("Quaternion", &C::quaternion),
    EngineClass("Matrix4x4", &C::matrix4x4),
    EngineClass("Resolution", &C::resolution),
    EngineClass("Particle", &C::particle),
    EngineClass("Color", &C::color),
    EngineClass("RaycastHit", &C::raycastHit),
    EngineClass("AnimationState", &C::animationState, false),
    EngineClass("Collider", &C::collider),
    EngineClass("Camera", &C::camera),
    EngineClass("RenderTexture", &C::renderTexture),
    EngineClass("LayerMask", &C::layerMask),
    EngineClass("SerializeField", &C::serializeField),
    {kEnumBaseClass, nullptr, "Enum", nullptr, &C::enumClass, nullptr},
    CorlibClass("System.Collections", "IEnumerator", &C::iEnumerator),
    CorlibClass("System", "UInt16", &C::uInt16),
    CorlibClass("System", "UInt32", &C::uInt32),
    CorlibClass("System", "Int16", &C::int16),
    CorlibClass("System", "Int32", &C::int32),
    CorlibClass("System", "Byte", &C::byteClass),
    CorlibClass("System", "String", &C::string),
    CorlibClass("System", "Single", &C::single),
    CorlibClass("System", "Double", &C::doubleClass),
    EngineClass("WaitForSeconds", &C::waitForSeconds),
    EngineClass("WaitForFixedUpdate", &C::waitForFixedUpdate),
    EngineClass("WaitForEndOfFrame", &C::waitForEndOfFrame),
    EngineClass("WWW", &C::www, false),
    EngineClass("iPhoneKeyboard", &C::iPhoneKeyboard),
    EngineClass("Mesh", &C::mesh),
    EngineClass("Coroutine", &C::coroutine),
    EngineClass("Collision", &C::collision, false),
    EngineClass("ContactPoint", &C::contactPoint, false),
    EngineClass("ControllerColliderHit", &C::controllerColliderHit, false),
    EngineClass("Event", &C::event),
    EngineClass("Object", &C::object),
    EngineClass("HideInInspector", &C::hideInInspector),
    EngineClass("SerializePrivateVariables", &C::serializePrivateVariables),
    EngineClass("RPC", &C::rpc, false),
    EngineClass("HostData", &C::hostData, false),
    EngineClass("BitStream", &C::bitStream, false),
    EngineClass("NetworkPlayer", &C::networkPlayer, false),
    EngineClass("NetworkViewID", &C::networkViewID, false),
    EngineClass("NetworkMessageInfo", &C::networkMessageInfo, false),
    EngineClass("GUIStyle", &C::guiStyle),
    EngineClass("AnimationCurve", &C::animationCurve),
    EngineClass("BoneWeight", &C::boneWeight),
    Method("SetupCoroutine", "InvokeMember", &C::invokeMember),
    Method("SetupCoroutine", "InvokeStatic", &C::invokeStatic),
    Method("AttributeHelperEngine", "GetRequiredComponents", &C::getRequiredComponents),
    Method("AttributeHelperEngine", "CheckIsEditorScript", &C::checkIsEditorScript),
    Method("StackTraceUtility", "ExtractStackTrace", &C::extractStackTrace),
    Method("StackTraceUtility", "ExtractStringFromExceptionInternal", &C::extractStringFromExceptionInternal),
    Method("StackTraceUtility", "PostprocessStacktrace", &C::postprocessStacktrace),
    Method("GUIUtility", "BeginGUI", &C::beginGUI, false),
    Method("GUIUtility", "EndGUI", &C::endGUI, false),
    Method("GUI", "BeginWindows", &C::beginWindows, false),
    Method("GUIUtility", "BeginTabControlSearch", &C::beginTabControlSearch, false),
    Method("GUIUtility", "EndTabControlSearch", &C::endTabControlSearch, false),
    Method("GUIUtility", "Internal_GetKeyboardControl", &C::getKeyboardControl),
    Method("GUIUtility", "Internal_SetKeyboardControl", &C::setKeyboardControl),
    Method("GUI", "EndWindows", &C::endWindows, false),
    Method("Terrain", "CullAllTerrains", &C::cullAllTerrains, false),
    Method("Terrain", "CullAllTerrainsShadowCaster", &C::cullAllTerrainsShadowCaster, false),
    Method("Application", "CallLogCallback", &C::callLogCallback),
    EngineClass("AnimationEvent", &C::animationEvent),
    EngineClass("AssetBundleRequest", &C::assetBundleRequest),
    EngineClass("AsyncOperation", &C::asyncOperation),
    EngineClass("CacheIndex", &C::cacheIndex),
    EngineClass("Keyframe", &C::keyframe),
    EngineClass("IDList", &C::idList),
    EngineClass("Event", &C::guiEvent),
};

// The class of namespace "QueltEngine" in the loaded assemblies, in index
// order; null when none has it.
MonoClass* FindEngineNamespaceClass(const std::vector<MonoImage*>& images, const char* nameSpace,
                                    const char* className)
{
    for (MonoImage* image : images)
    {
        // Slots of assemblies that were not wanted or failed to load hold null.
        if (image == nullptr)
            continue;
        if (MonoClass* klass = mono_class_from_name(image, nameSpace, className))
            return klass;
    }
    return nullptr;
}

// Returns null after reporting, whether the class or only the method is absent, so the cached slot
// stays null and users of it have to check.
MonoMethod* ReportedMethodLookup(MonoImage* engineImage, const char* className, const char* methodName)
{
    MonoClass* klass = mono_class_from_name(engineImage, kEngineNamespace, className);
    // A parameter count of -1 matches any signature, so the name alone selects the method. Adding
    // an overload on the managed side can change which one is found.
    MonoMethod* method = klass ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
    if (method == nullptr)
        ErrorString(Format(
            "Mono Class %s and method %s couldn't be found! This might lead to random crashes later on!",
            className, methodName));
    return method;
}
} // namespace

MonoManager::MonoManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
    // No image exists yet, but this already gives the tables their full size with null entries, so
    // lookups by class ID work before any assembly is loaded.
    BuildClassIDTables(nullptr);
}

MonoManager::~MonoManager()
{
    // The globals are cleared only while they still point at this manager's table. If another
    // manager has published its own since, they belong to that one and stay.
    if (gClassIDToMonoClass == m_ClassIDToClass.data())
    {
        gClassIDToMonoClass = nullptr;
        gClassIDToVTable = nullptr;
        gClassIDTableSize = 0;
    }
}

void MonoManager::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Loading waits for this point because the assembly names it works from arrive through
    // Transfer.
    LoadAssemblies();
}

template <class TransferFunction> void MonoManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    // The order and names of these two fields are part of the serialized layout, so changing
    // either affects existing data.
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
}

// A lookup with a side effect: entries passed on the way that no longer resolve to a MonoScript
// are removed and the manager is marked dirty. The search stops at the first match, so dead
// entries behind it remain until a later call gets that far.
MonoScript* MonoManager::FindScriptForClass(MonoClass* klass)
{
    for (auto it = m_Scripts.begin(); it != m_Scripts.end();)
    {
        auto* script = dynamic_object_cast<MonoScript>(PPtrBase::Resolve(it->instanceID));
        if (script == nullptr)
        {
            // erase returns the iterator to the next entry, which is why this path skips the
            // increment below.
            it = m_Scripts.erase(it);
            SetDirty();
            continue;
        }
        if (script->GetClass() == klass)
            return script;
        ++it;
    }
    return nullptr;
}

IMPLEMENT_CLASS(MonoManager)
IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

MonoClass* MonoManager::ClassIDToMonoClass(int classID) const
{
    // Null therefore has two meanings: an ID outside the table, or a native class for which
    // neither it nor a base has a managed class.
    if (classID < 0 || classID >= static_cast<int>(m_ClassIDToClass.size()))
        return nullptr;
    return m_ClassIDToClass[static_cast<size_t>(classID)];
}

MonoVTable* MonoManager::ClassIDToVTable(int classID) const
{
    if (classID < 0 || classID >= static_cast<int>(m_ClassIDToVTable.size()))
        return nullptr;
    return m_ClassIDToVTable[static_cast<size_t>(classID)];
}

// Rebuilds both tables from the native class hierarchy. With a null image every entry becomes null
// and the cached MonoBehaviour class is left alone, which is why the failure paths in
// ReloadAssemblies call ClearCaches as well.
void MonoManager::BuildClassIDTables(MonoImage* engineImage)
{
    std::vector<int> classIDs;
    Object::FindAllDerivedClasses(ClassID_Object, classIDs, false);
    int largest = 0;
    for (int classID : classIDs)
        largest = std::max(largest, classID);
    // The tables are indexed directly by class ID, so they need one slot more than the largest ID:
    // with IDs 0, 4 and 114 they get 115 slots, and the unused ones stay null.
    m_ClassIDToClass.assign(static_cast<size_t>(largest) + 1, nullptr);
    m_ClassIDToVTable.assign(static_cast<size_t>(largest) + 1, nullptr);
    // assign may move the vectors' storage, so the globals are published again after every resize.
    gClassIDToMonoClass = m_ClassIDToClass.data();
    gClassIDToVTable = m_ClassIDToVTable.data();
    gClassIDTableSize = static_cast<int>(m_ClassIDToClass.size());
    if (engineImage == nullptr)
        return;

    MonoClass* engineObject = mono_class_from_name(engineImage, kEngineNamespace, "Object");
    MonoDomain* domain = GetMonoRootDomain();
    for (int classID : classIDs)
    {
        // The class itself, then its bases up to and including Object (0).
        int current = classID;
        MonoClass* found = nullptr;
        while (true)
        {
            const std::string& name = Object::ClassIDToString(current);
            MonoClass* klass =
                name.empty() ? nullptr : mono_class_from_name(engineImage, kEngineNamespace, name.c_str());
            // A name match alone is not enough: a managed class that merely shares the native
            // class's name but doesn't derive from the managed Object is passed over, and the walk
            // goes on to the base.
            if (klass != nullptr && MonoClassIsSubclassOf(klass, engineObject, false))
            {
                found = klass;
                break;
            }
            // Object is the root, so the walk ends here after Object itself has been tried. A
            // class without a managed counterpart thus takes the nearest base that has one: if B
            // derives from A and only A exists in managed code, both IDs map to A.
            if (current == ClassID_Object)
                break;
            current = Object::GetSuperClassID(current);
        }
        m_ClassIDToClass[static_cast<size_t>(classID)] = found;
        // Vtables belong to a domain, so without a root domain the class entry is still filled but
        // its vtable stays null.
        m_ClassIDToVTable[static_cast<size_t>(classID)] =
            found && domain ? mono_class_vtable(domain, found) : nullptr;
    }
    // The script classification follows the table's MonoBehaviour entry.
    m_CommonClasses.monoBehaviour = ClassIDToMonoClass(ClassID_MonoBehaviour);
}

MonoManager* GetMonoManagerPtr()
{
    return dynamic_object_cast<MonoManager>(GetManagerPtrFromTable(kManagerMonoManager));
}

// Dereferences without a check, so call it only where the manager is known to exist; elsewhere use
// GetMonoManagerPtr and test for null.
MonoManager& GetMonoManager()
{
    return *GetMonoManagerPtr();
}

const CommonMonoClasses& GetCommonMonoClasses()
{
    // Stands in while there is no manager, so callers can read entries without testing for the
    // manager first.
    static const CommonMonoClasses empty;
    MonoManager* manager = GetMonoManagerPtr();
    return manager ? manager->GetCommonClasses() : empty;
}

void MonoManager::AddReloadCallbacks(ReloadCallback beforeLoad, ReloadCallback afterLoad)
{
    if (beforeLoad)
        Callbacks().before.push_back(beforeLoad);
    if (afterLoad)
        Callbacks().after.push_back(afterLoad);
}

// Index 0 is wanted whether or not its file exists, index 1 never is, and later ones only when
// their file is in the managed folder. With four names of which the third exists and the fourth
// doesn't, the mask is true, false, true, false.
std::vector<bool> MonoManager::BuildAssemblyLoadMask() const
{
    std::vector<bool> mask(m_AssemblyNames.size(), false);
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (i == 0)
            mask[i] = true;
        else if (i >= 2)
            mask[i] =
                IsFileCreated(PathToAbsolutePath(AppendPathName(kManagedFolderName, m_AssemblyNames[i])));
    }
    return mask;
}

MonoImage* MonoManager::GetAssemblyImage(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_AssemblyImages.size()))
        return nullptr;
    return m_AssemblyImages[static_cast<size_t>(index)];
}

int MonoManager::GetAssemblyIndexFromImage(MonoImage* image) const
{
    // Pass a loaded image: empty slots hold null, so a null argument would match the first of them
    // instead of giving -1.
    for (size_t i = 0; i < m_AssemblyImages.size(); ++i)
        if (m_AssemblyImages[i] == image)
            return static_cast<int>(i);
    return -1;
}

MonoClass* MonoManager::GetMonoClassInAssembly(const char* className, const char* nameSpace,
                                               const std::string& assemblyName) const
{
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        if (m_AssemblyNames[i] != assemblyName)
            continue;
        MonoImage* image = GetAssemblyImage(static_cast<int>(i));
        // The first entry with this name decides. If its image isn't loaded the result is null,
        // and no other assembly is searched.
        return image ? mono_class_from_name(image, nameSpace, className) : nullptr;
    }
    return nullptr;
}

// A mask shorter than the name list counts as false for the remaining names. A failed assembly
// other than the engine's doesn't stop the work: the rest is still set up and the result is
// kReloadAssembliesSomeFailed.
ReloadAssembliesResult MonoManager::ReloadAssemblies(const std::vector<bool>& loadMask)
{
    if (!IsMonoRuntimeRunning())
    {
        ErrorString("Script assemblies can't be loaded: the scripting runtime is not running");
        // Tables and caches are emptied so that no class pointer can be read from them without a
        // runtime. No reload callbacks run on this path.
        BuildClassIDTables(nullptr);
        ClearCaches();
        return kReloadAssembliesNoEngineAssembly;
    }

    // These run while the old instances, wrappers and cached classes are still in place, so a
    // callback can release what it holds of them.
    for (ReloadCallback callback : Callbacks().before)
        callback();
    // The learnt layouts describe classes of the old assemblies and must not be applied to the new
    // ones.
    ClearMonoFieldLayouts();

    // Only reports; the reload carries on regardless.
    if (!m_AssemblyImages.empty())
        ErrorString("Reload Assembly may not be called multiple times in the player");

    // Every script instance goes, then every wrapper: nothing managed of the
    // old assemblies stays bound to a native object.
    std::vector<int> behaviours;
    {
        // Instance IDs are kept instead of pointers because the list is used again after loading.
        // Each use looks the object up anew and skips one that has since been destroyed.
        std::vector<Object*> found;
        Object::FindObjectsOfType(ClassID_MonoBehaviour, &found);
        for (Object* object : found)
            behaviours.push_back(object->GetInstanceID());
    }
    for (int instanceID : behaviours)
        if (auto* behaviour = dynamic_object_cast<MonoBehaviour>(Object::FindByInstanceID(instanceID)))
            behaviour->DropInstanceForAssemblyReload();
    {
        std::vector<Object*> wrapped;
        Object::FindObjectsOfType(ClassID_Object, &wrapped);
        for (Object* object : wrapped)
            if (object->GetManagedWrapper() != nullptr)
                DisconnectMonoObject(object);
    }

    // Installed before the first load so that it is in effect for all of them.
    InstallPlatformAssemblyCallback();

    MonoDomain* domain = mono_domain_get();
    bool failed = false;
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        std::string relativePath = AppendPathName(kManagedFolderName, m_AssemblyNames[i]);
        bool wanted = i < loadMask.size() && loadMask[i];
        if (!wanted)
        {
            // An unwanted index clears its slot but doesn't grow the list. With the mask true,
            // false, true the list has size 1 after the first two names, and the third grows it to
            // 3 with a null in the middle, so image and name indices keep matching.
            if (i < m_AssemblyImages.size())
                m_AssemblyImages[i] = nullptr;
            continue;
        }
        if (m_AssemblyImages.size() < i + 1)
            m_AssemblyImages.resize(i + 1, nullptr);
        // The slot is emptied before the load begins, so nothing that runs during it can find the
        // previous image there.
        m_AssemblyImages[i] = nullptr;
        MonoAssembly* assembly =
            domain != nullptr ? LoadScriptAssembly(PathToAbsolutePath(relativePath)) : nullptr;
        m_AssemblyImages[i] = assembly ? mono_assembly_get_image(assembly) : nullptr;
    }
    // Failures are gathered in a second pass, so every wanted assembly has had its attempt before
    // the first one is reported.
    for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
    {
        bool wanted = i < loadMask.size() && loadMask[i];
        if (wanted && GetAssemblyImage(static_cast<int>(i)) == nullptr)
        {
            std::string relativePath = AppendPathName(kManagedFolderName, m_AssemblyNames[i]);
            LogMessageString("Loading script assembly \"" + PrintablePath(relativePath) + "\" failed!", 0,
                             __FILE__, __LINE__, kLogModeAssemblyError, 0, GetInstanceID());
            failed = true;
        }
    }

    // Runs after the old instances and wrappers were let go and before new ones are made, so what
    // they alone kept alive can be reclaimed here.
    ForceFullGarbageCollection();

    if (GetEngineImage() == nullptr)
    {
        // Without the engine image nothing else can be used, so the other images are dropped too.
        // The scripts, the behaviours and the after-load callbacks are not reached, and the
        // dropped behaviours stay without instances.
        for (MonoImage*& image : m_AssemblyImages)
            image = nullptr;
        BuildClassIDTables(nullptr);
        ClearCaches();
        return kReloadAssembliesNoEngineAssembly;
    }

    // Must come before InitCommonMonoClasses, which takes its MonoBehaviour entry from this table.
    BuildClassIDTables(GetEngineImage());
    InitCommonMonoClasses();
    // Scripts look their classes up again and rebuild their method caches,
    // then the behaviours dropped above get new instances.
    {
        std::vector<Object*> scripts;
        Object::FindObjectsOfType(ClassID_MonoScript, &scripts);
        for (Object* script : scripts)
            static_cast<MonoScript*>(script)->Rebuild();
    }
    for (int instanceID : behaviours)
    {
        auto* behaviour = dynamic_object_cast<MonoBehaviour>(Object::FindByInstanceID(instanceID));
        if (behaviour == nullptr)
            continue;
        behaviour->RebuildInstanceAfterAssemblyReload();
        // The new instance's class may handle different messages than the old one did, so the game
        // object has to work out its supported set again.
        if (GameObject* gameObject = behaviour->GetGameObjectPtr())
            gameObject->SetSupportedMessagesDirty();
    }
    // Needs the class found by InitCommonMonoClasses above.
    RecreateWindowsIDList(m_CommonClasses.idList);
    // Last, so that callbacks see the new classes, scripts and instances complete.
    for (ReloadCallback callback : Callbacks().after)
        callback();
    return failed ? kReloadAssembliesSomeFailed : kReloadAssembliesSucceeded;
}

void MonoManager::ClearCaches()
{
    m_CommonClasses = CommonMonoClasses();
    // -1 marks an offset as unknown; 0 would be a possible number and couldn't serve as the mark.
    m_InstanceIDFieldOffset = -1;
    m_NativePointerFieldOffset = -1;
}

// Needs a loaded engine image and the class ID table built from it. Every entry is looked up
// afresh, so nothing from an earlier load survives.
void MonoManager::InitCommonMonoClasses()
{
    MonoImage* engineImage = GetEngineImage();
    // This also wipes the MonoBehaviour class that BuildClassIDTables stored; the table's first
    // row puts it back.
    m_CommonClasses = CommonMonoClasses();
    for (const CacheEntry& entry : kCacheEntries)
    {
        switch (entry.kind)
        {
        case kEngineClassRequired:
        case kEngineClassOptional:
        {
            MonoClass* klass = mono_class_from_name(engineImage, kEngineNamespace, entry.className);
            if (klass == nullptr && entry.kind == kEngineClassRequired)
                ErrorString(
                    Format("Mono Class %s couldn't be found! This might lead to random crashes later on!",
                           entry.className));
            // Stored even when null, so an absent class reads as null.
            m_CommonClasses.*entry.classSlot = klass;
            break;
        }
        case kEngineClassFromClassID:
            m_CommonClasses.*entry.classSlot = ClassIDToMonoClass(ClassID_MonoBehaviour);
            break;
        case kEnumBaseClass:
            m_CommonClasses.*entry.classSlot = mono_get_enum_class();
            break;
        case kCorlibClass:
            // Core library classes are stored without a check, so an absent one gives null and no
            // message.
            m_CommonClasses.*entry.classSlot =
                mono_class_from_name(mono_get_corlib(), entry.nameSpace, entry.className);
            break;
        case kReportedMethod:
            m_CommonClasses.*entry.methodSlot =
                ReportedMethodLookup(engineImage, entry.className, entry.methodName);
            break;
        case kQuietMethod:
        {
            // Goes through all loaded images, unlike the reported methods, so these helper classes
            // may live in an assembly other than the engine's.
            MonoClass* klass = FindEngineNamespaceClass(m_AssemblyImages, kEngineNamespace, entry.className);
            m_CommonClasses.*entry.methodSlot =
                klass ? mono_class_get_method_from_name(klass, entry.methodName, -1) : nullptr;
            break;
        }
        }
    }

    m_InstanceIDFieldOffset = -1;
    m_NativePointerFieldOffset = -1;
    // Both offsets stay -1 when the managed Object class is absent, and each one stays -1 on its
    // own when just its field is.
    if (MonoClass* engineObject = m_CommonClasses.object)
    {
        MonoClassField* instanceID = mono_class_get_field_from_name(engineObject, "m_NativeInstanceID");
        MonoClassField* nativePointer = mono_class_get_field_from_name(engineObject, "m_NativePointer");
        // The runtime counts this offset from the start of the object, header included, so it can
        // be added directly to a MonoObject pointer.
        m_InstanceIDFieldOffset = instanceID ? static_cast<int>(mono_field_get_offset(instanceID)) : -1;
        m_NativePointerFieldOffset =
            nativePointer ? static_cast<int>(mono_field_get_offset(nativePointer)) : -1;
    }

    SetStackTraceProjectFolder(engineImage);
}

void MonoManager::SetStackTraceProjectFolder(MonoImage* engineImage)
{
    std::string folder = GetCurrentDirectory();
    // The stored folder ends in a slash, so "/work/game" becomes "/work/game/". An empty directory
    // stays empty instead of turning into the root.
    if (!folder.empty())
        folder += '/';
    // The folder is stored straight into the field: calling the setter would
    // compile it and run the class's static constructor at every start, for a
    // class that only exception reports use. The field has no initialiser, so
    // the constructor leaves it as stored.
    MonoClass* klass = mono_class_from_name(engineImage, kEngineNamespace, "StackTraceUtility");
    MonoClassField* field = klass ? mono_class_get_field_from_name(klass, "projectFolder") : nullptr;
    MonoVTable* vtable = field ? mono_class_vtable(mono_domain_get(), klass) : nullptr;
    // The direct store is used only when the field is static and of string type; with any other
    // shape, or no field or vtable, control falls through to the setter below.
    if (vtable != nullptr && (mono_field_get_flags(field) & MONO_FIELD_ATTR_STATIC) != 0 &&
        mono_type_get_type(mono_field_get_type(field)) == MONO_TYPE_STRING)
    {
        mono_field_static_set_value(vtable, field, CreateMonoStringFromStd(folder));
        return;
    }
    if (MonoMethod* setProjectFolder =
            ReportedMethodLookup(engineImage, "StackTraceUtility", "SetProjectFolder"))
    {
        // A string is a reference type, so the argument array holds the object pointer itself and
        // not the address of a variable holding it.
        void* args[] = {CreateMonoStringFromStd(folder)};
        // With somewhere to put it, an exception thrown by the setter comes back here and is
        // logged, and start-up continues.
        MonoObject* exception = nullptr;
        mono_runtime_invoke(setProjectFolder, nullptr, args, &exception);
        if (exception != nullptr)
            LogMonoException(exception, 0, nullptr);
    }
}

// Gives null without a message when there is no manager, the runtime isn't running, or nothing
// matches.
MonoMethod* FindMonoMethod(const char* className, const char* methodName)
{
    MonoManager* manager = GetMonoManagerPtr();
    if (manager == nullptr || !IsMonoRuntimeRunning())
        return nullptr;
    // Tried in this order, each across all images before the next, so a class in the first
    // namespace wins over one of the same name in the others.
    static const char* const kNamespaces[] = {"QueltEngine", "QueltEditor", "QueltEditorInternal"};
    std::vector<MonoImage*> images;
    for (int i = 0; i < manager->GetAssemblyCount(); ++i)
        images.push_back(manager->GetAssemblyImage(i));
    for (const char* nameSpace : kNamespaces)
    {
        if (MonoClass* klass = FindEngineNamespaceClass(images, nameSpace, className))
            return mono_class_get_method_from_name(klass, methodName, -1);
    }
    return nullptr;
}
