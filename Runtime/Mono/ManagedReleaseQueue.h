#pragma once
// Releases that managed finalisers ask for (Coroutine, AsyncOperation, WWW).
// Finalisers run on the runtime's finaliser thread; there a release is only
// queued, under a lock, and the main thread runs the queued ones once per
// frame (the scripting service's ReleaseFinalizedObjects, from the player
// loop), so no count, list or download is touched off the main thread. On the
// main thread a release runs at once.

#include <cstddef>

using ManagedReleaseFunction = void (*)(void* pointer);

// Runs release(pointer) now on the main thread, else queues it. Nothing for
// a null pointer.
void ReleaseOnMainThread(ManagedReleaseFunction release, void* pointer);

// Main thread: runs the queued releases in arrival order, including those
// queued while it runs.
void RunQueuedManagedReleases();
std::size_t GetQueuedManagedReleaseCount();
