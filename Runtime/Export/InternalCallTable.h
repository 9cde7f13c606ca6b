#pragma once
// The internal-call table: every engine function that managed code calls by
// name, in registration order. Names are "QueltEngine.<Class>::<method>" as
// the managed metadata spells the method.
//
// The convention every internal call follows:
//   1. Declare it in the managed API (Runtime/ManagedAPI) with
//      [MethodImpl(MethodImplOptions.InternalCall)] and an `extern` body.
//   2. Write the native body in Runtime/Export/<Class>Bindings.cpp, declared
//      in <Class>Bindings.h: `this` first for instance methods, MonoString*
//      for strings, MonoBoolean for bools, pointers for value types passed by
//      reference.
//   3. Choose its kind. A body that may block (file or network I/O, a lock,
//      a wait, loading an object, writing to the console, a platform call) is
//      registered with QUELT_BLOCKING_INTERNAL_CALL, which keeps the runtime's
//      thread-state switch so that a collection can run beside it. Every
//      other body (reading or writing engine state, math, creating managed
//      objects) uses QUELT_INTERNAL_CALL, entered directly at the cost of a
//      plain native call.
//   4. To fail into the script, call RaiseQueltException,
//      RaiseNullReferenceException & co.: the raise does not return. It throws
//      a C++ exception that the call's thunk (InternalCallThunk.h) catches, so
//      the body's destructors run and nothing after the raise executes; the
//      thunk then hands the managed exception to the script. This is the one
//      place the engine throws C++ exceptions, and they never leave the
//      thunk; any other C++ exception a body lets out arrives in the script
//      as a managed exception with its message.
//   5. Add one line to the table in InternalCallTable.cpp, in order (classes
//      in case-insensitive alphabetical order).
// The table refers to the body itself, so a name cannot be registered without
// a body; a test checks that the names the assembly declares and the names
// registered are the same.

#include <cstddef>

// How the runtime enters a body.
enum InternalCallKind
{
    // Straight from managed code, without a thread-state switch: the body
    // must finish promptly and never wait.
    kInternalCallDirect,
    // With the switch that lets a collection run while the body blocks;
    // about 50 ns more per call.
    kInternalCallBlocking,
};

struct InternalCallEntry
{
    const char* name;
    const void* function;
    InternalCallKind kind;
};

// The table and its length.
const InternalCallEntry* GetInternalCallTable(std::size_t& count);

// Registers every entry with the runtime, in table order. Called once by
// InitializeMonoRuntime, right after the root domain exists and before any
// assembly loads.
void RegisterAllInternalCalls();

// Registers one call of that kind; function is an InternalCallThunk's
// Address(). The runtime binds a managed method the first time it is
// compiled, so a later registration under the same name does not change a
// method already bound.
void RegisterInternalCall(const char* name, const void* function, InternalCallKind kind);
