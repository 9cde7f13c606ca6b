/*
 * Wraps the Mono embedding calls that the engine uses for strings, types, fields, methods and
 * object wrappers, and answers most bad input with null, zero or an empty string instead of
 * failing. Method searches share one pattern: walk from the class through its parents and return
 * the first match. The wrapper accessors all go through one helper that checks the object's class
 * and supplies a field offset, which they then read or write as raw memory. The state held here is
 * a single switch for direct entry points.
 */
#include "Runtime/Mono/MonoUtility.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"

#include <cstring>

namespace
{
bool gDirectEntryPoints = false;

// Short ASCII strings skip the runtime's conversion and its allocation.
const int kMaxDirectCopyLength = 256;

// The byte offset of an engine-object wrapper field in object, or -1 when the
// object is not such a wrapper.
int WrapperFieldOffset(MonoObject* object, bool instanceIDField)
{
    // The class test comes before the offset is handed out because the callers use it to access
    // raw object memory. For an unrelated object the same offset would land in some other field.
    MonoManager* manager = GetMonoManagerPtr();
    if (object == nullptr || manager == nullptr)
        return -1;
    MonoClass* engineObject = manager->GetCommonClasses().object;
    if (engineObject == nullptr || !MonoClassIsSubclassOf(mono_object_get_class(object), engineObject, false))
        return -1;
    return instanceIDField ? manager->GetInstanceIDFieldOffset() : manager->GetNativePointerFieldOffset();
}
} // namespace

MonoString* CreateMonoString(const char* utf8Text)
{
    MonoDomain* domain = mono_domain_get();
    // The runtime returns null for text it cannot convert, so null input and rejected text both
    // end in the empty string below.
    MonoString* result = utf8Text ? mono_string_new(domain, utf8Text) : nullptr;
    if (result == nullptr)
        result = mono_string_new_len(domain, "", 0);
    return result;
}

MonoString* CreateMonoStringFromStd(const std::string& utf8Text)
{
    return CreateMonoString(utf8Text.c_str());
}

bool TryUtf16ToAscii(const std::uint16_t* units, int length, std::string& out)
{
    // Sized once up front and filled by index. On an early return the string keeps its full length
    // with only part of it written, which is why callers must discard it.
    out.resize(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        if (units[i] >= 128)
            return false;
        out[static_cast<size_t>(i)] = static_cast<char>(units[i]);
    }
    return true;
}

std::string MonoStringToStd(MonoString* managedString)
{
    if (managedString == nullptr)
        return std::string();
    int length = mono_string_length(managedString);
    std::string result;
    // A string of 256 units is still tried directly, while one of 257 goes straight to the
    // conversion. If a non-ASCII unit stops the copy, the partial result is overwritten below.
    if (length <= kMaxDirectCopyLength &&
        TryUtf16ToAscii(reinterpret_cast<const std::uint16_t*>(mono_string_chars(managedString)), length,
                        result))
        return result;
    char* utf8 = mono_string_to_utf8(managedString);
    if (utf8 == nullptr)
        return std::string();
    result = utf8;
    // The buffer belongs to the runtime's allocator, so it is released with mono_free, after its
    // text has been copied.
    mono_free(utf8);
    return result;
}

int GetMonoArrayLength(MonoArray* array)
{
    return static_cast<int>(mono_array_length(array));
}

int GetMonoArrayLengthOrZero(MonoArray* array)
{
    return array ? GetMonoArrayLength(array) : 0;
}

bool IsMonoBooleanTrue(MonoObject* object)
{
    // The exact class is checked before unboxing, since the unboxed memory is read as a one-byte
    // bool and would mean something else for another type.
    if (object == nullptr || mono_object_get_class(object) != mono_get_boolean_class())
        return false;
    return *static_cast<MonoBoolean*>(mono_object_unbox(object)) != 0;
}

MonoClass* MonoTypeObjectToClass(MonoReflectionType* typeObject)
{
    if (typeObject == nullptr)
        return nullptr;
    MonoType* type = mono_reflection_type_get_type(typeObject);
    return type ? mono_class_from_mono_type(type) : nullptr;
}

MonoReflectionType* MonoClassToTypeObject(MonoClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    return mono_type_get_object(mono_domain_get(), mono_class_get_type(klass));
}

MonoObject* InstantiateMonoObject(MonoClass* klass)
{
    if (klass == nullptr)
        return nullptr;
    return mono_object_new(mono_domain_get(), klass);
}

void* GetMonoStaticFieldAddress(MonoClassField* field)
{
    if (field == nullptr)
        return nullptr;
    const uint32_t flags = mono_field_get_flags(field);
    // A constant is flagged static as well, but its value lives in metadata and has no address, so
    // it is refused along with instance fields.
    if ((flags & kMonoFieldAttributeStatic) == 0 || (flags & kMonoFieldAttributeLiteral) != 0)
        return nullptr;
    // Statics are kept per domain, so the address comes from the vtable of the declaring class in
    // the current domain and is valid for that domain only.
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), mono_field_get_parent(field));
    if (vtable == nullptr)
        return nullptr;
    {
        MonoGCUnsafeScope unsafe;
        // Initialisation has to happen before the address is given out, or a caller could read a
        // field that its static constructor has not yet set.
        mono_runtime_class_init(vtable);
    }
    // A thread-static field has no place among the class's statics (its
    // offset is -1).
    const int offset = mono_field_get_offset(field);
    auto* statics = static_cast<char*>(mono_vtable_get_static_field_data(vtable));
    return statics != nullptr && offset >= 0 ? statics + offset : nullptr;
}

bool IsMonoMethodStatic(MonoMethod* method)
{
    // The runtime call also writes the implementation flags, which are not needed for this test.
    uint32_t implFlags = 0;
    return (mono_method_get_flags(method, &implFlags) & kMonoMethodAttributeStatic) != 0;
}

