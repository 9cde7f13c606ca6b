/*
 * Decides whether a component may leave its game object, given what the other components there
 * need. Engine requirements come from a table of class names, turned into class IDs on the first
 * query and spread over derived classes; script requirements are asked from the script services at
 * each check. CanRemoveComponent combines both, then either removes the component or explains the
 * refusal. The engine classes must be registered before the table is first used, since rows with
 * unregistered names are dropped while it is built. A process-wide copy buffer for text is kept
 * here as well.
 */
#include "Runtime/BaseClasses/ComponentRequirement.h"

#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <algorithm>
#include <map>

namespace
{
// Class ID -> the sorted class IDs it requires.
std::map<int, std::vector<int>>& RequirementTable()
{
    // A function-local static is constructed on first use, so the table exists even if another
    // file's static initialiser asks for it.
    static std::map<int, std::vector<int>> table;
    return table;
}

bool gRequirementTableBuilt = false;
std::string gSystemCopyBuffer;

// The table's rows, in order. Rows whose class this engine does not register
// contribute nothing.
constexpr const char* kRequirementRows[][2] = {
    {"Renderer", "Transform"},
    {"MeshFilter", "Transform"},
    {"ParticleAnimator", "Transform"},
    {"EllipsoidParticleEmitter", "Transform"},
    {"WorldParticleCollider", "Transform"},
    {"Camera", "Transform"},
    {"Light", "Transform"},
    {"Rigidbody", "Transform"},
    {"GUIElement", "Transform"},
    {"AudioSource", "Transform"},
    {"AudioListener", "Transform"},
    {"AudioReverbZone", "Transform"},
    {"AudioLowPassFilter", "AudioBehaviour"},
    {"AudioEchoFilter", "AudioBehaviour"},
    {"AudioDistortionFilter", "AudioBehaviour"},
    {"AudioReverbFilter", "AudioBehaviour"},
    {"AudioHighPassFilter", "AudioBehaviour"},
    {"AudioChorusFilter", "AudioBehaviour"},
    {"TextMesh", "Transform"},
    {"Collider", "Transform"},
    {"Joint", "Rigidbody"},
    {"RenderLayer", "Camera"},
    {"ConstantForce", "Rigidbody"},
    {"Halo", "Transform"},
};

ScriptRequirementServices& Scripts()
{
    return ServiceSlot<ScriptRequirementServices>::Get();
}

MonoClass* ScriptClassOf(Component& behaviour)
{
    return Scripts().GetScriptClass(behaviour);
}

std::vector<MonoClass*> RequiredClassesOf(MonoClass* scriptClass)
{
    return Scripts().GetRequiredClasses(scriptClass);
}

std::string ManagedClassName(MonoClass* klass)
{
    return Scripts().GetClassName(klass);
}
} // namespace

void InitComponentRequirementTables()
{
    if (gRequirementTableBuilt)
        return;
    gRequirementTableBuilt = true;
    // The build starts from an empty table, so a requirement added by hand before the first build
    // does not survive it.
    RequirementTable().clear();
    for (const auto& row : kRequirementRows)
        AddComponentRequirement(row[0], row[1]);
}

void CleanupComponentRequirementTables()
{
    gRequirementTableBuilt = false;
    RequirementTable().clear();
}

void AddComponentRequirement(const char* className, const char* requiredClassName)
{
    const int classID = Object::StringToClassID(className);
    const int requiredClassID = Object::StringToClassID(requiredClassName);
    // A requirement on a class that does not exist could never be met nor
    // matched: skipped like an unknown class.
    if (classID < 0 || requiredClassID < 0 || !Object::IsClassRegistered(classID) ||
        !Object::IsClassRegistered(requiredClassID))
        return;
    // The requirement is stored under each class found here, so a lookup by a component's exact
    // class ID needs no walk up its bases.
    std::vector<int> derived;
    Object::FindAllDerivedClasses(classID, derived, false);
    for (int derivedID : derived)
    {
        std::vector<int>& required = RequirementTable()[derivedID];
        // Inserting at the lower bound keeps the list sorted for the binary search in
        // CanRemoveComponent, and a requirement that is already present is not added twice.
        auto at = std::lower_bound(required.begin(), required.end(), requiredClassID);
        if (at == required.end() || *at != requiredClassID)
            required.insert(at, requiredClassID);
    }
}

