#pragma once
// Meta flags a field declaration passes with its transfer, and the option bits
// of the walkers. The type-tree builder stores the flags in the field's node
// (a node also inherits its father's flags, except kTransferAnyChildAligns);
// the reference walker keeps the flags of the enclosing fields on a stack and
// hands them to its visitor with every reference.

#include <cstdint>

using TransferMetaFlags = std::uint32_t;

enum : TransferMetaFlags
{
    kNoTransferFlags = 0,
    // Carried by m_FileID, m_PathID, the characters of strings, typeless bytes
    // and a few engine fields; stored, read by nothing.
    kTransferInternalField = 0x1,
    // The cloning visitor leaves such a reference pointing at the source object.
    kTransferNeverRemap = 0x2,
    // The cloning visitor clears such a reference when asked to.
    kTransferClearOnRemap = 0x4,
    // A reference that binds a game object, its components and its child
    // transforms into one unit; the only kind the dependency collector follows.
    kTransferStrongReference = 0x40,
    // Cleared by the cloning visitor when its target is not cloned too.
    kTransferClearOutsideSet = 0x80,

    // Marks that fields carry into the type tree and that the reference walker
    // passes along, tested by nothing in the engine; named after their fields.
    kTransferBuiltinLayerMark = 0x10, // the built-in layer names
    kTransferCompressionMark = 0x10,  // an animation clip's m_Compressed
    kTransferUnitLinkMark = 0x20,     // with kTransferStrongReference
    kTransferToggleMark = 0x100,      // a behaviour's m_Enabled
    kTransferSettingMark = 0x800,     // settings fields, a transform's local values
    kTransferHierarchyMark = 0x10000, // links of game objects, components, transforms

    // With the type-tree option kTypeTreeSkipFlaggedIndices the node gets no index.
    kTransferNoIndex = 0x1000,
    // Put on the node of a small value type (vectors, quaternions, colours).
    kTransferValueType = 0x2000,
    // Set by the type-tree builder: the stream aligns to 4 after this node.
    kTransferAlignAfter = 0x4000,
    // Set by the type-tree builder: some node below this one aligns.
    kTransferAnyChildAligns = 0x8000,
};

// The references that bind a game object, its components and its child
// transforms into one unit (Component::m_GameObject, GameObject::m_Component,
// Transform::m_Children).
constexpr TransferMetaFlags kTransferUnitLinkFlags =
    kTransferHierarchyMark | kTransferStrongReference | kTransferUnitLinkMark | kTransferInternalField;
static_assert(kTransferUnitLinkFlags == 0x10061);

// Options of the binary walkers.
enum : std::uint32_t
{
    // References are stored as (m_FileID, m_PathID) of the file being read or
    // written, converted through the persistent manager; without it a
    // reference is stored as (instance ID, 0).
    kSerializeFileReferences = 0x1,
    // Passed along by the serialized-file reader for a big-endian file.
    kSerializeBigEndianFile = 0x200,
};

// Options of the type-tree builder.
enum : std::uint32_t
{
    kTypeTreeSkipFlaggedIndices = 0x20,
};
