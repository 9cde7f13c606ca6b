#pragma once
// Native bodies of the QueltEngine.Rigidbody and QueltEngine.Physics internal
// calls, and the managed Collision record of a collision message. Value
// types come by reference; getters write through the pointer.

#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

class CharacterController;
class Collider;
struct ContactPairRecord;

// self is the managed Rigidbody; a destroyed or missing body raises the
// null-reference exception.
void Rigidbody_INTERNAL_get_velocity(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_set_velocity(MonoObject* self, const Vector3f* value);
// mode: the kit's force mode (ForceMode.Force = 0); nothing on a kinematic
// body, a sleeping one wakes.
void Rigidbody_INTERNAL_CALL_AddForce(MonoObject* self, const Vector3f* force, int mode);
void Rigidbody_INTERNAL_get_position(MonoObject* self, Vector3f* value);
void Rigidbody_INTERNAL_set_position(MonoObject* self, const Vector3f* value);

void Physics_INTERNAL_set_gravity(const Vector3f* value);
// The closest collider along the ray within distance on the layers of the
// mask. A direction of length 1e-5 or less hits nothing (the kit is not
// asked); others are normalised. The record's collider is set once, to the
// managed collider, through the runtime's write barrier; it stays null
// without a hit.
MonoBoolean Physics_INTERNAL_CALL_Internal_Raycast(const Vector3f* origin, const Vector3f* direction,
                                                   ScriptingRaycastHit* hit, float distance, int layerMask);

// A new managed Collision from the record's receiving side: the other side's
// body and collider, the relative velocity as the other body's velocity
// minus the receiver's, and one ContactPoint per point (normals negated for
// side B). Components destroyed since the step are null. Null without a
// running runtime.
MonoObject* CreateManagedCollision(const ContactPairRecord& record);

// A new managed ControllerColliderHit: the controller's and the hit
// collider's managed objects, the point, normal, move direction and length,
// push 0. Null without a running runtime.
MonoObject* CreateManagedControllerColliderHit(CharacterController& controller, Collider* collider,
                                               const Vector3f& point, const Vector3f& normal,
                                               const Vector3f& direction, float length);
// Whether a script set the record's push flag.
bool ManagedControllerColliderHitPushes(MonoObject* record);
