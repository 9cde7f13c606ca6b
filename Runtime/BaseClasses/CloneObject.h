#pragma once
// Copies of objects and the walks over their references.
//
// Cloning copies an object together with everything that belongs to it: a
// game object or a component brings its whole game-object hierarchy (every
// game object under its Transform with all components); any other object is
// copied alone. Each object is written with the binary transfer and read back
// into a new object of its class; afterwards the copies' references to members
// of the copied set are pointed at the copies, and the copied root loses its
// father. The copies are registered but not awakened until AwakeClonedObjects,
// which must run in the same frame (the remap table lives in the frame's
// temporary arena).
//
//   TempRemapTable remap;
//   Object* copy = CloneObject(*prefab, position, rotation, remap);
//   ... // e.g. give the copies their network identities
//   AwakeClonedObjects(remap);
//
// CollectStrongReferences gathers an object with everything bound to it (a game
// object's components and child transforms, recursively): what a level change
// keeps with an object marked to survive.

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/GenerateIDFunctor.h"
#include "Runtime/Utilities/TemporaryArena.h"

#include <set>
#include <utility>

class Object;

// (source instance ID, copy instance ID), sorted by source before use.
using TempRemapTable = TemporaryVector<std::pair<int, int>>;

// Option bits of RemapFunctorVectorMap.
enum RemapOptions
{
    // A reference outside the table (and not marked kTransferClearOutsideSet)
    // stays only when it names an object of a file; otherwise it is cleared.
    kRemapKeepOnlyFileReferences = 1,
    // References whose fields carry kTransferClearOnRemap are cleared.
    kRemapClearFlaggedReferences = 4,
    // What cloning uses.
    kRemapCloneOptions = 6,
};

// Answers each reference with its copy from the table.
class RemapFunctorVectorMap : public GenerateIDFunctor
{
public:
    RemapFunctorVectorMap(const TempRemapTable& table, int options) : m_Table(table), m_Options(options) {}
    int VisitReference(int instanceID, TransferMetaFlags metaFlags) override;

private:
    const TempRemapTable& m_Table;
    int m_Options;
};

// Collects every object reachable through strong references.
class IDCollectorFunctor : public GenerateIDFunctor
{
public:
    explicit IDCollectorFunctor(std::set<int>& ids) : m_IDs(ids) {}
    int VisitReference(int instanceID, TransferMetaFlags metaFlags) override;

private:
    std::set<int>& m_IDs;
};

// The copy of the source object, named with "(Clone)" appended; a game object
// or component has its Transform placed at the world position and rotation.
// nullptr for a null source or one whose class cannot be produced.
Object* CloneObject(Object* source, const Vector3f& position, const Quaternionf& rotation,
                    TempRemapTable& remap);
// The copy of the source object without naming or placing it; fills the table.
Object* CloneObjectImpl(Object* source, TempRemapTable& remap);
// Chooses the set to copy, produces an empty object of each member's class and
// fills and sorts the table. Members that cannot be produced are reported and
// left out (references to them stay pointing at the source).
void CollectAndProduceClones(Object& source, TempRemapTable& remap);
// Clears the copies' object flags, marks them dirty and awakens them (mode 4)
// in the class order of loaded objects.
void AwakeClonedObjects(TempRemapTable& remap);

// Rewrites the object's references through a RemapFunctorVectorMap.
void RemapObjectReferences(Object& object, const TempRemapTable& remap, int options);
// Adds the object and everything reachable from it through strong references
// to the set.
void CollectStrongReferences(Object& object, std::set<int>& ids);
