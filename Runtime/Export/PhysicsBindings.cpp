/*
 * Carries physics data between scripts and the engine in both directions. The Rigidbody and
 * Physics bodies copy vectors through the caller's pointers, and a raycast fills a hit struct the
 * caller supplies. In the other direction, a contact pair or a controller hit becomes a new
 * managed object whose fields are looked up by name. ManagedControllerColliderHitPushes later
 * reads a flag back from such a hit record.
 */
#include "Runtime/Export/PhysicsBindings.h"

#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsMessages.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoObjectBinding.h"

namespace
{
// Shortest direction a raycast accepts; it keeps the division by the length away from zero.
constexpr float kMinRayDirection = 1e-5f;

Rigidbody* Self(MonoObject* self)
{
    return MonoObjectToObjectOfClass<Rigidbody>(self);
}

// The managed wrapper of the component the instance ID names, or null.
template <class T> MonoObject* ManagedOf(int instanceID)
{
    // Contact records hold instance IDs, not pointers, so a component that is gone by now gives
    // null instead of a dangling pointer. An object of another class gives null too.
    Object* object = instanceID != 0 ? Object::FindByInstanceID(instanceID) : nullptr;
    return object != nullptr && dynamic_object_cast<T>(object) != nullptr ? ObjectToMonoObject(object)
                                                                          : nullptr;
}

void SetReferenceField(MonoObject* object, const char* name, MonoObject* value)
{
    // For a reference field Mono takes the object pointer itself, not the address of a variable
    // holding it. A name the class lacks is skipped silently.
    if (MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name))
        mono_field_set_value(object, field, value);
}
} // namespace

void Rigidbody_INTERNAL_get_velocity(MonoObject* self, Vector3f* value)
{
    // Without a body, *value keeps whatever the caller put there.
    if (Rigidbody* body = Self(self))
        *value = body->GetVelocity();
}

void Rigidbody_INTERNAL_set_velocity(MonoObject* self, const Vector3f* value)
{
    if (Rigidbody* body = Self(self))
        body->SetVelocity(*value);
}

void Rigidbody_INTERNAL_CALL_AddForce(MonoObject* self, const Vector3f* force, int mode)
{
    if (Rigidbody* body = Self(self))
        body->AddForce(*force, mode);
}

void Rigidbody_INTERNAL_get_position(MonoObject* self, Vector3f* value)
{
    if (Rigidbody* body = Self(self))
        *value = body->GetPosition();
}

void Rigidbody_INTERNAL_set_position(MonoObject* self, const Vector3f* value)
{
    if (Rigidbody* body = Self(self))
        body->SetPosition(*value);
}

void Physics_INTERNAL_set_gravity(const Vector3f* value)
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetGravity(*value);
}

MonoBoolean Physics_INTERNAL_CALL_Internal_Raycast(const Vector3f* origin, const Vector3f* direction,
                                                   ScriptingRaycastHit* hit, float distance, int layerMask)
{
    // Cleared before any early return, so a miss leaves a null collider and the other fields
    // untouched. The barrier tells the collector about a reference stored in memory that may lie
    // in the managed heap.
    mono_gc_wbarrier_generic_store(&hit->collider, nullptr);
    const float length = Magnitude(*direction);
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Written as a negated comparison so that a NaN length is rejected as well.
    if (!(length > kMinRayDirection) || manager == nullptr)
        return false;
    RaycastHit found;
    // The direction is normalised so that distance counts along a unit vector: (0, 0, 2) has
    // length 2 and is cast as (0, 0, 1).
    if (!manager->Raycast(Ray(*origin, *direction / length), distance, found, layerMask))
        return false;
    hit->point = found.point;
    hit->normal = found.normal;
    hit->faceID = found.faceID;
    hit->distance = found.distance;
    hit->barycentric = found.barycentric;
    mono_gc_wbarrier_generic_store(&hit->collider, ObjectToMonoObject(found.collider));
    return true;
}

