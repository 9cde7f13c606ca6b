#pragma once
// Unloading of unused assets at a level change: a mark-and-sweep over the
// engine's object references (from the scene's game objects, the managers,
// the objects kept across levels and asset bundles), combined with one full
// collection of the managed heap that decides which objects scripts still
// hold. An unloaded asset stays in its file and loads again on its next use.

#include "Runtime/Utilities/ServiceSlot.h"

class Object;

// What the scripting host provides to the collection; it installs its
// implementation in ServiceSlot<UnusedAssetCollectorServices> while its
// runtime runs. The base class does nothing.
class UnusedAssetCollectorServices
{
public:
    virtual ~UnusedAssetCollectorServices() = default;

    // A full, blocking collection of the managed heap.
    virtual void CollectManagedHeap() {}
    // Gives a script behaviour whose managed instance was collected a new one.
    virtual void RebuildScriptInstance(Object* behaviour) {}
};

// Destroys every loaded object nothing reaches any more, closes the serialized
// files on disk that no longer serve anything and prints one console line.
// With scriptRoots, objects whose managed wrappers scripts still hold survive.
// Main thread only.
void CollectUnusedAssets(bool scriptRoots);
