#pragma once
// Script fields in transfers: the fields of a script behaviour's managed
// instance are declared nowhere in native code, so each transfer walks the
// managed class's field list and moves every field that qualifies in the
// form its managed type maps to (int, float, double, bool and byte as
// "UInt8", byte and int enums, strings, the engine value types, object
// references as "PPtr<$Class>", serializable classes in place, arrays and
// List`1 as "vector").
//
//   MonoFieldContext context = MakeMonoFieldContext(instance, scriptClass);
//   TransferMonoFields(context, transfer);      // any of the four walkers
//
// A class level walks its base classes first (up to MonoBehaviour or
// ScriptableObject), then its own fields in declaration order. Skipped:
// static, readonly and [NonSerialized] fields; non-public fields without
// [SerializeField] unless their class carries [SerializePrivateVariables];
// fields typed as the walked class itself; types without a form. A nested
// object at depth 8 ends its level's walk. Missing nested objects and lists
// are created (constructor run) in every walker, missing elements of arrays
// of nested objects in the binary walkers and the remap. A read stores a
// reference only when the object's managed class fits the field, else null;
// a count read from data is checked against the bytes left before a managed
// array is made, and a read that fails stores nothing more.
//
// Main thread, or a thread attached to the runtime (the loading thread).

#include "Runtime/Mono/MonoTypes.h"

class TypeTreeTransfer;
class BinaryWriteTransfer;
class BinaryReadTransfer;
class PPtrRemapTransfer;
struct CommonMonoClasses;

// One class level of a walk.
struct MonoFieldContext
{
    // The object whose fields move; null only inside type-tree walks of
    // array elements (the walk then describes the class without data).
    MonoObject* instance = nullptr;
    // The class walked; whether it carries [SerializePrivateVariables] is
    // learnt with the rest of its layout, once per class.
    MonoClass* klass = nullptr;
    const CommonMonoClasses* common = nullptr;
    // 0 for a behaviour's own instance, one more per nested level.
    int depth = 0;
};

// A class level at this depth ends at its first nested-object field.
inline constexpr int kMonoFieldMaxDepth = 8;

// The context of a walk over the instance as an object of klass.
MonoFieldContext MakeMonoFieldContext(MonoObject* instance, MonoClass* klass, int depth = 0);

void TransferMonoFields(const MonoFieldContext& context, TypeTreeTransfer& transfer);
void TransferMonoFields(const MonoFieldContext& context, BinaryWriteTransfer& transfer);
void TransferMonoFields(const MonoFieldContext& context, BinaryReadTransfer& transfer);
void TransferMonoFields(const MonoFieldContext& context, PPtrRemapTransfer& transfer);

// Forgets what was learnt about managed classes; called when the script
// assemblies are loaded again.
void ClearMonoFieldLayouts();
