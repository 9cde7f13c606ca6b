#pragma once
// Which components need another one beside them (a renderer needs the
// transform, a GUI layer a camera), and the removal of a component on request,
// which is refused while another component still depends on it. Script
// behaviours take part through their script classes' required-component
// declarations, which the scripting host answers (ScriptRequirementServices).
//
//   std::string why;
//   if (CanRemoveComponent(component, kDeactivateRemoving, why))
//       DeleteObject(&component);             // removed from its game object
//   else
//       LogString("Can't remove component.\n" + why);
//
// Also the engine's copy buffer, which the GUI's copy and paste use.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <string>
#include <vector>

typedef struct _MonoClass MonoClass;

// Builds the requirement table once (later calls do nothing). Called on first
// use by GetRequiredComponentClasses; the classes must be registered by then.
void InitComponentRequirementTables();
// Drops the table; the next use builds it again from the classes registered
// then (engine clean-up, so that a later start sees its own classes).
void CleanupComponentRequirementTables();
// One row: className and every class derived from it require the class named
// requiredClassName (that class itself, not its derived classes). A row
// naming a class that is not registered is skipped.
void AddComponentRequirement(const char* className, const char* requiredClassName);
// The sorted class IDs that classID requires; empty when none.
const std::vector<int>& GetRequiredComponentClasses(int classID);

// Removes the component from its game object (GameObject::RemoveComponent with
// mode) and answers true when nothing depends on it or another component of
// its kind remains; true without doing anything for a detached component.
// Otherwise answers false, changes nothing and writes
// "Can't remove <name> because <dependents> depends on it" into error.
bool CanRemoveComponent(Component& component, DeactivateMode mode, std::string& error);

// "<script name> (Script)" for a script behaviour with a script, else the
// class name.
std::string GetComponentOrScriptName(Component& component);
// The component's managed class (its script class for a script behaviour, else
// the managed class of its class ID) is managedClass or derives from it.
// False when either is none.
bool IsComponentOfManagedClass(Component& component, MonoClass* managedClass);

// The copy buffer (empty at start); not connected to the platform's pasteboard.
std::string GetSystemCopyBuffer();
void SetSystemCopyBuffer(const std::string& text);

// What removal checks ask of the scripting host, which installs its
// implementation in ServiceSlot<ScriptRequirementServices>. Until then (the
// inert base class) script behaviours have no script class and take no part
// in requirements.
class ScriptRequirementServices
{
public:
    virtual ~ScriptRequirementServices() = default;

    // The script class of a script behaviour whose script is set; nullptr otherwise.
    virtual MonoClass* GetScriptClass(Component& scriptBehaviour) { return nullptr; }
    // The name of a script behaviour's script; nullptr when no script is set.
    virtual const char* GetScriptName(Component& scriptBehaviour) { return nullptr; }
    // The name of a managed class.
    virtual std::string GetClassName(MonoClass* klass) { return std::string(); }
    // The classes a script class declares it requires (the managed
    // "AttributeHelperEngine.GetRequiredComponents" answer); may hold nulls.
    virtual std::vector<MonoClass*> GetRequiredClasses(MonoClass* scriptClass) { return {}; }
    // The managed class that stands for a native class ID; nullptr when none.
    virtual MonoClass* ClassIDToClass(int classID) { return nullptr; }
    // klass is parent or derives from it (interfaces included).
    virtual bool IsSubclassOf(MonoClass* klass, MonoClass* parent) { return false; }
};
