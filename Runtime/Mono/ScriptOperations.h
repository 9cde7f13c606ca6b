#pragma once
// What scripts do to behaviours and objects by name or by type: calling a
// behaviour's method later by name (Invoke) and cancelling it, delivering a
// named call to every script of a game object (plugin messages arrive this
// way), the component of a managed type, Destroy (at once or after a delay)
// and the search for all loaded objects of a managed type. The internal
// calls in Runtime/Export are thin wrappers around these. Main thread.

#include "Runtime/Mono/MonoTypes.h"

#include <string>

class MonoBehaviour;
class Object;
namespace Quelt
{
class Component;
class GameObject;
} // namespace Quelt

// A repeat rate of 0 (once) or above 0.00001 s.
bool IsValidInvokeRepeatRate(float repeatRate);
// Calls the behaviour's parameterless method `name` after `delay` seconds,
// then every repeatRate seconds when that is not 0; it runs in the first
// fixed-step or after-Update pass once due. A bad repeat rate raises
// QueltException "Invoke repeat rate has to be larger than 0.00001F)" and
// schedules nothing.
void ScheduleInvoke(MonoBehaviour& behaviour, const char* name, float delay, float repeatRate);
// The delayed call's function: calls the method when the behaviour still has
// its instance; a missing method is skipped.
void InvokeCallback(Object* behaviour, void* name);
// Cancels the behaviour's scheduled invokes of exactly that name.
void CancelInvoke(MonoBehaviour& behaviour, const char* name);

// Calls `name` (with argument, or none) on every script behaviour of the
// game object whose script has it; a method returning IEnumerator starts a
// coroutine. False for an inactive game object or when no behaviour had it.
bool SendMessageToMonoBehaviours(Quelt::GameObject& gameObject, const char* name, MonoObject* argument);

// The first component of the managed type as its wrapper, or null: engine
// classes by class ID (derived classes count), script classes (and engine
// classes deriving from MonoBehaviour) by the script's class, interfaces
// counting.
MonoObject* GetComponentByMonoType(Quelt::GameObject& gameObject, MonoReflectionType* type);

// Destroy from a script. With a delay of 0 or less the behaviours of the
// object (a behaviour itself; for a game object its own and its direct
// children's) are disabled at once; then a component is removed, anything
// else destroyed, after the delay. An ID that names nothing does nothing.
void DestroyObjectFromScript(int instanceID, float delay);
// The delayed removal of a component: refused (with "Can't remove
// component.\n" and the reason logged) while another component needs it.
void DestroyComponentCallback(Object* component, void* unused);
// Disables every behaviour of the game object.
void DisableBehavioursOfGameObject(Quelt::GameObject& gameObject);

// Object search modes.
enum FindObjectsMode
{
    kFindObjectsAll = 0,
    kFindObjectsInScene = 1, // what Object.FindObjectsOfType finds
    kFindObjectsIncludingHidden = 2,
};
// The loaded objects of the managed type in ascending instance-ID order, as
// a managed array of that type; null (reported) for a type that is not an
// engine object type.
MonoArray* FindAllObjectsOfType(MonoReflectionType* type, int mode);
