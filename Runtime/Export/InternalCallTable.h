#pragma once
// The internal-call table: every engine function that managed code calls by
// name, in registration order. Names are "QueltEngine.<Class>::<method>" as
// the managed metadata spells the method.
//
// Adding an internal call:
//   1. Declare it in the managed API (Runtime/ManagedAPI) with
//      [MethodImpl(MethodImplOptions.InternalCall)] and an `extern` body.
//   2. Write the native body in Runtime/Export/<Class>Bindings.cpp, declared
//      in <Class>Bindings.h, following the conventions: `this` first for
//      instance methods, MonoString* for strings, MonoBoolean for bools,
//      pointers for value types passed by reference; raise managed
//      exceptions with RaiseQueltException & co. and return right after.
//   3. Add one QUELT_INTERNAL_CALL line to the table in InternalCallTable.cpp,
//      in order (classes in case-insensitive alphabetical order).
// The table refers to the body itself, so a name cannot be registered without
// a body; a test checks that the names the assembly declares and the names
// registered are the same.

#include <cstddef>

struct InternalCallEntry
{
    const char* name;
    const void* function;
};

// The table and its length.
const InternalCallEntry* GetInternalCallTable(std::size_t& count);

// Registers every entry with the runtime, in table order. Called once by
// InitializeMonoRuntime, right after the root domain exists and before any
// assembly loads.
void RegisterAllInternalCalls();
