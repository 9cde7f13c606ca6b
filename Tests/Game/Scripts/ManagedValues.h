#pragma once
// Reading and writing the fields of the game's script classes from a test:
// statics (the class's static constructor run first) and instance fields. A
// value type goes by its address, a managed object (string, array) as
// itself. A missing field fails the test.

#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace ManagedValues
{
inline MonoClassField* Field(MonoClass* klass, const char* name)
{
    MonoClassField* field = klass != nullptr ? mono_class_get_field_from_name(klass, name) : nullptr;
    EXPECT_NE(field, nullptr) << (klass != nullptr ? mono_class_get_name(klass) : "(no class)") << "."
                              << name;
    return field;
}

// The class's statics, its static constructor run first.
inline MonoVTable* Statics(MonoClass* klass)
{
    MonoVTable* table = mono_class_vtable(mono_domain_get(), klass);
    MonoGCUnsafeScope unsafe;
    mono_runtime_class_init(table);
    return table;
}

template <typename T> T GetStatic(MonoClass* klass, const char* fieldName)
{
    T value{};
    if (MonoClassField* field = Field(klass, fieldName))
        mono_field_static_get_value(Statics(klass), field, &value);
    return value;
}

template <typename T> void SetStatic(MonoClass* klass, const char* fieldName, T value)
{
    void* data = &value;
    if constexpr (std::is_pointer_v<T>)
        data = value;
    if (MonoClassField* field = Field(klass, fieldName))
        mono_field_static_set_value(Statics(klass), field, data);
}

template <typename T> T GetField(MonoObject* instance, const char* fieldName)
{
    T value{};
    if (MonoClassField* field = Field(mono_object_get_class(instance), fieldName))
        mono_field_get_value(instance, field, &value);
    return value;
}

template <typename T> void SetField(MonoObject* instance, const char* fieldName, T value)
{
    void* data = &value;
    if constexpr (std::is_pointer_v<T>)
        data = value;
    if (MonoClassField* field = Field(mono_object_get_class(instance), fieldName))
        mono_field_set_value(instance, field, data);
}
} // namespace ManagedValues