// Builds the collision as the receiving side sees it: the rigidbody and collider stored are those
// of the other side. Returns null when the domain or either managed class is not available.
MonoObject* CreateManagedCollision(const ContactPairRecord& record)
{
    const CommonMonoClasses& classes = GetCommonMonoClasses();
    MonoDomain* domain = mono_domain_get();
    if (domain == nullptr || classes.collision == nullptr || classes.contactPoint == nullptr)
        return nullptr;
    MonoObject* collision = mono_object_new(domain, classes.collision);
    if (collision == nullptr)
        return nullptr;
    const bool sideA = record.receiverSide == 0;
    // The two sides get opposite signs: a recorded (3, 0, 0) reaches side A as (-3, 0, 0) and side
    // B unchanged.
    Vector3f relative = sideA ? -record.relativeVelocity : record.relativeVelocity;
    if (MonoClassField* field = mono_class_get_field_from_name(classes.collision, "m_RelativeVelocity"))
        mono_field_set_value(collision, field, &relative);
    SetReferenceField(collision, "m_Rigidbody",
                      ManagedOf<Rigidbody>(sideA ? record.rigidbodyB : record.rigidbodyA));
    SetReferenceField(collision, "m_Collider",
                      ManagedOf<Collider>(sideA ? record.colliderB : record.colliderA));

    MonoArray* contacts = mono_array_new(domain, classes.contactPoint, record.points.size());
    // The collision is still delivered, with its contacts field left unset. A record without
    // points does not end here; it gets an array of length zero.
    if (contacts == nullptr)
        return collision;
    // The stride comes from the array's own class, so the elements are addressed by the managed
    // layout.
    const int elementSize =
        mono_array_element_size(mono_object_get_class(reinterpret_cast<MonoObject*>(contacts)));
    for (size_t i = 0; i < record.points.size(); ++i)
    {
        const ContactPointRecord& p = record.points[i];
        ScriptingContactPoint point;
        point.point = p.point;
        // Normals flip for side B, the reverse of the velocity rule above: (0, 1, 0) stays as it
        // is for A and becomes (0, -1, 0) for B.
        point.normal = sideA ? p.normal : -p.normal;
        point.thisCollider = ManagedOf<Collider>(sideA ? p.colliderA : p.colliderB);
        point.otherCollider = ManagedOf<Collider>(sideA ? p.colliderB : p.colliderA);
        char* element = mono_array_addr_with_size(contacts, elementSize, i);
        // The struct holds two collider references, so it needs a copy that informs the collector;
        // a plain memory copy would hide them from it.
        mono_gc_wbarrier_value_copy(element, &point, 1, classes.contactPoint);
    }
    SetReferenceField(collision, "m_Contacts", reinterpret_cast<MonoObject*>(contacts));
    return collision;
}

MonoObject* CreateManagedControllerColliderHit(CharacterController& controller, Collider* collider,
                                               const Vector3f& point, const Vector3f& normal,
                                               const Vector3f& direction, float length)
{
    MonoClass* klass = GetCommonMonoClasses().controllerColliderHit;
    MonoDomain* domain = mono_domain_get();
    if (domain == nullptr || klass == nullptr)
        return nullptr;
    MonoObject* record = mono_object_new(domain, klass);
    if (record == nullptr)
        return nullptr;
    SetReferenceField(record, "m_Controller", ObjectToMonoObject(&controller));
    SetReferenceField(record, "m_Collider", collider != nullptr ? ObjectToMonoObject(collider) : nullptr);
    // Value-type fields are set from the address of their data, so each name is paired with a
    // pointer. The cast below only satisfies Mono's signature, since the call reads the value.
    const struct
    {
        const char* name;
        const void* value;
    } values[] = {{"m_Point", &point},
                  {"m_Normal", &normal},
                  {"m_MoveDirection", &direction},
                  {"m_MoveLength", &length}};
    for (const auto& v : values)
        if (MonoClassField* field = mono_class_get_field_from_name(klass, v.name))
            mono_field_set_value(record, field, const_cast<void*>(v.value));
    return record;
}

bool ManagedControllerColliderHitPushes(MonoObject* record)
{
    MonoClassField* field =
        record != nullptr ? mono_class_get_field_from_name(mono_object_get_class(record), "m_Push") : nullptr;
    // Mono copies as many bytes as the field holds, so this variable must match the width of
    // m_Push. Starting at zero makes a null record or a missing field report no push, while any
    // nonzero value, such as -1, counts as one.
    std::int16_t push = 0;
    if (field != nullptr)
        mono_field_get_value(record, field, &push);
    return push != 0;
}
