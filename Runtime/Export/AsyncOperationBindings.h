#pragma once
// The managed AsyncOperation: a wrapper that keeps a native operation in its
// first field ("m_Ptr") and holds one reference to it.

#include "Runtime/Mono/MonoTypes.h"

class AsyncOperation;

// A new managed wrapper that takes over one reference of the caller's. With
// no managed class to make it from, the reference is dropped and null
// returned.
MonoObject* CreateManagedAsyncOperation(AsyncOperation* operation);
// The native operation of a wrapper; null for null or a destroyed wrapper.
AsyncOperation* GetAsyncOperationOfMonoObject(MonoObject* wrapper);

// Drops the wrapper's reference; on the finaliser thread the release is
// queued for the main thread (ManagedReleaseQueue.h).
void AsyncOperation_InternalDestroy(MonoObject* self);
