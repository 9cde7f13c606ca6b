/*
 * Turns the calls of an object's transfer routine into a TypeTree. m_Current is the open node:
 * BeginTransfer adds a node below it and steps down, EndTransfer folds the node's size and
 * alignment flag into its father and steps back up, so the calls must be paired. Leaf calls set a
 * fixed size, arrays force -1, and that -1 spreads to the nodes around them. GenerateTypeTree sets
 * up the run for a whole object.
 */
#include "Runtime/Serialize/TypeTreeTransfer.h"

#include "Runtime/BaseClasses/Object.h"

#include <cstdint>

TypeTreeTransfer::TypeTreeTransfer(TypeTree& root, std::uint32_t options, void* objectStart, int objectSize)
    : m_Root(root), m_Options(options), m_ObjectStart(static_cast<char*>(objectStart)),
      m_ObjectSize(objectSize)
{
}

void TypeTreeTransfer::BeginTransfer(const char* name, const char* typeName, void* data,
                                     TransferMetaFlags flags)
{
    TypeTree* node;
    if (m_Current == nullptr)
    {
        node = &m_Root;
        // EndTransfer stops at a node without a father, so the root must have none.
        node->m_Father = nullptr;
        node->m_MetaFlag = flags;
    }
    else
    {
        node = &m_Current->AddChild();
        // Children inherit the father's flags as they are at this moment, except the mark that
        // something below aligns, which only travels upwards.
        node->m_MetaFlag = (flags | m_Current->m_MetaFlag) & ~TransferMetaFlags(kTransferAnyChildAligns);
        node->m_IsArray = 0;
    }
    node->m_Type = typeName;
    node->m_Name = name;
    // Starts at 0 so that EndTransfer can add up the children.
    node->m_ByteSize = 0;

    if ((node->m_MetaFlag & kTransferNoIndex) && (m_Options & kTypeTreeSkipFlaggedIndices))
        node->m_Index = -1;
    else
        node->m_Index = m_NextIndex++;

    m_Current = node;

    node->m_DirectPtr = data;
    if (m_ObjectStart != nullptr && data != nullptr)
    {
        // Compared as addresses: data need not lie inside the object.
        std::intptr_t offset =
            reinterpret_cast<std::intptr_t>(data) - reinterpret_cast<std::intptr_t>(m_ObjectStart);
        if (offset >= 0 && offset < m_ObjectSize)
            node->m_ByteOffset = static_cast<int>(offset);
    }
}

void TypeTreeTransfer::EndTransfer()
{
    if (m_Current == nullptr)
        return;
    TypeTree* node = m_Current;
    TypeTree* father = node->m_Father;
    m_Current = father;
    if (father == nullptr)
        return;
    // An unknown size is sticky: children of 4 and 4 give 8, but a single child of -1 makes the
    // father -1.
    if (father->m_ByteSize == -1 || node->m_ByteSize == -1)
        father->m_ByteSize = -1;
    else
        father->m_ByteSize += node->m_ByteSize;
    if (node->m_MetaFlag & kTransferAnyChildAligns)
        father->m_MetaFlag |= kTransferAnyChildAligns;
}

void TypeTreeTransfer::TransferSInt32Node(const char* name, TransferMetaFlags flags)
{
    BeginTransfer(name, "SInt32", nullptr, flags);
    // Set before EndTransfer, which adds it to the father.
    m_Current->m_ByteSize = 4;
    EndTransfer();
}

void TypeTreeTransfer::BeginArrayTransfer(const char* name, const char* typeName, TransferMetaFlags flags)
{
    BeginTransfer(name, typeName, nullptr, flags);
    m_Current->m_IsArray = 1;
    TransferSInt32Node("size", kNoTransferFlags);
}

void TypeTreeTransfer::EndArrayTransfer()
{
    // Replaces the sum of "size" and one element, since the number of elements varies.
    if (m_Current != nullptr)
        m_Current->m_ByteSize = -1;
    EndTransfer();
}

void TypeTreeTransfer::Align()
{
    m_Position = (m_Position + 3) & ~3;
    if (m_Current != nullptr && !m_Current->m_Children.empty())
    {
        // The field just closed is the last child. The mark on the current node then climbs to the
        // root through EndTransfer.
        m_Current->m_Children.back().m_MetaFlag |= kTransferAlignAfter;
        m_Current->m_MetaFlag |= kTransferAnyChildAligns;
    }
}

void TypeTreeTransfer::SetVersion(int version)
{
    if (m_Current != nullptr)
        m_Current->m_Version = version;
}

void TypeTreeTransfer::AddMetaFlag(TransferMetaFlags flags)
{
    if (m_Current != nullptr)
        m_Current->m_MetaFlag |= flags;
}

void TypeTreeTransfer::TransferString(std::string&)
{
    BeginArrayTransfer("Array", "Array", kTransferInternalField);
    char element = 0;
    Transfer(element, "data");
    EndArrayTransfer();
    // The Array node is closed by now, so it is the last child and gets the align mark.
    Align();
}

bool TypeTreeTransfer::TransferPPtr(int&)
{
    TransferSInt32Node("m_FileID", kTransferInternalField);
    TransferSInt32Node("m_PathID", kTransferInternalField);
    return false;
}

void TypeTreeTransfer::TransferTypelessDataHeader(int& count, const char* name, TransferMetaFlags flags)
{
    BeginArrayTransfer(name, "TypelessData", flags);
    std::uint8_t element = 0;
    Transfer(element, "data");
    EndArrayTransfer();
    m_TypelessDataPending = true;
    Align();
}

void TypeTreeTransfer::TransferTypelessData(int count, void* buffer)
{
    m_TypelessDataPending = false;
}

void GenerateTypeTree(Object& object, TypeTree& tree, std::uint32_t options)
{
    tree.Clear();
    const Object::RTTI* record = Object::FindClassRecord(object.GetClassID());
    // Without a class record the size is 0, so no node gets a byte offset.
    int size = record != nullptr ? record->size : 0;
    TypeTreeTransfer transfer(tree, options, &object, size);
    object.TransferToTypeTree(transfer);
}
