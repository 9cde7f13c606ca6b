#pragma once
// Every call from native code into managed code. A managed exception never
// crosses into native code: it is logged once (LogMonoException) and the call
// yields null. Main thread (or a thread attached to the runtime).

#include "Runtime/Mono/MonoTypes.h"

// Calls method on instance (instance method) or on klass (static method),
// with no argument (argument null) or one. An argument that does not fit the
// parameter directly is handed to the managed SetupCoroutine.InvokeMember /
// InvokeStatic, which convert it by reflection. Failures are logged in error
// mode with contextInstanceID and give null; so does a thrown exception,
// which is logged with the receiver's instance ID.
MonoObject* CallMonoMethod(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                           int contextInstanceID = 0);

// Invokes the method as it is (receiver null for a static one, arguments as
// the runtime takes them); a thrown exception is logged with exceptionContext
// and gives null.
MonoObject* InvokeMonoMethodLogged(MonoMethod* method, void* receiver, void** arguments,
                                   int exceptionContext);

// Finds the instance method name on the instance's class and its bases (any
// parameter count) and calls it with CallMonoMethod.
MonoObject* CallMonoMethodByName(MonoObject* instance, const char* name, MonoObject* argument,
                                 int contextInstanceID = 0);

// Static calls through the runtime's invoke; arguments as the runtime takes
// them (object pointers, or pointers to values). A thrown exception is logged
// without context and handed back through exception; the result is then null.
MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments, MonoObject** exception);
MonoObject* CallStaticMonoMethodNoOut(MonoMethod* method, void** arguments);
// FindMonoMethod, then CallStaticMonoMethod; a missing class or method is logged.
MonoObject* CallStaticMonoMethodByName(const char* className, const char* methodName, void** arguments,
                                       MonoObject** exception);
MonoObject* CallStaticMonoMethodByNameNoOut(const char* className, const char* methodName, void** arguments);

// Runs the first parameterless ".ctor" of the object's own class (bases are
// not searched); nothing when there is none, or when running it could change
// nothing (GetMonoConstructorToRun). A thrown exception is handed back
// (InvokeDefaultConstructor) or logged without context (...Logged).
void InvokeDefaultConstructor(MonoObject* object, MonoObject** exception);
void InvokeDefaultConstructorLogged(MonoObject* object);
// The constructor InvokeDefaultConstructor runs for objects of klass: the
// first parameterless ".ctor" of the class itself; null when there is none,
// or when neither the class nor a base it calls has a static constructor and
// the body only calls its base's parameterless constructor (down to
// System.Object's or the engine MonoBehaviour's, which do nothing). Such a
// constructor would cost a compile at each script's first load, on the loading
// thread, for nothing. Any thread; the answer is kept per class.
MonoMethod* GetMonoConstructorToRun(MonoClass* klass);

// What to pass for argument to a parameter of parameterType: the unboxed value
// (primitives of the same kind, value types of exactly the same class), the
// object itself (a class parameter given that class or a derived one, a
// string parameter given a string, an object parameter given anything), or
// null when it does not fit.
void* MatchMonoArgument(MonoType* parameterType, MonoObject* argument);

// The numeric conversions of the behaviour call: an int, single or double
// parameter given a boxed int, single or double of another of the three kinds
// gets the value converted (to int truncated towards zero) and boxed anew.
// Null when no conversion applies, and for a single or double that is not a
// number or lies outside the int range (the call then reports the mismatch).
MonoObject* ConvertNumericArgument(MonoType* parameterType, MonoObject* argument);