int GetMonoMethodParameterCount(MonoMethod* method)
{
    MonoMethodSignature* signature = mono_method_signature(method);
    // A method whose signature cannot be read counts as having no parameters, so callers cannot
    // tell it from a truly parameterless one.
    return signature ? static_cast<int>(mono_signature_get_param_count(signature)) : 0;
}

// Parameters are not looked at, so with overloads the first one listed in the most derived class
// is returned. A method that differs in being static is passed over and the search continues.
MonoMethod* FindMethodInHierarchy(MonoClass* klass, const char* name, bool wantStatic)
{
    for (MonoClass* c = klass; c != nullptr; c = mono_class_get_parent(c))
    {
        void* iter = nullptr;
        while (MonoMethod* method = mono_class_get_methods(c, &iter))
        {
            if (std::strcmp(mono_method_get_name(method), name) == 0 &&
                IsMonoMethodStatic(method) == wantStatic)
                return method;
        }
    }
    return nullptr;
}

// An overload with parameters in a derived class does not end the search; a parameterless one in a
// base can still be found.
MonoMethod* FindParameterlessInstanceMethod(MonoClass* klass, const char* name)
{
    for (MonoClass* c = klass; c != nullptr; c = mono_class_get_parent(c))
    {
        void* iter = nullptr;
        while (MonoMethod* method = mono_class_get_methods(c, &iter))
        {
            if (!IsMonoMethodStatic(method) && GetMonoMethodParameterCount(method) == 0 &&
                std::strcmp(mono_method_get_name(method), name) == 0)
                return method;
        }
    }
    return nullptr;
}

MonoMethod* FindMethodWithNameSuffix(MonoClass* klass, const char* suffix)
{
    size_t suffixLength = std::strlen(suffix);
    for (MonoClass* c = klass; c != nullptr; c = mono_class_get_parent(c))
    {
        void* iter = nullptr;
        while (MonoMethod* method = mono_class_get_methods(c, &iter))
        {
            if (IsMonoMethodStatic(method))
                continue;
            const char* name = mono_method_get_name(method);
            size_t length = std::strlen(name);
            // The length test keeps the pointer from starting before the name. For
            // "System.Collections.IEnumerator.get_Current" (42 characters) and the suffix
            // "get_Current" (11), the comparison starts at offset 31.
            if (length >= suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0)
                return method;
        }
    }
    return nullptr;
}

std::string GetMonoClassFullName(MonoClass* klass)
{
    if (klass == nullptr)
        return std::string();
    const char* nameSpace = mono_class_get_namespace(klass);
    std::string result;
    if (nameSpace != nullptr && nameSpace[0] != '\0')
    {
        result = nameSpace;
        result += '.';
    }
    result += mono_class_get_name(klass);
    return result;
}

bool MonoClassIsSubclassOf(MonoClass* klass, MonoClass* parent, bool checkInterfaces)
{
    if (klass == nullptr || parent == nullptr)
        return false;
    // The equality test comes first, so a class counts as a subclass of itself without asking the
    // runtime.
    return klass == parent || mono_class_is_subclass_of(klass, parent, checkInterfaces);
}

void* LookupAOTMethodCode(MonoDomain* domain, MonoMethod* method)
{
    if (!gDirectEntryPoints || method == nullptr)
        return nullptr;
    // Only ahead-of-time images have entry points that can be called without
    // the runtime's invoke; none are registered on this platform.
    (void)domain;
    return nullptr;
}

// Affects later lookups only. Entry points that a script has already stored in its cache are not
// revisited.
void SetDirectEntryPointsEnabled(bool enabled)
{
    gDirectEntryPoints = enabled;
}

bool AreDirectEntryPointsEnabled()
{
    return gDirectEntryPoints;
}

int GetInstanceIDOfMonoWrapper(MonoObject* object)
{
    int offset = WrapperFieldOffset(object, true);
    if (offset < 0)
        return 0;
    int instanceID = 0;
    // Copying the bytes reads the field without assuming that an int object lives at that address,
    // and works at any alignment.
    std::memcpy(&instanceID, reinterpret_cast<const char*>(object) + offset, sizeof(instanceID));
    return instanceID;
}

void* GetMonoWrapperNativePointer(MonoObject* object)
{
    int offset = WrapperFieldOffset(object, false);
    if (offset < 0)
        return nullptr;
    void* pointer = nullptr;
    std::memcpy(&pointer, reinterpret_cast<const char*>(object) + offset, sizeof(pointer));
    return pointer;
}

void ClearMonoWrapperNativePointer(MonoObject* object)
{
    int offset = WrapperFieldOffset(object, false);
    if (offset < 0)
        return;
    void* null = nullptr;
    std::memcpy(reinterpret_cast<char*>(object) + offset, &null, sizeof(null));
}

int GetClassIDOfMonoClass(MonoClass* klass)
{
    // A script class Ball outside the engine namespace is skipped, and the walk goes on to its
    // base MonoBehaviour, whose ID is returned. An engine class without a registered native name
    // is passed over in the same way. A null class gives -1 because the loop never starts.
    for (MonoClass* c = klass; c != nullptr; c = mono_class_get_parent(c))
    {
        if (std::strcmp(mono_class_get_namespace(c), "QueltEngine") != 0)
            continue;
        const char* name = mono_class_get_name(c);
        // The name is replaced before the lookup, so scriptable objects and behaviours share one
        // native class ID, and callers have to tell them apart by the managed class.
        if (std::strcmp(name, "ScriptableObject") == 0)
            name = "MonoBehaviour";
        int classID = Object::StringToClassID(name);
        if (classID != -1)
            return classID;
    }
    return -1;
}
