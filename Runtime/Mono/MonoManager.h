#pragma once
// The scripting manager (global manager, slot 5 of the managers table): loads
// the script assemblies from the data folder's "Managed" folder when it
// awakens, keeps the loaded images, the cache of managed classes and methods
// native code uses by name, and the tables from native class IDs to managed
// classes. Its serialized form lists the script assets and the assembly file
// names. It needs the runtime to be running (InitializeMonoRuntime).

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/SerializeMacros.h"

#include <set>
#include <string>
#include <vector>

class MonoScript;

// A reference to a script asset (a MonoScript object) by instance ID; in files
// a "PPtr<MonoScript>".
struct MonoScriptReference
{
    int instanceID = 0;

    int GetInstanceID() const { return instanceID; }
    void SetInstanceID(int id) { instanceID = id; }
    friend bool operator<(const MonoScriptReference& a, const MonoScriptReference& b)
    {
        return a.instanceID < b.instanceID;
    }
    friend bool operator==(const MonoScriptReference& a, const MonoScriptReference& b)
    {
        return a.instanceID == b.instanceID;
    }
};

enum ReloadAssembliesResult
{
    kReloadAssembliesSucceeded = 0,
    kReloadAssembliesSomeFailed = 1,       // at least one requested assembly did not load
    kReloadAssembliesNoEngineAssembly = 2, // caches cleared
};

class MonoManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(MonoManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(MonoManager)
public:
    MonoManager(BaseAllocator* allocator, ObjectCreationMode mode);
    // Clears the published class-ID tables.
    ~MonoManager() override;

    // Loads the script assemblies (LoadAssemblies).
    void Awaken(AwakenMode mode) override;

    // Every script asset of the build, ordered by instance ID.
    const std::set<MonoScriptReference>& GetScripts() const { return m_Scripts; }
    void SetScripts(std::set<MonoScriptReference> scripts) { m_Scripts = std::move(scripts); }
    // The first script (instance-ID order) whose class is klass; null when
    // none. References to scripts that are gone are dropped on the way.
    MonoScript* FindScriptForClass(MonoClass* klass);

    // Index 0 is the engine assembly; index 1 is never loaded by the player;
    // the game's script assemblies follow.
    void SetAssemblyNames(std::vector<std::string> names) { m_AssemblyNames = std::move(names); }
    const std::vector<std::string>& GetAssemblyNames() const { return m_AssemblyNames; }

    // One bit per assembly name: bit 0 always, bit 1 never, any later bit
    // when "Managed/<name>" exists as a file.
    std::vector<bool> BuildAssemblyLoadMask() const;

    // Loads the assemblies whose bit is set and rebuilds the caches.
    ReloadAssembliesResult ReloadAssemblies(const std::vector<bool>& loadMask);
    // The manager's awaken step: ReloadAssemblies(BuildAssemblyLoadMask()).
    ReloadAssembliesResult LoadAssemblies() { return ReloadAssemblies(BuildAssemblyLoadMask()); }

    int GetAssemblyCount() const { return static_cast<int>(m_AssemblyImages.size()); }
    // The image loaded at index, or null.
    MonoImage* GetAssemblyImage(int index) const;
    MonoImage* GetEngineImage() const { return GetAssemblyImage(0); }
    // Index of the image among the loaded assemblies, -1 when none.
    int GetAssemblyIndexFromImage(MonoImage* image) const;
    // The class of that namespace and name in the assembly of that file name
    // (first exact match in the assembly names) when it is loaded; else null.
    MonoClass* GetMonoClassInAssembly(const char* className, const char* nameSpace,
                                      const std::string& assemblyName) const;

    const CommonMonoClasses& GetCommonClasses() const { return m_CommonClasses; }
    // For tests that point an entry at a method of their own (and put it
    // back); the next load fills the cache afresh.
    CommonMonoClasses& GetCommonClassesForUpdate() { return m_CommonClasses; }

    // The managed class that represents a native class ID: the engine class
    // named like the class or, failing that, like its nearest base class that
    // has one. Null outside 0 .. largest registered class ID.
    MonoClass* ClassIDToMonoClass(int classID) const;
    MonoVTable* ClassIDToVTable(int classID) const;
    // Rebuilds both class-ID tables from the class registry; every entry null
    // without an engine image.
    void BuildClassIDTables(MonoImage* engineImage);

    // Byte offsets of the two fields of QueltEngine.Object in its instances
    // (the instance ID and the native pointer); -1 while the engine assembly
    // is not loaded.
    int GetInstanceIDFieldOffset() const { return m_InstanceIDFieldOffset; }
    int GetNativePointerFieldOffset() const { return m_NativePointerFieldOffset; }

    // Work other parts of the scripting host do around a reload: before the
    // assemblies load (finish background loads, drop script instances and
    // wrappers) and after the caches are rebuilt (rebuild them).
    using ReloadCallback = void (*)();
    static void AddReloadCallbacks(ReloadCallback beforeLoad, ReloadCallback afterLoad);

private:
    void InitCommonMonoClasses();
    // Gives StackTraceUtility the folder its traces are shown relative to.
    void SetStackTraceProjectFolder(MonoImage* engineImage);
    void ClearCaches();

    std::set<MonoScriptReference> m_Scripts;
    std::vector<std::string> m_AssemblyNames;
    std::vector<MonoImage*> m_AssemblyImages;
    std::vector<MonoClass*> m_ClassIDToClass;
    std::vector<MonoVTable*> m_ClassIDToVTable;
    CommonMonoClasses m_CommonClasses;
    int m_InstanceIDFieldOffset = -1;
    int m_NativePointerFieldOffset = -1;
};

// The class-ID tables' data, published for object binding so that it can
// index them without going through the manager; null and 0 while no manager
// exists.
extern MonoClass** gClassIDToMonoClass;
extern MonoVTable** gClassIDToVTable;
extern int gClassIDTableSize;

// The manager in slot 5 of the managers table, or null when there is none.
MonoManager* GetMonoManagerPtr();
// Only where the manager is known to exist.
MonoManager& GetMonoManager();

// The class by name in namespace "QueltEngine", then "QueltEditor", then
// "QueltEditorInternal", each searched in the loaded assemblies in index
// order; then its method by name with any parameter count. Null when none.
MonoMethod* FindMonoMethod(const char* className, const char* methodName);
