#pragma once
// What the script-field fuzz target does with one input, shared with the test
// that runs the committed corpus (Tests/Runtime/Mono).
//
// Input: the first byte picks one of the test scripts' classes
// (Tests/Runtime/Mono/Scripts/FieldScripts.cs); the rest is read as that
// class's stored fields into a new managed instance. A read with errors is
// fine as long as nothing crashes, leaks or allocates past what the data can
// hold; after a clean read, the fields written, read into another instance
// and written again must give the same bytes.

#include "Runtime/Mono/MonoFieldTransfer.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/TestSupport/ScriptingTestRuntime.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace scriptfieldfuzz
{
inline const char* const kClasses[] = {"AllFields", "Counted", "TextRefs", "NestedThrows"};
constexpr int kClassCount = 4;

inline MonoClass* ClassAt(int index)
{
    return ScriptingTestRuntime::ScriptClass("QueltTests", kClasses[index]);
}

inline MonoObject* NewInstance(MonoClass* klass)
{
    MonoObject* instance = InstantiateMonoObject(klass);
    if (instance != nullptr)
        InvokeDefaultConstructorLogged(instance);
    return instance;
}

inline std::vector<std::uint8_t> WriteFields(MonoObject* instance, MonoClass* klass)
{
    return WriteFuzzBytes([&](BinaryWriteTransfer& transfer)
                          { TransferMonoFields(MakeMonoFieldContext(instance, klass), transfer); });
}

// True when the read had no error and ended at the end of the bytes.
inline bool ReadFields(MonoObject* instance, MonoClass* klass, const std::uint8_t* bytes, int size)
{
    return ReadFuzzBytes(bytes, size,
                         [&](BinaryReadTransfer& transfer)
                         { TransferMonoFields(MakeMonoFieldContext(instance, klass), transfer); });
}
} // namespace scriptfieldfuzz

// The runtime and the classes must be set up.
inline int RunScriptFieldFuzzInput(const std::uint8_t* data, size_t size)
{
    using namespace scriptfieldfuzz;
    if (size == 0 || size > (1u << 20))
        return 0;
    MonoClass* klass = ClassAt(data[0] % kClassCount);
    MonoObject* instance = klass ? NewInstance(klass) : nullptr;
    if (instance == nullptr)
        return 0;
    if (!ReadFields(instance, klass, data + 1, static_cast<int>(size - 1)))
        return 0;
    const std::vector<std::uint8_t> written = WriteFields(instance, klass);
    MonoObject* again = NewInstance(klass);
    if (!ReadFields(again, klass, written.data(), static_cast<int>(written.size())) ||
        WriteFields(again, klass) != written)
        std::abort();
    return 0;
}

// Each class's fields as its constructor leaves them, and AllFields filled
// with a value in every field.
inline std::vector<std::vector<std::uint8_t>> MakeScriptFieldFuzzSeeds()
{
    using namespace scriptfieldfuzz;
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 0; i < kClassCount; ++i)
    {
        MonoClass* klass = ClassAt(i);
        MonoObject* instance = klass ? NewInstance(klass) : nullptr;
        if (instance == nullptr)
            continue;
        if (i == 0)
        {
            MonoClass* tables = ScriptingTestRuntime::ScriptClass("QueltTests", "FieldTables");
            MonoMethod* fill = tables ? mono_class_get_method_from_name(tables, "Fill", 3) : nullptr;
            void* arguments[] = {instance, nullptr, nullptr};
            if (fill != nullptr)
                CallStaticMonoMethodNoOut(fill, arguments);
        }
        std::vector<std::uint8_t> seed{static_cast<std::uint8_t>(i)};
        const std::vector<std::uint8_t> fields = WriteFields(instance, klass);
        seed.insert(seed.end(), fields.begin(), fields.end());
        seeds.push_back(seed);
    }
    return seeds;
}