// The reference points into the table, or to a shared empty list for a class without requirements.
// Do not keep it past CleanupComponentRequirementTables, which destroys the lists.
const std::vector<int>& GetRequiredComponentClasses(int classID)
{
    static const std::vector<int> kNone;
    InitComponentRequirementTables();
    const auto& table = RequirementTable();
    auto it = table.find(classID);
    return it != table.end() ? it->second : kNone;
}

// Despite its name it also performs the removal when that is allowed. A component without a game
// object gives true at once, with nothing removed and `error` left as it was. On refusal the
// component stays in place and `error` names its dependents.
bool CanRemoveComponent(Component& component, DeactivateMode mode, std::string& error)
{
    GameObject* gameObject = component.GetGameObjectPtr();
    if (gameObject == nullptr)
        return true;

    const int classID = component.GetClassID();
    MonoClass* ownScriptClass = component.IsScriptBehaviour() ? ScriptClassOf(component) : nullptr;
    std::string dependents;
    bool noDependents = true;
    int sameKind = 0;
    auto addDependent = [&](const std::string& name)
    {
        if (!noDependents)
            dependents += ", ";
        dependents += name;
        noDependents = false;
    };

    // The loop also meets the component itself, so sameKind normally counts it and only a value
    // above 1 means that a second one remains. With a Transform and a Camera, sameKind is 1 and
    // the Camera is a dependent, so removing the Transform is refused.
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        const int entryClassID = gameObject->GetComponentClassIDAtIndex(i);
        const std::vector<int>& required = GetRequiredComponentClasses(entryClassID);
        if (std::binary_search(required.begin(), required.end(), classID))
            addDependent(Object::ClassIDToString(entryClassID));

        if (entryClassID == ClassID_MonoBehaviour)
        {
            Component* behaviour = gameObject->GetComponentPtrAtIndex(i);
            MonoClass* scriptClass = behaviour != nullptr ? ScriptClassOf(*behaviour) : nullptr;
            if (scriptClass == nullptr)
                continue;
            for (MonoClass* requiredClass : RequiredClassesOf(scriptClass))
            {
                if (requiredClass != nullptr && IsComponentOfManagedClass(component, requiredClass))
                    addDependent(ManagedClassName(scriptClass) + " (Script)");
            }
            // Scripts are compared by script class, because their shared class ID would make any
            // two different scripts look alike.
            if (scriptClass == ownScriptClass)
                ++sameKind;
        }
        else if (entryClassID == classID)
        {
            ++sameKind;
        }
    }

    // Another component of the same class (or script) satisfies the dependents.
    if (noDependents || sameKind > 1)
    {
        error.clear();
        gameObject->RemoveComponent(component, mode);
        return true;
    }
    error = Format("Can't remove %s because %s depends on it", GetComponentOrScriptName(component).c_str(),
                   dependents.c_str());
    return false;
}

std::string GetComponentOrScriptName(Component& component)
{
    if (component.IsScriptBehaviour())
    {
        // A script component whose name cannot be obtained falls through to its engine class name.
        if (const char* scriptName = Scripts().GetScriptName(component))
            return std::string(scriptName) + " (Script)";
    }
    return component.GetClassName();
}

// Engine components are first mapped from class ID to managed class, so both kinds go through the
// same subclass test. A component whose managed class is unknown never matches.
bool IsComponentOfManagedClass(Component& component, MonoClass* managedClass)
{
    if (managedClass == nullptr)
        return false;
    MonoClass* componentClass = nullptr;
    if (component.IsScriptBehaviour())
        componentClass = ScriptClassOf(component);
    else
        componentClass = Scripts().ClassIDToClass(component.GetClassID());
    return componentClass != nullptr && Scripts().IsSubclassOf(componentClass, managedClass);
}

// Returns a copy, so a later SetSystemCopyBuffer does not alter text already handed out.
std::string GetSystemCopyBuffer()
{
    return gSystemCopyBuffer;
}

void SetSystemCopyBuffer(const std::string& text)
{
    gSystemCopyBuffer = text;
}
