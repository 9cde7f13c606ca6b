#pragma once
// Awakens objects that were loaded (or cloned) together in a fixed class
// order, so that an object's awakening can rely on the kinds of objects it
// refers to being awake already:
//   A  every object that is neither a game object nor a component (assets,
//      managers)
//   B  rigid bodies (class 54)
//   C  game objects and every other component
//   D  class 156 (no such class is registered; kept for the order)
//   E  script behaviours (class 114), after every native object
//
//   LoadedObjectAwakeQueue queue;
//   queue.Reserve(classIDs.data(), classIDs.size());
//   for (Object* o : objects) queue.Add(*o);
//   queue.SortAndAwakeAll(kAwakenIntegrateThreaded);

#include "Runtime/BaseClasses/Object.h"

#include <vector>

struct LoadedObjectAwakeSteps;

class LoadedObjectAwakeQueue
{
public:
    enum Bucket
    {
        kBucketAssets = 0,
        kBucketRigidbodies = 1,
        kBucketComponents = 2,
        kBucketClass156 = 3,
        kBucketScripts = 4,
        kBucketCount = 5,
    };

    // 16 bytes: a large load's entries are written once and read once.
    struct Entry
    {
        // The object as added; used while no object has left the instance-ID
        // map since the queue was made or cleared, else looked up by ID.
        Object* object = nullptr;
        int instanceID = 0;
        int classID = 0;
    };

    // Which bucket an object of the class goes to.
    static Bucket GetBucket(int classID);

    LoadedObjectAwakeQueue() : m_Removals(Object::GetInstanceIDMapRemovalCount()) {}

    // Room in each bucket for exactly the objects of these classes (a large
    // load would otherwise touch several times the memory it uses).
    void Reserve(const int* classIDs, std::size_t count);
    // The object must be registered in the instance-ID map.
    void Add(Object& object);
    // The same for a caller that knows the object's ID and class ID, without
    // touching the object.
    void Add(Object& object, int instanceID, int classID);

    // Every bucket in order, each sorted by ascending instance ID; each entry
    // that still resolves is awakened with the mode and its dirty bit cleared.
    void SortAndAwakeAll(AwakenMode mode);
    // Adds the registered objects of a load (objects[k] with instanceIDs[k]
    // and classIDs[k]; nullptr ones are left out) and awakens everything as
    // SortAndAwakeAll does. When the IDs ascend, each bucket's objects are
    // awakened straight from the arrays, in the order given, without being
    // copied into the buckets.
    void SortAndAwakeAll(const int* instanceIDs, Object* const* objects, const int* classIDs,
                         std::size_t count, AwakenMode mode);
    // Every bucket in order, in the order the entries were added; the dirty
    // bit is left alone (cloning).
    void AwakeAll(AwakenMode mode);

    const std::vector<Entry>& GetBucketEntries(Bucket bucket) const { return m_Buckets[bucket]; }
    std::size_t GetEntryCount() const;
    void Clear();

private:
    // The entry's object when it is still registered under its ID, or nullptr.
    Object* Resolve(const Entry& entry) const;
    // Awakens the entry's object when it still resolves; `steps` are those of
    // `stepsClassID`, updated when the entry's class differs.
    void AwakeEntry(const Entry& entry, AwakenMode mode, int& stepsClassID,
                    LoadedObjectAwakeSteps& steps) const;

    std::vector<Entry> m_Buckets[kBucketCount];
    // The instance-ID map's removal count when the queue was made or cleared.
    std::uint64_t m_Removals;
    // The bucket of the class added last.
    int m_LastClassID = -1;
    Bucket m_LastBucket = kBucketAssets;
};

// Awakens one object that was just loaded, reloaded or integrated, and clears
// its dirty bit. Game objects and transforms repair their links first
// (CheckConsistency), and a component its game object does not list is
// detached.
void AwakeLoadedObject(Object& object, AwakenMode mode);

// What AwakeLoadedObject does before the awakening, by class; the same for
// every object of one class.
struct LoadedObjectAwakeSteps
{
    explicit LoadedObjectAwakeSteps(int classID);
    bool checkConsistency;
    bool isComponent;
};
// AwakeLoadedObject for an object of a class whose steps are known.
void AwakeLoadedObject(Object& object, AwakenMode mode, const LoadedObjectAwakeSteps& steps);
