#pragma once
// Conversions between native and managed values, and lookups of managed
// classes and methods. Everything here needs a running runtime and runs on
// the main thread unless said otherwise.

#include "Runtime/Mono/MonoTypes.h"

#include <cstdint>
#include <string>

// A managed string from UTF-8 text. Text the runtime rejects (invalid UTF-8)
// gives the empty managed string; so does null.
MonoString* CreateMonoString(const char* utf8Text);
MonoString* CreateMonoStringFromStd(const std::string& utf8Text);

// The UTF-8 text of a managed string; empty for null. Short ASCII strings (at
// most 256 units) are copied unit by unit; anything else goes through the
// runtime's conversion. Text that is not valid UTF-16 gives the empty string.
std::string MonoStringToStd(MonoString* managedString);

// Copies units that are all below 128 into out; false (out unspecified) at
// the first unit of 128 or more.
bool TryUtf16ToAscii(const std::uint16_t* units, int length, std::string& out);

// Element count; the caller passes a non-null array.
int GetMonoArrayLength(MonoArray* array);
// Element count, 0 for null.
int GetMonoArrayLengthOrZero(MonoArray* array);

// True when object is a boxed System.Boolean holding true.
bool IsMonoBooleanTrue(MonoObject* object);

// The class of a managed System.Type object; null for null.
MonoClass* MonoTypeObjectToClass(MonoReflectionType* typeObject);
// The System.Type object of a class; null for null.
MonoReflectionType* MonoClassToTypeObject(MonoClass* klass);

// An object of the class in the root domain, no constructor run; null for a
// null class.
MonoObject* InstantiateMonoObject(MonoClass* klass);

// Method lookups from the class towards its bases; the first hit wins, null
// when none.
MonoMethod* FindMethodInHierarchy(MonoClass* klass, const char* name, bool wantStatic);
MonoMethod* FindParameterlessInstanceMethod(MonoClass* klass, const char* name);
// First instance method whose name ends with suffix (finds explicitly
// implemented interface members such as "System.Collections.IEnumerator.get_Current").
MonoMethod* FindMethodWithNameSuffix(MonoClass* klass, const char* suffix);

// Reads of method signatures.
bool IsMonoMethodStatic(MonoMethod* method);
int GetMonoMethodParameterCount(MonoMethod* method);

// "Namespace.Name" of a class ("Name" without a namespace); "" for null.
std::string GetMonoClassFullName(MonoClass* klass);

// True when klass is parent or derives from it (interfaces count when asked).
bool MonoClassIsSubclassOf(MonoClass* klass, MonoClass* parent, bool checkInterfaces);

// The ahead-of-time entry point of a method when direct entry points are
// switched on (they are switched on when ahead-of-time images are registered
// at start-up); null otherwise, and always null for a null method. Code runs
// under the JIT here, so the switch stays off and callers invoke through the
// runtime.
void* LookupAOTMethodCode(MonoDomain* domain, MonoMethod* method);
void SetDirectEntryPointsEnabled(bool enabled);
bool AreDirectEntryPointsEnabled();

// The instance ID a wrapper of an engine object carries in its first field;
// 0 for null and for objects that are not engine-object wrappers.
int GetInstanceIDOfMonoWrapper(MonoObject* object);
// The native object a wrapper of an engine object caches (null when cleared,
// and for objects that are not engine-object wrappers).
void* GetMonoWrapperNativePointer(MonoObject* object);
// Clears the native pointer a wrapper of an engine object caches; nothing for
// other objects.
void ClearMonoWrapperNativePointer(MonoObject* object);

// Where a static field's value lives in the current domain, its class
// initialised first (the static constructor has run); null for null, for an
// instance field, a constant and a thread-static field. Reading or writing
// there allocates nothing, where the runtime's mono_field_static_get_value
// leaves about 8 bytes behind on the calling thread at every call: read
// statics here in anything that runs every frame.
void* GetMonoStaticFieldAddress(MonoClassField* field);

// The native class ID of a managed class: walking from the class through its
// bases, the first class of namespace "QueltEngine" whose name is a
// registered native class name ("ScriptableObject" counts as
// "MonoBehaviour"); -1 when none.
int GetClassIDOfMonoClass(MonoClass* klass);
